/*
 * Counts the passed and failed actions of two groups and ends the session once there are enough
 * passes, too many failures or no actions left. Init has to succeed first: it loads the limits,
 * clears the counters and sets the state to running. ValidateAction then takes the frames in order
 * of action index, starts the clock at an action's first frame and closes the action at its first
 * deciding result. Once the session has ended, it reports the end state until the next Init.
 * Nothing is locked, so calls on one object must not overlap.
 */
#include "face/module/facial_action/action_detector2/session_validator.h"

#include <chrono>
#include <utility>

#include "common/config/json_config_helper.h"
#include "common/utility/log_message.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"
#include "face/module/facial_action/action_detector2/facial_action_verifier.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

double SteadySeconds() {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SessionValidatorImpl::SessionValidatorImpl() : mClock(SteadySeconds) {}

SessionValidatorImpl::SessionValidatorImpl(Clock clock) : mClock(std::move(clock)) {
  // Calling an empty std::function throws, so an empty clock is replaced by the steady clock.
  if (!mClock) mClock = SteadySeconds;
}

int SessionValidatorImpl::Init(const Json::Value& config) {
  JsonConfigHelper helper;
  helper.SetRoot(config);
  // The values go into locals first, so a refused configuration leaves a running session as it
  // was.
  int minPass = 0, maxFail = 0, timeoutMs = 0, maxActions = 0;
  const int rtn = CatchJsonErrors([&] {
    int code = helper.GetInt("min_pass", &minPass);
    if (code != 0) return code;
    code = helper.GetInt("max_fail", &maxFail);
    if (code != 0) return code;
    code = helper.GetInt("timeout_ms", &timeoutMs);
    if (code != 0) return code;
    if (helper.HasKey("max_actions")) return helper.GetInt("max_actions", &maxActions);
    return status::kOk;
  });
  if (rtn != 0) return rtn;
  if (minPass <= 0 || maxFail < 0 || timeoutMs < 0 || maxActions < 0) return status::kInvalidValue;
  // In 64 bits: min_pass + max_fail may exceed the int range.
  if (maxActions == 0) maxActions = ClampToInt(int64_t(minPass) + int64_t(maxFail));

  mMinPass = minPass;
  mMaxFail = maxFail;
  mTimeoutMs = timeoutMs;
  mMaxActions = maxActions;
  // Index -1 counts as finished, so ValidateAction refuses -1 and below and takes 0 as a new
  // action.
  mTimedActionIndex = -1;
  mActionFinished = true;
  mGroupAPasses = mGroupAFails = mGroupBPasses = mGroupBFails = 0;
  mState = kSessionRunning;
  mActionStartTime = 0.0;
  return status::kOk;
}

int SessionValidatorImpl::ValidateAction(int actionIndex, FacialActionType type, int* result,
                                         int* sessionState) {
  if (result == nullptr || sessionState == nullptr) return status::kInvalidInput;
  if (mState != kSessionRunning) {
    // The old value of *sessionState is read here, so the caller must have set it.
    TAVRI_LOG(kLogWarning) << "Session not initialized: " << *sessionState << " -> " << mState;
    *sessionState = mState;
    return status::kOk;
  }
  if (actionIndex < mTimedActionIndex || (actionIndex == mTimedActionIndex && mActionFinished)) {
    return status::kActionOutOfOrder;
  }
  if (actionIndex > mTimedActionIndex) {
    mTimedActionIndex = actionIndex;
    mActionFinished = false;
    mActionStartTime = mClock();
  }

  const double remaining = GetRemainTimeoutMilliSecond();
  bool passed = false;
  bool failed = false;
  if (remaining <= 0.0) {
    *result = FacialActionVerificationResult::kTimedOut;  // wins over a pass on the same frame
    failed = true;
  } else if (*result == FacialActionVerificationResult::kPassed) {
    passed = true;
  } else if (*result == FacialActionVerificationResult::kFailed) {
    failed = true;
  }
  if (!passed && !failed) {
    *sessionState = mState;
    return status::kOk;
  }
  mActionFinished = true;
  // An action of neither group is closed without being counted, so it cannot end the session.
  if (IsGroupAAction(type)) {
    (passed ? mGroupAPasses : mGroupAFails) += 1;
  } else if (IsGroupBAction(type)) {
    (passed ? mGroupBPasses : mGroupBFails) += 1;
  }

  // Passes are compared first, then failures, then the total. With min_pass 2 and max_fail 1,
  // pass, fail, pass ends as passed at the third action.
  const int64_t passes = int64_t(mGroupAPasses) + mGroupBPasses;
  const int64_t fails = int64_t(mGroupAFails) + mGroupBFails;
  if (passes >= mMinPass) {
    mState = kSessionPassed;
  } else if (fails > mMaxFail) {
    mState = remaining <= 0.0 ? kSessionTimedOut : kSessionFailed;
  } else if (passes + fails == mMaxActions) {
    mState = kSessionPassed;
  }
  *sessionState = mState;
  return status::kOk;
}

// Goes negative once the time is up: 1.5 s into an action of 1000 ms gives -500.
double SessionValidatorImpl::GetRemainTimeoutMilliSecond() {
  return double(mTimeoutMs) - (mClock() - mActionStartTime) * 1000.0;
}

int SessionValidatorImpl::GetTimeoutMilliSecond() { return mTimeoutMs; }

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
