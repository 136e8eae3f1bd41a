/*
 * Plays back queued answers in place of a real verifier and logs the calls it gets by name.
 * AppendFrame moves the next script entry into mCurrent, and the result queries read that one
 * entry until another AppendFrame or SetCurrentAction replaces it. ScriptedSession::Frame queues
 * an entry before it hands the image to the manager, so the answers are in place by the time the
 * manager asks for them.
 */
#include "testsupport/scripted_facial_action_verifier.h"

#include "common/config/json_config_helper.h"
#include "common/utility/status.h"

namespace tavri {
namespace test {

int ScriptedFacialActionVerifier::Init(const CompositeModel*, const CompositeParameter*) {
  calls.push_back("Init");
  return 0;
}

int ScriptedFacialActionVerifier::SetCurrentAction(const int* actionType) {
  calls.push_back("SetCurrentAction");
  // A null action is logged as -1, which keeps one entry in actions per call.
  actions.push_back(actionType != nullptr ? *actionType : -1);
  mCurrent = ScriptedFrame();
  // Queued frames stay in mScript, so the rest of the script carries over to the new action.
  mHasFrame = false;
  if (mSetActionStatuses.empty()) return 0;
  const int status = mSetActionStatuses.front();
  mSetActionStatuses.pop_front();
  return status;
}

int ScriptedFacialActionVerifier::AppendFrame(const ImageBaseCImg<unsigned char>& colour,
                                              const ImageBaseCImg<unsigned char>&) {
  calls.push_back("AppendFrame");
  frameSizes.emplace_back(colour.GetWidth(), colour.GetHeight());
  // Resetting first gives a frame beyond the script the defaults, not a repeat of the previous
  // answers.
  mCurrent = ScriptedFrame();
  if (!mScript.empty()) {
    mCurrent = mScript.front();
    mScript.pop_front();
  }
  // Set whatever appendStatus is, so a frame scripted to fail still offers its face and errors.
  mHasFrame = true;
  return mCurrent.appendStatus;
}

bool ScriptedFacialActionVerifier::HasNewInActionFrame() {
  calls.push_back("HasNewInActionFrame");
  return mCurrent.newInActionFrame;
}

bool ScriptedFacialActionVerifier::HasNewFanpaiClsFrame() {
  calls.push_back("HasNewFanpaiClsFrame");
  return mCurrent.newFanpaiClsFrame;
}

int ScriptedFacialActionVerifier::GetFacialActionVerificationResult(
    FacialActionVerificationResult* out) {
  calls.push_back("GetFacialActionVerificationResult");
  *out = mCurrent.result;
  return mCurrent.resultStatus;
}

int ScriptedFacialActionVerifier::GetLastAppendedFaceResult(FaceResult* out) {
  calls.push_back("GetLastAppendedFaceResult");
  if (!mHasFrame) return status::kVerifierNotReady;
  *out = mCurrent.face;
  return mCurrent.faceStatus;
}

int ScriptedFacialActionVerifier::UnsupportedOperation() { return status::kNotSupported; }

int ScriptedFacialActionVerifier::GetErrorCodeOfInAction(
    std::set<ErrorCodeOfInAction::ErrorCode>* out) {
  calls.push_back("GetErrorCodeOfInAction");
  *out = mHasFrame ? mCurrent.errors : std::set<ErrorCodeOfInAction::ErrorCode>();
  return 0;
}

double ScriptedFacialActionVerifier::GetLastFramePoseScore() { return 0.0; }

int ScriptedFacialActionVerifier::SetFaceLocation(int, int, float, float, float, float) {
  calls.push_back("SetFaceLocation");
  return 0;
}

double ScriptedFacialActionVerifier::GetBestRecQuality() { return -1.0; }

Json::Value ScriptedSession::Config(const std::string& actions, int minPass, int maxFail,
                                    int timeoutMs) {
  JsonConfigHelper helper;
  // The list is pasted in as raw JSON, so it must bring its own brackets.
  helper.LoadFromString(R"({"action_generator": {"action_list": )" + actions + "}}", false);
  Json::Value config = helper.GetRoot();
  // A reference into config, so the three limits land in the value returned.
  Json::Value& validator = config["session_validator"];
  validator["min_pass"] = minPass;
  validator["max_fail"] = maxFail;
  validator["timeout_ms"] = timeoutMs;
  return config;
}

face::module::action_detector2::LivenessSessionState ScriptedSession::Frame(
    const ScriptedFrame& answers, const void* data, int length, const ImageForVerifyConf& conf) {
  // Entries are played oldest first: one left unused by an earlier call would answer this frame
  // instead.
  verifier.Script(answers);
  return manager.AppendFrame(static_cast<const char*>(data), length, conf);
}

}  // namespace test
}  // namespace tavri
