// One camera frame through the session manager, as the application hands it
// over: the first 36 bytes are the nine ImageForVerifyConf fields, the rest
// the frame. The verifier (scripted) keeps a face inside the preview, so the
// picture lists rebuild the frame; whatever happens, a frame leaves a
// running or ended session and a status, and the lists stay within the
// frames kept.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "face/module/facial_action/action_detector2/liveness_session_manager.h"
#include "testsupport/scripted_facial_action_verifier.h"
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
  ImageForVerifyConf conf;
  // Sizes are kept small so that a run measures behaviour, not allocation.
  conf.imgWidth = ReadInt(data) % 512;
  conf.imgHeight = ReadInt(data + 4) % 512;
  conf.targetWidth = ReadInt(data + 8) % 512;
  conf.targetHeight = ReadInt(data + 12) % 512;
  conf.horizontalPercent = ReadFloat(data + 16);
  conf.verticalOffset = ReadFloat(data + 20);
  conf.preRotationDegree = ReadInt(data + 24);
  conf.horizontalMargin = ReadInt(data + 28) % 128;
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
  for (int i = 0; i < 2; ++i) {
    const LivenessSessionState s = manager.AppendFrame(frame, length, conf);
    TAVRI_FUZZ_CHECK(s.sessionState >= 1 && s.sessionState <= 4);
    TAVRI_FUZZ_CHECK(s.actionTypes.size() == s.actionResults.size());
    TAVRI_FUZZ_CHECK(s.currentActionIndex >= 0 && size_t(s.currentActionIndex) < s.actionTypes.size());
    now += 0.25;
  }
  std::vector<ImageInfo> list;
  if (manager.GetInActionImageList(&list) == 0) TAVRI_FUZZ_CHECK(list.size() <= 2);
  if (manager.GetFanpaiClsImageList(&list) == 0) TAVRI_FUZZ_CHECK(list.size() <= 2);
  return 0;
}
