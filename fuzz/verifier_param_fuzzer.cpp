// FacialActionVerifierParam::Load on a composite parameter text, its
// "common_path" set to an empty directory. An accepted set has a ring that
// holds the frames of the start test and the current one, no larger than the
// largest ring, and no face location yet.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/config/json_config_helper.h"
#include "common/utility/input_limits.h"
#include "face/module/facial_action/action_detector2/facial_action_verifier.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavri::JsonConfigHelper json;
  if (json.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), true) != 0 ||
      !json.GetRoot().isObject()) {
    return 0;
  }
  json.GetRoot()["common_path"] = tavri::fuzz::ScratchDir() + "/";
  std::string text;
  if (json.ToCompactString(&text) != 0) return 0;
  tavri::face::module::action_detector2::FacialActionVerifierParam param;
  if (param.Load(text) != 0) return 0;
  TAVRI_FUZZ_CHECK(param.mNumFramesWaitToStart >= 0);
  TAVRI_FUZZ_CHECK(param.mBufferSize > param.mNumFramesWaitToStart);
  TAVRI_FUZZ_CHECK(param.mBufferSize <= tavri::limits::kMaxFrameRing);
  TAVRI_FUZZ_CHECK(param.mWindowLeft == -1 && param.mWindowRight == -1 && param.mWindowTop == -1 &&
                   param.mWindowBottom == -1 && param.mMinFaceWidth == -1 && param.mMaxFaceWidth == -1);
  return 0;
}
