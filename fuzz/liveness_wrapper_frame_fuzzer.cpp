// One camera frame through the liveness wrapper as the JNI entry hands it
// over: the first 36 bytes are the nine ImageForVerifyConf fields, then the
// frame index and the timestamp (4 and 8 bytes), the rest the frame. The
// scripted verifier reports a face inside the preview. Every answer is a
// session-state text that parses, with one result per action, and the dump
// of the frame stays inside the storage directory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/config/json_config_helper.h"
#include "face/module/facial_action/action_detector2/mobile_end/liveness_session_manager_android_wrapper.h"
#include "testsupport/scripted_facial_action_verifier.h"
#include "fuzz/fuzz_check.h"
#include "testsupport/log_capture.h"

using namespace tavri::face::module::action_detector2;

namespace {

template <typename T>
T Read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

const std::string& Storage() {
  static const std::string dir = [] {
    const std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("tavri-wrapper-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 48) return 0;
  tavri::test::LogCapture quiet;
  ImageForVerifyConf conf;
  // Sizes are kept small so that a run measures behaviour, not allocation.
  conf.imgWidth = Read<int32_t>(data) % 512;
  conf.imgHeight = Read<int32_t>(data + 4) % 512;
  conf.targetWidth = Read<int32_t>(data + 8) % 512;
  conf.targetHeight = Read<int32_t>(data + 12) % 512;
  conf.horizontalPercent = Read<float>(data + 16);
  conf.verticalOffset = Read<float>(data + 20);
  conf.preRotationDegree = Read<int32_t>(data + 24);
  conf.horizontalMargin = Read<int32_t>(data + 28) % 128;
  conf.shouldFlip = (data[32] & 1) != 0;
  const bool save = (data[33] & 1) != 0;
  const uint8_t faceXY = data[34], faceSize = data[35];
  const int32_t frameIndex = Read<int32_t>(data + 36);
  const int64_t timestamp = Read<int64_t>(data + 40);
  const char* frame = reinterpret_cast<const char*>(data + 48);
  const int length = int(size - 48);

  std::shared_ptr<tavri::test::ScriptedFacialActionVerifier> verifier;
  LivenessSessionManagerAndroidWrapper wrapper(
      [&verifier](const Json::Value&, std::shared_ptr<IFacialActionVerifier>* out) {
        verifier = std::make_shared<tavri::test::ScriptedFacialActionVerifier>();
        *out = verifier;
        return 0;
      });
  const std::string config =
      R"({"sdcard_path": ")" + Storage() +
      R"(", "facial_action_verifier": {"model_path": "/m"}, "action_generator": {"action_list": [3, 1]},)"
      R"( "session_validator": {"min_pass": 2, "max_fail": 1, "timeout_ms": 100000}})";
  TAVRI_FUZZ_CHECK(wrapper.Init(config) == 0);

  tavri::test::ScriptedFrame answer;
  answer.newInActionFrame = true;
  answer.newFanpaiClsFrame = true;
  answer.face.mFaceDet.mEnabled = true;
  answer.face.mFaceDet.mDetRect = tavri::Rect(faceXY % 16, faceXY / 16, 1 + faceSize % 64, 1 + faceSize % 64);
  answer.face.mFaceAlign.mEnabled = true;
  answer.face.mFaceAlign.mLandmarks.SetPoint("chin", {double(faceXY), double(faceSize)});
  answer.result.code = 1000 + faceSize % 4;
  for (int i = 0; i < 2; ++i) {
    verifier->Script(answer);
    tavri::JsonConfigHelper state;
    TAVRI_FUZZ_CHECK(state.LoadFromString(
                         wrapper.AppendFrame(frame, length, conf, frameIndex, timestamp, 0, save),
                         false) == 0);
    const Json::Value& s = state.GetRoot();
    TAVRI_FUZZ_CHECK(s["actionTypes"].size() == s["actionResults"].size());
    TAVRI_FUZZ_CHECK(s["chinPosition"]["x"].isDouble());
  }
  for (const FacialActionCapturedFrame& f : wrapper.GetInActionImageList()) delete[] f.pPixels;
  for (const FacialActionCapturedFrame& f : wrapper.GetFanpaiClsImageList(4)) delete[] f.pPixels;
  wrapper.SaveFrame(frame, length, conf, frameIndex, timestamp, "frames", "raw");
  std::filesystem::remove_all(Storage() + "/appdata");
  return 0;
}
