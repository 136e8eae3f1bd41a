// The configuration texts of the face preprocessor and of the blink and
// mouth-open state machines (their own keys and their composite members,
// below a directory holding one classifier configuration file,
// "member.json"). An accepted state machine configuration never waits for
// fewer than one frame.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/utility/file_utility.h"
#include "face/module/facial_action/action_detector2/expression_verifiers.h"
#include "face/module/facial_action/action_detector2/face_preprocessor_4_action_verifier.h"
#include "fuzz/fuzz_check.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    char path[] = "/tmp/tavri-fuzz-liveness-param-XXXXXX";
    if (mkdtemp(path) == nullptr) std::abort();
    if (tavri::WriteStringToFile(std::string(path) + "/member.json",
                                 R"({"threshold": 0.0, "left_or_right_eye": "both", "attribute_name": "eye"})") != 0) {
      std::abort();
    }
    return std::string(path);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const size_t at = text.find("%DIR%");
  if (at != std::string::npos) text.replace(at, 5, Dir());
  tavri::face::module::EyeCloseVerifierParam eyes;
  if (eyes.Load(text) == 0) {
    TAVRI_FUZZ_CHECK(eyes.mNumFramesWaitToStart >= 1 && eyes.mNumFramesWaitToPass >= 1);
  }
  tavri::face::module::MouthOpenVerifierParam mouth;
  if (mouth.Load(text) == 0) TAVRI_FUZZ_CHECK(mouth.mNumFramesWaitToStart >= 1);
  tavri::face::module::action_detector2::FacePreprocessor4ActionVerifierParam preprocessor;
  preprocessor.Load(text);
  return 0;
}
