// Test double of the facial action verifier: every answer is scripted per
// frame and every call is recorded; and a session manager over it.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "face/module/facial_action/action_detector2/facial_action_verifier.h"
#include "face/module/facial_action/action_detector2/liveness_session_manager.h"

namespace tavri {
namespace test {

using face::FaceResult;
using face::module::action_detector2::ErrorCodeOfInAction;
using face::module::action_detector2::FacialActionVerificationResult;
using face::module::action_detector2::IFacialActionVerifier;

// The verifier's answers after one AppendFrame.
struct ScriptedFrame {
  int appendStatus = 0;
  FacialActionVerificationResult result{FacialActionVerificationResult::kRunning, 0.0};
  int resultStatus = 0;
  bool newInActionFrame = false;
  bool newFanpaiClsFrame = false;
  FaceResult face;
  int faceStatus = 0;
  std::set<ErrorCodeOfInAction::ErrorCode> errors;
};

class ScriptedFacialActionVerifier : public IFacialActionVerifier {
 public:
  // Answers for the coming frames, in order; a frame beyond the script gets
  // a default ScriptedFrame.
  void Script(const ScriptedFrame& frame) { mScript.push_back(frame); }
  size_t ScriptLeft() const { return mScript.size(); }
  // Statuses SetCurrentAction returns, in order (then 0).
  void ScriptSetActionStatus(int status) { mSetActionStatuses.push_back(status); }

  int Init(const CompositeModel* model, const CompositeParameter* param) override;
  // Records the action; until the next frame the answers are those of a
  // fresh action (running, nothing new, no face: -4600).
  int SetCurrentAction(const int* actionType) override;
  int AppendFrame(const ImageBaseCImg<unsigned char>& colour,
                  const ImageBaseCImg<unsigned char>& gray) override;
  bool HasNewInActionFrame() override;
  bool HasNewFanpaiClsFrame() override;
  int GetFacialActionVerificationResult(FacialActionVerificationResult* out) override;
  int GetLastAppendedFaceResult(FaceResult* out) override;
  int UnsupportedOperation() override;
  int GetErrorCodeOfInAction(std::set<ErrorCodeOfInAction::ErrorCode>* out) override;
  double GetLastFramePoseScore() override;
  int SetFaceLocation(int targetWidth, int targetHeight, float x, float y, float w,
                      float h) override;
  double GetBestRecQuality() override;

  // Every call by name, in order.
  std::vector<std::string> calls;
  // The actions set, in order.
  std::vector<int> actions;
  // Width and height of every appended colour image.
  std::vector<std::pair<unsigned, unsigned>> frameSizes;

 private:
  std::deque<ScriptedFrame> mScript;
  std::deque<int> mSetActionStatuses;
  ScriptedFrame mCurrent;
  bool mHasFrame = false;
};

// A session manager over a scripted verifier, the fixed action list and a
// validator on a clock the test moves by hand.
struct ScriptedSession {
  ScriptedSession() = default;
  ScriptedSession(const ScriptedSession&) = delete;
  ScriptedSession& operator=(const ScriptedSession&) = delete;

  // The initialisation JSON: an "action_list" such as "[3, 1]" and the
  // validator's three limits.
  static Json::Value Config(const std::string& actions, int minPass, int maxFail, int timeoutMs);
  // One frame with the verifier's answers to it.
  face::module::action_detector2::LivenessSessionState Frame(const ScriptedFrame& answers,
                                                             const void* data, int length,
                                                             const ImageForVerifyConf& conf);

  double now = 0.0;
  ScriptedFacialActionVerifier verifier;
  face::module::action_detector2::ActionGeneratorImplFixed generator;
  face::module::action_detector2::SessionValidatorImpl validator{[this] { return now; }};
  face::module::action_detector2::LivenessSessionManagerImpl manager{&verifier, &generator,
                                                                     &validator};
};

}  // namespace test
}  // namespace tavri
