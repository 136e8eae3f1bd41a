// One camera frame through the liveness wrapper as the JNI entry hands it
// over: the first 36 bytes are the nine ImageForVerifyConf fields (decoded
// as in frame_config_fuzz.h), then the frame index and the timestamp (4 and
// 8 bytes), the chin's x and the action's confidence as the verifier reports
// them (two floats, any value), the rest the frame. The scripted verifier
// reports a face inside the preview. Every answer is a session-state text
// that parses strictly (no NaN, no 1e+9999), with one result per action; a
// configuration the conversion refuses is answered with its status, by
// AppendFrame while the session runs and by SaveFrame; the dump of the frame
// stays inside the storage directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/image/image_helper.h"
#include "face/module/facial_action/action_detector2/mobile_end/liveness_session_manager_android_wrapper.h"
#include "testsupport/scripted_facial_action_verifier.h"
#include "fuzz/frame_config_fuzz.h"
#include "fuzz/fuzz_check.h"
#include "testsupport/log_capture.h"
#include "testsupport/strict_json.h"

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
  if (size < 56) return 0;
  tavri::test::LogCapture quiet;
  using tavri::fuzz::ConfiguredSize;
  ImageForVerifyConf conf;
  // Small frames (most of them within the input's length) and small pictures,
  // so that a run measures behaviour, not allocation, and reaches the frames
  // that convert; now and then a size at or past a limit.
  conf.imgWidth = ConfiguredSize(Read<int32_t>(data), 96);
  conf.imgHeight = ConfiguredSize(Read<int32_t>(data + 4), 96);
  conf.targetWidth = ConfiguredSize(Read<int32_t>(data + 8), 512);
  conf.targetHeight = ConfiguredSize(Read<int32_t>(data + 12), 512);
  conf.horizontalPercent = Read<float>(data + 16);
  conf.verticalOffset = Read<float>(data + 20);
  conf.preRotationDegree = tavri::fuzz::ConfiguredRotation(Read<int32_t>(data + 24));
  conf.horizontalMargin = ConfiguredSize(Read<int32_t>(data + 28), 128);
  conf.shouldFlip = (data[32] & 1) != 0;
  const bool save = (data[33] & 1) != 0;
  const uint8_t faceXY = data[34], faceSize = data[35];
  const int32_t frameIndex = Read<int32_t>(data + 36);
  const int64_t timestamp = Read<int64_t>(data + 40);
  const float chinX = Read<float>(data + 48);
  const float confidence = Read<float>(data + 52);
  const char* frame = reinterpret_cast<const char*>(data + 56);
  const int length = int(size - 56);
  const int refused = tavri::CheckFrameConfiguration(conf);
  ImageForVerifyConf saved = conf;
  saved.horizontalMargin = 0;  // SaveFrame converts without margins
  const int saveRefused = tavri::CheckFrameConfiguration(saved);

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
  answer.face.mFaceAlign.mLandmarks.SetPoint("chin", {double(chinX), double(faceSize)});
  answer.result.code = 1000 + faceSize % 4;
  answer.result.normalizedConfidence = confidence;
  for (int i = 0; i < 2; ++i) {
    verifier->Script(answer);
    const std::string text = wrapper.AppendFrame(frame, length, conf, frameIndex, timestamp, 0, save);
    Json::Value s;
    std::string problem;
    if (!tavri::test::IsStrictJson(text, &problem, &s)) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      TAVRI_FUZZ_CHECK(!"the session-state text parses strictly");
    }
    TAVRI_FUZZ_CHECK(s["actionTypes"].size() == s["actionResults"].size());
    TAVRI_FUZZ_CHECK(s["chinPosition"]["x"].isDouble());
    if (refused != 0 && s["sessionState"].asInt() == 1) TAVRI_FUZZ_CHECK(s["rtn"].asInt() == refused);
  }
  for (const FacialActionCapturedFrame& f : wrapper.GetInActionImageList()) delete[] f.pPixels;
  for (const FacialActionCapturedFrame& f : wrapper.GetFanpaiClsImageList(4)) delete[] f.pPixels;
  const int savedStatus = wrapper.SaveFrame(frame, length, conf, frameIndex, timestamp, "frames", "raw");
  if (saveRefused != 0) TAVRI_FUZZ_CHECK(savedStatus == saveRefused);
  std::filesystem::remove_all(Storage() + "/appdata");
  return 0;
}
