/*
 * Drives the session validator through whole sessions on a clock that the tests move by hand, so
 * every time-out falls at an exact moment. Most tests follow one pattern: Init with a small
 * configuration, feed result codes frame by frame, then compare the code, the session state and
 * the remaining time. The last test uses the real clock and therefore checks only a range.
 */
#include "face/module/facial_action/action_detector2/session_validator.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

// Written as numbers and not taken from FacialActionVerificationResult, so a renumbering there
// makes these tests fail.
constexpr int kPass = 1000;
constexpr int kFail = 1001;
constexpr int kRunning = 1002;
constexpr int kTimeout = 1003;

// A validator on a clock the test moves by hand.
struct ManualClockValidator {
  // Starts away from 0 because Init sets the action start time to 0. If the first frame failed to
  // start the clock, a time-out of 1000 ms would leave 1000 - 100000 = -99000 and the action would
  // time out at once.
  double now = 100.0;
  // The lambda holds this object's address, so a copied or moved ManualClockValidator would go on
  // reading the clock of the old one.
  SessionValidatorImpl validator{[this] { return now; }};
};

// A negative maxActions leaves the key out, which tests the default limit; 0 or more writes it.
Json::Value Config(int minPass, int maxFail, int timeoutMs, int maxActions = -1) {
  Json::Value c(Json::objectValue);
  c["min_pass"] = minPass;
  c["max_fail"] = maxFail;
  c["timeout_ms"] = timeoutMs;
  if (maxActions >= 0) c["max_actions"] = maxActions;
  return c;
}

// One finished action: its type, the code reported on its first frame and the
// time that passes before that frame.
struct Step {
  FacialActionType type;
  int code;
  double waitSeconds;
  int expectedCode;
  int expectedState;
};

struct SessionCase {
  std::string name;
  Json::Value config;
  std::vector<Step> steps;
};

// Each step sends two frames of one action: a running frame that starts its clock, then, after the
// wait, the frame with the scripted code.
TEST(SessionValidatorImplTest, SessionsEndByTheirRules) {
  const FacialActionType A = kActionBlink, B = kActionNod, None = kActionNone;
  // In the third case the first failure is within max_fail 1. The second action then waits 1.5 s
  // of its 1 s, its running code becomes 1003, and 2 failures > 1 end the session as timed out (4)
  // and not failed (3). In the last case the first three actions belong to no group, so the
  // counters stay at 0 until the nod passes.
  const std::vector<SessionCase> cases = {
      {"pass, fail, pass", Config(2, 1, 1000),
       {{A, kPass, 0, kPass, 1}, {B, kFail, 0, kFail, 1}, {A, kPass, 0, kPass, 2}}},
      {"fail, fail", Config(2, 1, 1000), {{A, kFail, 0, kFail, 1}, {B, kFail, 0, kFail, 3}}},
      {"a time-out as the second failure", Config(2, 1, 1000),
       {{A, kFail, 0, kFail, 1}, {B, kRunning, 1.5, kTimeout, 4}}},
      {"actions used up within the failure limit", Config(3, 1, 1000, 3),
       {{A, kPass, 0, kPass, 1}, {B, kPass, 0, kPass, 1}, {A, kFail, 0, kFail, 2}}},
      {"a pass after the time is spent is a time-out", Config(1, 0, 1000),
       {{A, kPass, 2.0, kTimeout, 4}}},
      {"remaining exactly 0 beats a pass", Config(1, 0, 1000), {{A, kPass, 1.0, kTimeout, 4}}},
      {"a pass just in time", Config(1, 0, 1000), {{A, kPass, 0.999, kPass, 2}}},
      {"actions of no group are timed but not counted", Config(1, 0, 1000),
       {{None, kRunning, 1.0, kTimeout, 1}, {None, kFail, 0, kFail, 1},
        {FacialActionType(7), kPass, 0, kPass, 1}, {B, kPass, 0, kPass, 2}}},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClockValidator v;
    ASSERT_EQ(v.validator.Init(c.config), 0);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      int code = kRunning;
      int state = 1;
      // A running frame first: the clock starts at the action's first frame.
      ASSERT_EQ(v.validator.ValidateAction(int(i), s.type, &code, &state), 0);
      ASSERT_EQ(code, kRunning);
      ASSERT_EQ(state, 1);
      v.now += s.waitSeconds;
      code = s.code;
      ASSERT_EQ(v.validator.ValidateAction(int(i), s.type, &code, &state), 0);
      EXPECT_EQ(code, s.expectedCode);
      EXPECT_EQ(state, s.expectedState);
    }
  }
}

// With the default "max_actions" (min_pass + max_fail) the used-up rule never
// decides before the other two: a session ends passed only with enough passes.
TEST(SessionValidatorImplTest, DefaultActionLimitNeverDecidesFirst) {
  // Bit i of outcomes decides action i, so the 16 values cover every sequence of four passes and
  // failures. After four actions there are either at least 3 passes or at least 2 failures, so one
  // of the first two rules has decided by the time the total reaches the default limit of 3 + 1 =
  // 4.
  for (int outcomes = 0; outcomes < (1 << 4); ++outcomes) {
    ManualClockValidator v;
    ASSERT_EQ(v.validator.Init(Config(3, 1, 1000)), 0);
    int passes = 0, fails = 0, state = 1;
    // Stops as soon as the session ends, because a later call would only report the end state
    // while the local counts went on growing.
    for (int i = 0; i < 4 && state == 1; ++i) {
      const bool pass = (outcomes >> i) & 1;
      int code = pass ? kPass : kFail;
      ASSERT_EQ(v.validator.ValidateAction(i, kActionBlink, &code, &state), 0);
      (pass ? passes : fails) += 1;
    }
    SCOPED_TRACE(outcomes);
    if (passes >= 3) {
      EXPECT_EQ(state, 2);
    } else if (fails > 1) {
      EXPECT_EQ(state, 3);
    } else {
      EXPECT_EQ(state, 1);
    }
  }
}

// The waits 0.25 and 0.5 are exact in binary, so the remaining times can be compared for equality.
TEST(SessionValidatorImplTest, ClockStartsAtTheActionsFirstFrame) {
  ManualClockValidator v;
  ASSERT_EQ(v.validator.Init(Config(2, 1, 1000)), 0);
  EXPECT_EQ(v.validator.GetTimeoutMilliSecond(), 1000);
  v.now += 5.0;  // drawn long ago, first frame now
  int code = kRunning, state = 1;
  ASSERT_EQ(v.validator.ValidateAction(0, kActionBlink, &code, &state), 0);
  EXPECT_DOUBLE_EQ(v.validator.GetRemainTimeoutMilliSecond(), 1000.0);
  v.now += 0.25;
  ASSERT_EQ(v.validator.ValidateAction(0, kActionBlink, &code, &state), 0);
  EXPECT_DOUBLE_EQ(v.validator.GetRemainTimeoutMilliSecond(), 750.0);
  code = kPass;
  ASSERT_EQ(v.validator.ValidateAction(0, kActionBlink, &code, &state), 0);
  // Between actions the time still runs from the action that ended.
  v.now += 0.5;
  // 0.25 s before the pass and 0.5 s after it leave 1000 - 750 = 250.
  EXPECT_DOUBLE_EQ(v.validator.GetRemainTimeoutMilliSecond(), 250.0);
  code = kRunning;
  // The higher index restarts the clock, so the full time-out is back.
  ASSERT_EQ(v.validator.ValidateAction(1, kActionNod, &code, &state), 0);
  EXPECT_DOUBLE_EQ(v.validator.GetRemainTimeoutMilliSecond(), 1000.0);
}

// The start time and the current time are equal on the first frame, so the remaining time is
// exactly 0, and 0 already counts as timed out.
TEST(SessionValidatorImplTest, ZeroTimeoutEndsEveryActionOnItsFirstFrame) {
  ManualClockValidator v;
  ASSERT_EQ(v.validator.Init(Config(1, 1, 0)), 0);
  int code = kPass, state = 1;
  ASSERT_EQ(v.validator.ValidateAction(0, kActionBlink, &code, &state), 0);
  EXPECT_EQ(code, kTimeout);
  // One failure is within max_fail 1; the time-out of the next action makes it 2 and ends the
  // session.
  EXPECT_EQ(state, 1);
  code = kRunning;
  ASSERT_EQ(v.validator.ValidateAction(1, kActionNod, &code, &state), 0);
  EXPECT_EQ(code, kTimeout);
  EXPECT_EQ(state, 4);
}

TEST(SessionValidatorImplTest, OutOfOrderCallsChangeNothing) {
  ManualClockValidator v;
  ASSERT_EQ(v.validator.Init(Config(2, 1, 1000)), 0);
  int code = kRunning, state = 1;
  // The first action may have index 1: indexes have to rise, not to be consecutive.
  ASSERT_EQ(v.validator.ValidateAction(1, kActionBlink, &code, &state), 0);
  v.now += 0.5;
  code = kPass;
  // An earlier index.
  EXPECT_EQ(v.validator.ValidateAction(0, kActionBlink, &code, &state), -10036);
  EXPECT_EQ(code, kPass);
  // Half a second has passed since action 1 began, so the refused call has not restarted its
  // clock.
  EXPECT_DOUBLE_EQ(v.validator.GetRemainTimeoutMilliSecond(), 500.0);
  ASSERT_EQ(v.validator.ValidateAction(1, kActionBlink, &code, &state), 0);
  // The same index once finished.
  code = kFail;
  EXPECT_EQ(v.validator.ValidateAction(1, kActionBlink, &code, &state), -10036);
  EXPECT_EQ(code, kFail);
  EXPECT_EQ(state, 1);
  // The failure above was not counted: one more failure is still allowed.
  code = kFail;
  // If the refused failure had been counted, this one would be the second, above max_fail 1, and
  // the state would be 3.
  ASSERT_EQ(v.validator.ValidateAction(2, kActionBlink, &code, &state), 0);
  EXPECT_EQ(state, 1);
}

TEST(SessionValidatorImplTest, CallsOutsideARunningSessionReportItsState) {
  ManualClockValidator v;
  test::LogCapture log;
  // The log line prints the state passed in before the stored one, hence 1 -> 0 here and 1 -> 2
  // below.
  int code = kPass, state = 1;
  EXPECT_EQ(v.validator.ValidateAction(0, kActionBlink, &code, &state), 0);
  EXPECT_EQ(state, 0);
  EXPECT_TRUE(log.Contains("Session not initialized: 1 -> 0"));

  ASSERT_EQ(v.validator.Init(Config(1, 0, 1000)), 0);
  state = 1;
  ASSERT_EQ(v.validator.ValidateAction(0, kActionBlink, &code, &state), 0);
  ASSERT_EQ(state, 2);
  log.Clear();
  state = 1;
  code = kFail;
  EXPECT_EQ(v.validator.ValidateAction(1, kActionBlink, &code, &state), 0);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(code, kFail);
  EXPECT_TRUE(log.Contains("Session not initialized: 1 -> 2"));

  // A new Init starts a new session with fresh counters.
  ASSERT_EQ(v.validator.Init(Config(2, 0, 1000)), 0);
  // Index 0 is accepted again because Init puts the last index back to -1. A pass left over from
  // the old session would make this the second one and end the session with state 2.
  code = kPass;
  ASSERT_EQ(v.validator.ValidateAction(0, kActionBlink, &code, &state), 0);
  EXPECT_EQ(state, 1);
}

TEST(SessionValidatorImplTest, InitRefusesBadConfigurations) {
  struct Case {
    const char* config;
    int code;
  };
  // A missing key gives -10302, a value out of range -10031 and a wrong JSON type -10309; the
  // string "1" is not converted to a number. The last case is accepted: the sum 4294967294 is
  // clamped to the int range and does not overflow.
  const Case cases[] = {
      {R"({"max_fail": 1, "timeout_ms": 10})", -10302},
      {R"({"min_pass": 1, "timeout_ms": 10})", -10302},
      {R"({"min_pass": 1, "max_fail": 1})", -10302},
      {R"({"min_pass": 0, "max_fail": 1, "timeout_ms": 10})", -10031},
      {R"({"min_pass": 1, "max_fail": -1, "timeout_ms": 10})", -10031},
      {R"({"min_pass": 1, "max_fail": 1, "timeout_ms": -1})", -10031},
      {R"({"min_pass": 1, "max_fail": 1, "timeout_ms": 10, "max_actions": -1})", -10031},
      {R"({"min_pass": "1", "max_fail": 1, "timeout_ms": 10})", -10309},
      {R"({"min_pass": 1, "max_fail": 1, "timeout_ms": 10, "max_actions": [3]})", -10309},
      {R"({"min_pass": 2147483647, "max_fail": 2147483647, "timeout_ms": 10})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ManualClockValidator v;
    EXPECT_EQ(v.validator.Init(test::ParseJson(c.config)), c.code);
  }
}

TEST(SessionValidatorImplTest, DefaultClockIsMonotonicTime) {
  SessionValidatorImpl v;
  ASSERT_EQ(v.Init(Config(1, 0, 60000)), 0);
  int code = kRunning, state = 1;
  ASSERT_EQ(v.ValidateAction(0, kActionBlink, &code, &state), 0);
  const double remaining = v.GetRemainTimeoutMilliSecond();
  // No more than the full time may remain, and the lower bound leaves 10 s for a slow machine
  // between the two calls.
  EXPECT_LE(remaining, 60000.0);
  EXPECT_GT(remaining, 50000.0);
}

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
