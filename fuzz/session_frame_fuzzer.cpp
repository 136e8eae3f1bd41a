// One camera frame through the session manager, as the application hands it
// over: the first 36 bytes are the nine ImageForVerifyConf fields (decoded as
// in frame_config_fuzz.h), the rest the frame; a configuration the conversion
// refuses is answered with its status and reaches nothing. The verifier (scripted) keeps a face inside the preview, so the
// picture lists rebuild the frame; whatever happens, a frame leaves a
// running or ended session and a status, and the lists stay within the
// frames kept.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "face/module/facial_action/action_detector2/liveness_session_manager.h"
#include "testsupport/scripted_facial_action_verifier.h"
#include "common/image/image_helper.h"
#include "fuzz/frame_config_fuzz.h"
#include "fuzz/fuzz_check.h"
#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"

using namespace tavri::face::module::action_detector2;

namespace {

int32_t ReadInt(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

float ReadFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 36) return 0;
  tavri::test::LogCapture quiet;
  using tavri::fuzz::ConfiguredSize;
  ImageForVerifyConf conf;
  // Small frames (most of them within the input's length) and small pictures,
  // so that a run measures behaviour, not allocation, and reaches the frames
  // that convert; now and then a size at or past a limit.
  conf.imgWidth = ConfiguredSize(ReadInt(data), 96);
  conf.imgHeight = ConfiguredSize(ReadInt(data + 4), 96);
  conf.targetWidth = ConfiguredSize(ReadInt(data + 8), 512);
  conf.targetHeight = ConfiguredSize(ReadInt(data + 12), 512);
  conf.horizontalPercent = ReadFloat(data + 16);
  conf.verticalOffset = ReadFloat(data + 20);
  conf.preRotationDegree = tavri::fuzz::ConfiguredRotation(ReadInt(data + 24));
  conf.horizontalMargin = ConfiguredSize(ReadInt(data + 28), 128);
  conf.shouldFlip = (data[32] & 1) != 0;
  const uint8_t faceX = data[33], faceY = data[34], faceSize = data[35];
  const char* frame = reinterpret_cast<const char*>(data + 36);
  const int length = int(size - 36);

  double now = 0.0;
  tavri::test::ScriptedFacialActionVerifier verifier;
  ActionGeneratorImplFixed generator;
  SessionValidatorImpl validator([&] { return now; });
  LivenessSessionManagerImpl manager(&verifier, &generator, &validator);
  Json::Value config(Json::objectValue);
  config["action_generator"]["action_list"].append(3);
  config["action_generator"]["action_list"].append(1);
  config["session_validator"]["min_pass"] = 2;
  config["session_validator"]["max_fail"] = 1;
  config["session_validator"]["timeout_ms"] = 1000;
  TAVRI_FUZZ_CHECK(manager.Init(config) == 0);

  tavri::test::ScriptedFrame answer;
  answer.newInActionFrame = true;
  answer.newFanpaiClsFrame = (faceSize & 1) != 0;
  answer.face.mFaceDet.mEnabled = true;
  answer.face.mFaceDet.mDetRect = tavri::Rect(faceX, faceY, 1 + faceSize % 64, 1 + faceSize % 64);
  answer.result.code = 1000 + faceX % 4;
  verifier.Script(answer);
  verifier.Script(answer);
  const int refused = tavri::CheckFrameConfiguration(conf);
  for (int i = 0; i < 2; ++i) {
    const LivenessSessionState s = manager.AppendFrame(frame, length, conf);
    TAVRI_FUZZ_CHECK(s.sessionState >= 1 && s.sessionState <= 4);
    // A refused configuration changes nothing: the verifier never sees it.
    if (refused != 0 && s.sessionState == 1) {
      TAVRI_FUZZ_CHECK(s.rtn == refused && verifier.frameSizes.empty());
    }
    TAVRI_FUZZ_CHECK(s.actionTypes.size() == s.actionResults.size());
    TAVRI_FUZZ_CHECK(s.currentActionIndex >= 0 && size_t(s.currentActionIndex) < s.actionTypes.size());
    now += 0.25;
  }
  std::vector<ImageInfo> list;
  if (manager.GetInActionImageList(&list) == 0) TAVRI_FUZZ_CHECK(list.size() <= 2);
  if (manager.GetFanpaiClsImageList(&list) == 0) TAVRI_FUZZ_CHECK(list.size() <= 2);
  return 0;
}
