// Turns per-action results into the state of the whole session, and times
// each action on a monotonic clock.
#pragma once

#include <functional>

#include <json/value.h>

#include "face/module/facial_action/action_detector2/facial_action_type.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {

// Session states.
constexpr int kSessionNotInitialized = 0;
constexpr int kSessionRunning = 1;
constexpr int kSessionPassed = 2;
constexpr int kSessionFailed = 3;
constexpr int kSessionTimedOut = 4;  // failed, and the failure that ended it was a time-out

class ISessionValidator {
 public:
  virtual ~ISessionValidator() = default;

  // Starts a new session from the "session_validator" configuration object.
  virtual int Init(const Json::Value& config) = 0;
  // Judges the current action's result code on one frame; may turn the code
  // into 1003 (timed out) and change the session state.
  virtual int ValidateAction(int actionIndex, FacialActionType type, int* result,
                             int* sessionState) = 0;
  virtual double GetRemainTimeoutMilliSecond() = 0;
  virtual int GetTimeoutMilliSecond() = 0;
};

class SessionValidatorImpl : public ISessionValidator {
 public:
  // Seconds on some monotonic scale.
  using Clock = std::function<double()>;

  // Times actions on std::chrono::steady_clock.
  SessionValidatorImpl();
  explicit SessionValidatorImpl(Clock clock);

  // "min_pass" (> 0), "max_fail" (>= 0), "timeout_ms" (>= 0) and the optional
  // "max_actions" (>= 0, 0 meaning min_pass + max_fail).
  int Init(const Json::Value& config) override;
  // -10036 for an earlier action or one already finished (nothing changes).
  int ValidateAction(int actionIndex, FacialActionType type, int* result,
                     int* sessionState) override;
  // The time-out minus the time since the current action's first frame.
  double GetRemainTimeoutMilliSecond() override;
  int GetTimeoutMilliSecond() override;

 private:
  Clock mClock;
  int mMinPass = 0;
  int mMaxFail = 0;
  int mMaxActions = 0;
  int mTimeoutMs = 0;
  int mGroupAPasses = 0;
  int mGroupAFails = 0;
  int mGroupBPasses = 0;
  int mGroupBFails = 0;
  int mState = 0;
  int mTimedActionIndex = -2;
  bool mActionFinished = false;
  double mActionStartTime = 0.0;
};

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
