/*
 * Runs whole liveness sessions through LivenessSessionManagerImpl, with a scripted verifier in
 * place of face detection and a clock that moves only when a test moves it. A test calls Init with
 * a small JSON configuration, then appends frames whose verifier answers it sets beforehand, and
 * reads the result from the returned LivenessSessionState, the verifier's call record, the log or
 * the summary files. Kept frames are checked through the two image lists, which are rebuilt from
 * raw camera bytes when asked for. The free functions for mapping, cropping, landmarks and list
 * order are tested directly with worked numbers. The last test joins both halves: it follows one
 * camera pixel through preview, mapping and crop for the four rotations, flipped or not.
 */
#include "face/module/facial_action/action_detector2/liveness_session_manager.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utility/file_utility.h"
#include "testsupport/scripted_facial_action_verifier.h"
#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"
#include "testsupport/nv21_frame.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

using tavri::test::ScriptedFrame;

// The first three codes are scripted as verifier answers. kTimeout is never scripted: it appears
// in the action results when the clock reaches the limit. An action still running is listed there
// as 0, not as kRunning.
constexpr int kPass = 1000;
constexpr int kFail = 1001;
constexpr int kRunning = 1002;
constexpr int kTimeout = 1003;

// Fills the detection part alone. Tests that need landmarks to be mapped switch mFaceAlign on
// themselves.
FaceResult FaceAt(const Rect& box) {
  FaceResult face;
  face.mFaceDet.mEnabled = true;
  face.mFaceDet.mDetRect = box;
  return face;
}

// Relies on the defaults of ScriptedFrame: action still running, no in-action errors, nothing to
// keep.
ScriptedFrame Running() { return ScriptedFrame(); }

// The confidence ends up in the session summary, so it matters to the tests that read the summary
// and can stay 0 elsewhere.
ScriptedFrame Result(int code, double confidence = 0.0) {
  ScriptedFrame f;
  f.result = {code, confidence};
  return f;
}

// The box is in the grid of the converted frame, not of the camera frame. With the default code
// the action goes on, so further frames can be offered for the same action; pass kPass to end it
// with this frame.
ScriptedFrame Kept(bool inAction, bool fanpai, const Rect& box, int code = kRunning) {
  ScriptedFrame f = Result(code);
  f.newInActionFrame = inAction;
  f.newFanpaiClsFrame = fanpai;
  f.face = FaceAt(box);
  return f;
}

// The one directory below root, with a trailing '/'; empty when there is none.
std::string FindSessionDir(const std::string& root) {
  std::vector<std::string> dirs;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.is_directory()) dirs.push_back(entry.path().string() + "/");
  }
  // Two or more directories give the empty string as well, so a caller that asserts a non-empty
  // result also asserts that the session made a single directory.
  return dirs.size() == 1 ? dirs[0] : std::string();
}

// Plain ints let the tests compare against literal lists and print readable values on failure.
std::vector<int> Types(const LivenessSessionState& s) {
  return std::vector<int>(s.actionTypes.begin(), s.actionTypes.end());
}

// One code per action drawn so far, so the length also tells how many actions the session has
// started.
std::vector<int> Codes(const LivenessSessionState& s) {
  std::vector<int> codes;
  for (const FacialActionVerificationResult& r : s.actionResults) codes.push_back(r.code);
  return codes;
}

// GoogleTest builds a new fixture for every test, so the clock, the script, the call record and
// the manager start afresh each time.
class SessionTest : public ::testing::Test {
 protected:
  static Json::Value Config(const std::string& actions, int minPass, int maxFail, int timeoutMs) {
    return tavri::test::ScriptedSession::Config(actions, minPass, maxFail, timeoutMs);
  }

  // One frame of the default frame size with the verifier's scripted answers.
  LivenessSessionState Frame(const ScriptedFrame& answers) {
    return session.Frame(answers, frame.Data(), frame.Length(), conf);
  }
  // Counts exact matches in the verifier's call record. Tests use it mainly to show that a refused
  // frame stopped before the verifier.
  size_t Calls(const std::string& name) const {
    size_t n = 0;
    for (const std::string& c : verifier.calls) n += c == name;
    return n;
  }

  // Must stay the first of these members: the references below bind to its parts, and members are
  // initialised in the order of declaration.
  tavri::test::ScriptedSession session;
  double& now = session.now;
  tavri::test::ScriptedFacialActionVerifier& verifier = session.verifier;
  ActionGeneratorImplFixed& generator = session.generator;
  SessionValidatorImpl& validator = session.validator;
  LivenessSessionManagerImpl& manager = session.manager;
  tavri::test::PositionCodedNv21Frame frame{64, 48};
  // The target is half the camera frame with no crop, turn, margin or flip, so a kept box is
  // mapped back by a factor of 2: (4, 4, 10, 10) becomes (8, 8, 20, 20).
  ImageForVerifyConf conf{64, 48, 32, 24, 1.0f, 0.0f, 0, 0, false};
};

TEST_F(SessionTest, FramesBeforeInitAreRefused) {
  tavri::test::LogCapture log;
  const LivenessSessionState s = Frame(Result(kPass));
  EXPECT_EQ(s.rtn, -10007);
  EXPECT_EQ(s.sessionState, 0);
  EXPECT_TRUE(log.Contains("Can't process this frame, session state: 0"));
  // The scripted pass must not reach the verifier: the state is checked before the frame is handed
  // on.
  EXPECT_EQ(Calls("AppendFrame"), 0u);
  EXPECT_EQ(manager.GetImageCount(), 0);
  ImageBaseCImg<unsigned char> image;
  FaceResult face;
  EXPECT_EQ(manager.GetImage(0, &image, &face), -10002);
  EXPECT_TRUE(log.Contains("LivenessSessionManager::GetImage ### 0, 0, 0"));
}

TEST_F(SessionTest, InitStartsTheFirstAction) {
  ASSERT_EQ(manager.Init(Config("[3, 1, 53]", 2, 1, 1000)), 0);
  // UpdateSession returns the state without needing a frame, so this shows what Init alone has set
  // up.
  const LivenessSessionState s = manager.UpdateSession();
  EXPECT_EQ(s.sessionState, 1);
  EXPECT_EQ(Types(s), (std::vector<int>{3}));
  EXPECT_EQ(Codes(s), (std::vector<int>{0}));
  EXPECT_EQ(s.currentActionIndex, 0);
  // The drawn action must also have been passed to the verifier, which otherwise would not know
  // what to judge.
  EXPECT_EQ(verifier.actions, (std::vector<int>{3}));
  EXPECT_EQ(manager.GetImageCount(), 0);
}

TEST_F(SessionTest, InitFailuresLeaveTheSessionNotInitialised) {
  struct Case {
    const char* name;
    Json::Value config;
    int code;
  };
  const Case cases[] = {
      {"no generator settings", tavri::test::ParseJson(R"({"session_validator": {}})"), -10302},
      {"no validator settings",
       tavri::test::ParseJson(R"({"action_generator": {"action_list": [3]}})"), -10302},
      {"bad generator settings",
       tavri::test::ParseJson(R"({"action_generator": {}, "session_validator": {}})"), -10302},
      {"bad validator settings",
       tavri::test::ParseJson(
           R"({"action_generator": {"action_list": [3]}, "session_validator": {"min_pass": 0, "max_fail": 0, "timeout_ms": 1}})"),
       -10031},
      {"no action to draw", Config("[]", 1, 0, 1000), -10023},
      {"save_frame of the wrong type",
       [] {
         // Starts from a configuration that is valid apart from this setting, so the code can come
         // from nothing else.
         Json::Value c = Config("[3]", 1, 0, 1000);
         c["save_frame"] = "yes";
         return c;
       }(),
       -10309},
      {"not an object", tavri::test::ParseJson("[1]"), -10302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session per case, so that nothing a previous failure left behind can influence the
    // next one.
    tavri::test::ScriptedSession other;
    EXPECT_EQ(other.manager.Init(c.config), c.code);
    // The return code of Init is not enough: a frame sent afterwards must still meet state 0, even
    // when the generator or the validator had already been set up before the failing step.
    const LivenessSessionState s = other.Frame(Running(), frame.Data(), frame.Length(), conf);
    EXPECT_EQ(s.rtn, -10007);
    EXPECT_EQ(s.sessionState, 0);
  }
  // The configuration is complete here, so -10008 can only come from the null collaborator. The
  // two managers cover a null generator and a null verifier.
  LivenessSessionManagerImpl missing(&verifier, nullptr, &validator);
  EXPECT_EQ(missing.Init(Config("[3]", 1, 0, 1000)), -10008);
  LivenessSessionManagerImpl noVerifier(nullptr, &generator, &validator);
  EXPECT_EQ(noVerifier.Init(Config("[3]", 1, 0, 1000)), -10008);
}

// A restart that fails after a running session does not leave it running
// over a half-initialised generator.
TEST_F(SessionTest, FailedRestartEndsTheRunningSession) {
  ASSERT_EQ(manager.Init(Config("[3, 1]", 2, 1, 1000)), 0);
  ASSERT_EQ(Frame(Running()).sessionState, 1);
  // Lets the restart fail at a late step, when the verifier is told the first action. The status
  // comes back from RestartSession unchanged, and it is used up by that one call, as the later
  // restart succeeds.
  verifier.ScriptSetActionStatus(-7);
  EXPECT_EQ(manager.RestartSession(), -7);
  const LivenessSessionState s = Frame(Running());
  EXPECT_EQ(s.rtn, -10007);
  EXPECT_EQ(s.sessionState, 0);
  // A later restart that succeeds runs again.
  EXPECT_EQ(manager.RestartSession(), 0);
  EXPECT_EQ(Frame(Running()).sessionState, 1);
}

TEST_F(SessionTest, ActionsEndAndTheNextIsDrawn) {
  ASSERT_EQ(manager.Init(Config("[3, 1, 53]", 2, 1, 1000)), 0);
  LivenessSessionState s = Frame(Running());
  EXPECT_EQ(s.rtn, 0);
  EXPECT_FALSE(s.isActionChanged);
  EXPECT_EQ(Codes(s), (std::vector<int>{0}));
  EXPECT_EQ(s.remainTimeoutMilliSecond, 1000);
  // The half millisecond tells truncation from rounding, which would give 750.
  now += 0.2505;
  s = Frame(Running());
  EXPECT_EQ(s.remainTimeoutMilliSecond, 749);  // 749.5 truncated

  // One frame does all of this: the running entry becomes 1000, the next action is drawn and given
  // to the verifier, and a new entry with code 0 is added. The returned state therefore already
  // describes the second action.
  s = Frame(Result(kPass));
  EXPECT_EQ(s.sessionState, 1);
  EXPECT_TRUE(s.isActionChanged);
  EXPECT_EQ(s.currentActionIndex, 1);
  EXPECT_EQ(Types(s), (std::vector<int>{3, 1}));
  EXPECT_EQ(Codes(s), (std::vector<int>{kPass, 0}));
  EXPECT_EQ(s.actionResults.back().normalizedConfidence, 0.0);
  EXPECT_EQ(verifier.actions, (std::vector<int>{3, 1}));
  // An update without a new frame keeps the change visible; the next frame clears it.
  EXPECT_TRUE(manager.UpdateSession().isActionChanged);
  // Besides clearing the flag, this is the second action's first frame, so it starts the clock
  // that the next step lets run out.
  EXPECT_FALSE(Frame(Running()).isActionChanged);

  now += 2.0;  // the second action times out: a failure within the limit
  s = Frame(Running());
  EXPECT_EQ(Codes(s), (std::vector<int>{kPass, kTimeout, 0}));
  EXPECT_EQ(Types(s), (std::vector<int>{3, 1, 53}));
  EXPECT_EQ(s.currentActionIndex, 2);

  // The second pass reaches min_pass 2 while the one time-out stays within max_fail 1, so the
  // session ends as passed. No entry with code 0 follows, since no further action is drawn.
  s = Frame(Result(kPass));
  EXPECT_EQ(s.sessionState, 2);
  EXPECT_EQ(Types(s), (std::vector<int>{3, 1, 53}));
  EXPECT_EQ(Codes(s), (std::vector<int>{kPass, kTimeout, kPass}));
  EXPECT_EQ(verifier.actions, (std::vector<int>{3, 1, 53}));

  // A finished session refuses frames with the same code as one that was never initialised; the
  // state, here 2 instead of 0, tells the two apart.
  tavri::test::LogCapture log;
  s = Frame(Running());
  EXPECT_EQ(s.rtn, -10007);
  EXPECT_EQ(s.sessionState, 2);
  EXPECT_TRUE(log.Contains("Can't process this frame, session state: 2"));
}

// The kind of the last failure decides the final state: 3 when the verifier reported it, 4 when
// the time ran out. Earlier failures do not matter, as the second case shows with a failure
// followed by a time-out.
TEST_F(SessionTest, FailuresAndTimeOutsEndTheSession) {
  struct Case {
    const char* name;
    int maxFail;
    std::vector<ScriptedFrame> frames;
    double waitBeforeLast;
    int state;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"two failures", 1, {Result(kFail), Result(kFail)}, 0.0, 3, {kFail, kFail}},
      {"a time-out as the last failure", 1, {Result(kFail), Running()}, 1.5, 4, {kFail, kTimeout}},
      {"a pass too late", 0, {Result(kPass)}, 1.0, 4, {kTimeout}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavri::test::ScriptedSession other;
    // The list is longer than any case needs, so an action drawn after the end would show up as an
    // extra entry.
    ASSERT_EQ(other.manager.Init(Config("[3, 53, 1]", 2, c.maxFail, 1000)), 0);
    LivenessSessionState s;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      if (i + 1 == c.frames.size()) {
        // The action's clock starts at its first frame.
        other.Frame(Running(), frame.Data(), frame.Length(), conf);
        // The wait of 1.0 s in the last case is exactly the limit of 1000 ms. That already counts
        // as timed out, and the time-out wins over the pass the verifier reports with the same
        // frame.
        other.now += c.waitBeforeLast;
      }
      s = other.Frame(c.frames[i], frame.Data(), frame.Length(), conf);
    }
    EXPECT_EQ(s.sessionState, c.state);
    EXPECT_EQ(Codes(s), c.codes);
    EXPECT_EQ(s.actionTypes.size(), c.codes.size());
  }
}

TEST_F(SessionTest, SummaryFilesAreWrittenOnceWhenTheSessionEnds) {
  tavri::test::TempDir dir;
  Json::Value config = Config("[3, 1]", 2, 1, 1000);
  config["save_frame"] = true;
  config["save_frame_dir"] = dir.Path() + "/";
  ASSERT_EQ(manager.Init(config), 0);
  Frame(Result(kPass, 0.5));
  // A confidence of 1e-30 lies below the threshold of 1e-20, so the summary must hold the integer
  // 0 in its place.
  const LivenessSessionState s = Frame(Result(kPass, 1e-30));
  ASSERT_EQ(s.sessionState, 2);
  const std::string sessionDir = FindSessionDir(dir.Path());
  ASSERT_FALSE(sessionDir.empty());
  std::string text;
  ASSERT_EQ(ReadFileToString(sessionDir + "session_result.json", &text), 0);
  const Json::Value summary = tavri::test::ParseJson(text);
  EXPECT_EQ(summary["sessionState"].asInt(), 2);
  EXPECT_EQ(summary["actionCounts"].asInt(), 2);
  EXPECT_EQ(summary["action_list"], tavri::test::ParseJson("[3, 1]"));
  EXPECT_EQ(summary["actionResult"], tavri::test::ParseJson("[1000, 1000]"));
  EXPECT_EQ(summary["actionNormalizedConfidence"][0].asDouble(), 0.5);
  // Tells a written 0 from a written 1e-30: JsonCpp does not count a number with a fractional part
  // as an int, while asInt alone would give 0 for both.
  EXPECT_TRUE(summary["actionNormalizedConfidence"][1].isInt());
  EXPECT_EQ(summary["actionNormalizedConfidence"][1].asInt(), 0);
  std::string expectedText;
  ASSERT_EQ(manager.WriteSessionResultJson(&expectedText), 0);
  // The file must match the public method's text byte for byte, not just in its parsed values.
  EXPECT_EQ(text, expectedText);
  JsonConfigHelper saved;
  ASSERT_EQ(saved.LoadFromFile(sessionDir + "session_config.json"), 0);
  // The saved configuration is the one given to Init, including save_frame and save_frame_dir.
  EXPECT_EQ(saved.GetRoot(), config);

  // Once: later calls do not write them again.
  ASSERT_EQ(std::remove((sessionDir + "session_result.json").c_str()), 0);
  ASSERT_EQ(std::remove((sessionDir + "session_config.json").c_str()), 0);
  manager.UpdateSession();
  Frame(Result(kPass));
  EXPECT_FALSE(FileExists(sessionDir + "session_result.json"));
  EXPECT_FALSE(FileExists(sessionDir + "session_config.json"));
}

TEST_F(SessionTest, NoSummaryWithoutASessionDirectory) {
  tavri::test::TempDir dir;
  char previous[PATH_MAX];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  // Without a session directory the file names would be relative ones, so the test works inside an
  // empty directory where a stray file would be noticed.
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  Json::Value config = Config("[3]", 1, 0, 1000);
  config["save_frame"] = true;  // but no "save_frame_dir"
  ASSERT_EQ(manager.Init(config), 0);
  EXPECT_EQ(Frame(Result(kPass)).sessionState, 2);
  EXPECT_FALSE(FileExists("session_result.json"));
  EXPECT_FALSE(FileExists("session_config.json"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  // The working directory belongs to the whole process, and later tests share it.
  ASSERT_EQ(chdir(previous), 0);
}

// With no action left to draw the session cannot go on: it ends as failed
// instead of drawing type 0 again and again.
TEST_F(SessionTest, NoActionLeftEndsTheSessionAsFailed) {
  tavri::test::TempDir dir;
  // min_pass is 2 but the list has one action, so after one pass the session is neither passed nor
  // failed and needs an action that the generator cannot give.
  Json::Value config = Config("[3]", 2, 1, 1000);
  config["save_frame"] = true;
  config["save_frame_dir"] = dir.Path() + "/";
  ASSERT_EQ(manager.Init(config), 0);
  tavri::test::LogCapture log;
  const LivenessSessionState s = Frame(Result(kPass));
  EXPECT_EQ(s.sessionState, 3);
  // State and status are reported together: the session has ended, and -10023 tells that it ended
  // for want of an action rather than through failed ones.
  EXPECT_EQ(s.rtn, -10023);
  EXPECT_TRUE(log.Contains("无法生成动作, rtn = -10023"));
  // No placeholder is added for the action that could not be drawn, so types and results keep the
  // same length.
  EXPECT_EQ(Types(s), (std::vector<int>{3}));
  EXPECT_EQ(Codes(s), (std::vector<int>{kPass}));
  EXPECT_EQ(verifier.actions, (std::vector<int>{3}));
  const std::string sessionDir = FindSessionDir(dir.Path());
  ASSERT_FALSE(sessionDir.empty());
  // This way of ending also writes the summary, like a normal pass or failure.
  EXPECT_TRUE(FileExists(sessionDir + "session_result.json"));
  EXPECT_EQ(Frame(Running()).rtn, -10007);
}

TEST_F(SessionTest, ErrorCodesOfTheLastFrame) {
  ASSERT_EQ(manager.Init(Config("[3]", 1, 0, 1000)), 0);
  ScriptedFrame f;
  // Given out of order on purpose; the result must be in ascending order of the enum values.
  f.errors = {ErrorCodeOfInAction::kPitchTooHigh, ErrorCodeOfInAction::kNoFace,
              ErrorCodeOfInAction::kTooDark};
  LivenessSessionState s = Frame(f);
  EXPECT_EQ(s.errorCodeOfInAction,
            (std::vector<ErrorCodeOfInAction::ErrorCode>{ErrorCodeOfInAction::kNoFace,
                                                         ErrorCodeOfInAction::kTooDark,
                                                         ErrorCodeOfInAction::kPitchTooHigh}));
  // The errors describe the last frame alone. They are replaced, not collected, so a frame without
  // errors brings back the single 0.
  s = Frame(Running());
  EXPECT_EQ(s.errorCodeOfInAction,
            (std::vector<ErrorCodeOfInAction::ErrorCode>{ErrorCodeOfInAction::kNone}));
}

TEST_F(SessionTest, LastFaceResultIsTheVerifiers) {
  ASSERT_EQ(manager.Init(Config("[3]", 1, 0, 1000)), 0);
  ScriptedFrame f = Running();
  f.face = FaceAt(Rect(3, 4, 5, 6));
  // The box is returned unscaled, in the grid of the converted frame. Mapping by 2 to the camera
  // frame happens only for the kept pictures.
  EXPECT_EQ(Frame(f).lastFaceResult.mFaceDet.mDetRect, Rect(3, 4, 5, 6));
}

// Verifier failures on a frame are logged; the frame still moves the
// session, but a frame the verifier failed on is not kept.
TEST_F(SessionTest, VerifierFailuresAreLoggedAndSuchFramesNotKept) {
  ASSERT_EQ(manager.Init(Config("[3, 1]", 2, 1, 1000)), 0);
  // The answer asks for the frame to be kept in both lists and also reports a pass, so the test
  // can tell which part of it survives the two failures.
  ScriptedFrame f = Kept(true, true, Rect(4, 4, 10, 10), kPass);
  f.appendStatus = -5;
  f.resultStatus = -6;
  tavri::test::LogCapture log;
  const LivenessSessionState s = Frame(f);
  EXPECT_TRUE(log.Contains("mpVerifier->AppendFrame returns -5"));
  EXPECT_TRUE(log.Contains("mpVerifier->GetFacialActionVerificationResult returns -6"));
  // Verifier failures go to the log, not into rtn. The scripted pass still counts, which is why
  // the first action ends here.
  EXPECT_EQ(s.rtn, 0);
  EXPECT_EQ(Codes(s), (std::vector<int>{kPass, 0}));
  EXPECT_EQ(Calls("HasNewInActionFrame"), 0u);
  std::vector<ImageInfo> list;
  EXPECT_EQ(manager.GetInActionImageList(&list), 0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(manager.GetFanpaiClsImageList(&list), 0);
  EXPECT_TRUE(list.empty());

  ScriptedFrame g = Kept(true, false, Rect(4, 4, 10, 10));
  // Failing to fetch the face result is milder than the failures above: it is logged, but the
  // frame is still kept and the list has one entry.
  g.faceStatus = -8;
  // Drops the earlier messages, so the check below sees those of this frame alone.
  log.Clear();
  Frame(g);
  EXPECT_TRUE(log.Contains("mpVerifier->GetLastAppendedFaceResult returns -8"));
  EXPECT_EQ(manager.GetInActionImageList(&list), 0);
  EXPECT_EQ(list.size(), 1u);
}

// A frame that cannot be converted reaches neither the verifier nor the kept
// lists, but the action's time still runs and the conversion's status is
// reported.
TEST_F(SessionTest, UnconvertibleFramesOnlyMoveTheClock) {
  ASSERT_EQ(manager.Init(Config("[3, 1]", 2, 0, 1000)), 0);
  // Claims a 640 x 480 camera frame for the bytes of a 64 x 48 one, so the length does not fit and
  // the conversion returns -101.
  const ImageForVerifyConf wrong{640, 480, 32, 24, 1.0f, 0.0f, 0, 0, false};
  verifier.Script(Kept(true, true, Rect(4, 4, 10, 10)));
  LivenessSessionState s =
      manager.AppendFrame(reinterpret_cast<const char*>(frame.Data()), frame.Length(), wrong);
  EXPECT_EQ(s.rtn, -101);
  EXPECT_EQ(s.sessionState, 1);
  EXPECT_EQ(Calls("AppendFrame"), 0u);
  // The scripted answer is still waiting, which shows that the verifier was not asked about this
  // frame.
  EXPECT_EQ(verifier.ScriptLeft(), 1u);

  // The first converted frame's configuration is the one the lists use.
  Frame(Kept(true, false, Rect(4, 4, 10, 10)));
  std::vector<ImageInfo> list;
  ASSERT_EQ(manager.GetInActionImageList(&list), 0);
  ASSERT_EQ(list.size(), 1u);
  // The factor 2 is 64 / 32. Had the failed configuration been stored, it would have been 640 / 32
  // = 20.
  EXPECT_EQ(list[0].mOriginFaceResult.mFaceDet.mDetRect, Rect(8, 8, 20, 20));

  // Brings the action exactly to its limit of 1000 ms. The next frame is too short to convert, yet
  // the time-out still counts, and with max_fail 0 it ends the session in state 4.
  now += 1.0;
  s = manager.AppendFrame(reinterpret_cast<const char*>(frame.Data()), 10, conf);
  EXPECT_EQ(s.rtn, -101);
  EXPECT_EQ(s.sessionState, 4);
  EXPECT_EQ(Codes(s), (std::vector<int>{kTimeout}));
}

// A configuration beyond the limits (or with shares that are not usable) is
// refused before anything is allocated: -10031, and nothing changes: no
// verifier call, nothing kept, the clock does not end the action, and the
// configuration of the kept pictures stays the first one converted.
TEST_F(SessionTest, RefusedConfigurationsChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Nearly all rows keep the default sizes and spoil one part of the geometry. The margin row
  // needs 8000 + 2 * 97 = 8194 columns. The last two describe frames that do not fit the data
  // length either, yet give -10031 and not -101, so the limits are checked before the length.
  const ImageForVerifyConf refused[] = {
      {64, 48, INT_MAX, 24, 1.0f, 0.0f, 0, 0, false},
      {64, 48, 20000, 20000, 1.0f, 0.0f, 90, 0, false},
      {64, 48, 32, 24, 1.0f, 3.4e37f, 0, 0, false},
      {64, 48, 32, 24, 1.0f, nan, 0, 0, false},
      {64, 48, 32, 24, 1.0f, -inf, 0, 0, false},
      {64, 48, 32, 24, nan, 0.0f, 0, 0, false},
      {64, 48, 32, 24, 0.0f, 0.0f, 0, 0, false},
      {64, 48, 32, 24, inf, 0.0f, 0, 0, false},
      {64, 48, 8000, 24, 1.0f, 0.0f, 0, 97, false},
      {8194, 48, 32, 24, 1.0f, 0.0f, 0, 0, false},
      {4096, 4098, 32, 24, 1.0f, 0.0f, 0, 0, false},
  };
  ASSERT_EQ(manager.Init(Config("[3, 1]", 2, 0, 1000)), 0);
  verifier.Script(Kept(true, true, Rect(4, 4, 10, 10)));
  now += 5.0;  // long past the action's time-out
  for (const ImageForVerifyConf& c : refused) {
    SCOPED_TRACE(c.targetWidth);
    const LivenessSessionState s =
        manager.AppendFrame(reinterpret_cast<const char*>(frame.Data()), frame.Length(), c);
    EXPECT_EQ(s.rtn, -10031);
    EXPECT_EQ(s.sessionState, 1);
    EXPECT_EQ(Codes(s), (std::vector<int>{0}));
  }
  EXPECT_EQ(Calls("AppendFrame"), 0u);
  // A verifier that had been called would have used this answer up.
  EXPECT_EQ(verifier.ScriptLeft(), 1u);
  std::vector<ImageInfo> list;
  ASSERT_EQ(manager.GetInActionImageList(&list), 0);
  EXPECT_TRUE(list.empty());

  // The next usable frame is the one the time-out ends; its configuration is
  // the one the kept pictures are built with.
  now = 0.0;
  ASSERT_EQ(manager.RestartSession(), 0);
  Frame(Kept(true, false, Rect(4, 4, 10, 10)));
  // This configuration has normal sizes and only an offset of 3.4e37. If it replaced the stored
  // one, the list below could not be built, because the mapping refuses such an offset.
  manager.AppendFrame(reinterpret_cast<const char*>(frame.Data()), frame.Length(), refused[2]);
  ASSERT_EQ(manager.GetInActionImageList(&list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].mOriginFaceResult.mFaceDet.mDetRect, Rect(8, 8, 20, 20));
}

// When the update itself fails on such a frame, its status is the one reported.
TEST_F(SessionTest, UpdateStatusWinsOverTheConversionStatus) {
  // One action, min_pass 2 and max_fail 1: the time-out alone does not end the session, so the
  // update tries to draw another action and finds none. The short frame also fails to convert with
  // -101, but -10023 is reported because it explains the end of the session.
  ASSERT_EQ(manager.Init(Config("[3]", 2, 1, 1000)), 0);
  Frame(Running());
  now += 1.0;
  const LivenessSessionState s =
      manager.AppendFrame(reinterpret_cast<const char*>(frame.Data()), 10, conf);
  EXPECT_EQ(Codes(s), (std::vector<int>{kTimeout}));
  EXPECT_EQ(s.sessionState, 3);
  EXPECT_EQ(s.rtn, -10023);
}

TEST_F(SessionTest, KeptFramesOnePerActionAndList) {
  // Limits of 9 that four actions cannot reach, so the session stays open while frames are
  // collected.
  ASSERT_EQ(manager.Init(Config("[50, 1, 3, 3]", 9, 9, 1000)), 0);
  // Action 50: two in-action frames share one entry, the second wins.
  Frame(Kept(true, true, Rect(2, 2, 8, 8)));
  Frame(Kept(true, false, Rect(4, 4, 8, 8), kPass));
  // Action 1: none in the in-action list. Action 3 then keeps two entries.
  Frame(Kept(false, true, Rect(6, 6, 8, 8), kPass));
  Frame(Kept(true, true, Rect(8, 8, 8, 8)));
  Frame(Kept(true, false, Rect(10, 10, 8, 8), kPass));
  Frame(Kept(false, true, Rect(12, 12, 8, 8)));

  std::vector<ImageInfo> list;
  ASSERT_EQ(manager.GetInActionImageList(&list), 0);
  ASSERT_EQ(list.size(), 3u);
  const int inActionTypes[] = {50, 3, 3};
  // The x values tell which frames stayed: 4 for action 50, whose earlier frame at 2 was replaced,
  // then 8 and 10, both from the third action.
  const int inActionX[] = {4, 8, 10};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].mIndex, int(i) + 1);
    EXPECT_EQ(list[i].mActionType, inActionTypes[i]);
    EXPECT_EQ(list[i].mFaceResult.mFaceDet.mDetRect.x, inActionX[i]);
    EXPECT_EQ(list[i].mCropImage.GetWidth(), 300u);
    EXPECT_EQ(list[i].mCropImage.GetHeight(), 300u);
    EXPECT_EQ(list[i].mFullImage.GetWidth(), 0u);
    EXPECT_EQ(list[i].mCropRect, Rect());
  }

  // Fanpai entries of actions 50, 1, 3, 3: the first blink moves to the front.
  ASSERT_EQ(manager.GetFanpaiClsImageList(&list), 0);
  ASSERT_EQ(list.size(), 4u);
  const int fanpaiTypes[] = {3, 1, 50, 3};
  // mIndex is set while the list is built, before the move, so the swap of entries 0 and 2 carries
  // it along: 1, 2, 3, 4 becomes 3, 2, 1, 4. It is therefore not the position in the returned
  // list.
  const int fanpaiIndex[] = {3, 2, 1, 4};
  const int fanpaiX[] = {8, 6, 2, 12};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].mActionType, fanpaiTypes[i]);
    EXPECT_EQ(list[i].mIndex, fanpaiIndex[i]);
    EXPECT_EQ(list[i].mFaceResult.mFaceDet.mDetRect.x, fanpaiX[i]);
    EXPECT_EQ(list[i].mCropImage.GetWidth(), 500u);
    // The full picture has the camera's 64 x 48 and not the preview's 32 x 24: the frame is
    // converted again from its raw bytes.
    EXPECT_EQ(list[i].mFullImage.GetWidth(), 64u);
    EXPECT_EQ(list[i].mFullImage.GetHeight(), 48u);
  }
}

// One person's face never reaches the next session's pictures.
TEST_F(SessionTest, RestartDropsTheKeptFrames) {
  ASSERT_EQ(manager.Init(Config("[3, 1]", 2, 1, 1000)), 0);
  // Kept in both lists, so that the restart has something to drop in each of them.
  Frame(Kept(true, true, Rect(4, 4, 10, 10)));
  std::vector<ImageInfo> list;
  ASSERT_EQ(manager.GetInActionImageList(&list), 0);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(manager.RestartSession(), 0);
  ASSERT_EQ(manager.GetInActionImageList(&list), 0);
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(manager.GetFanpaiClsImageList(&list), 0);
  EXPECT_TRUE(list.empty());
}

// A later frame of another size is kept whole; rebuilding it with the first
// frame's configuration fails, and the list ends there with that status.
TEST_F(SessionTest, ListStopsAtAFrameThatCannotBeRebuilt) {
  ASSERT_EQ(manager.Init(Config("[3, 1]", 2, 1, 1000)), 0);
  Frame(Kept(true, false, Rect(4, 4, 10, 10), kPass));
  const tavri::test::PositionCodedNv21Frame small(32, 24);
  const ImageForVerifyConf smallConf{32, 24, 32, 24, 1.0f, 0.0f, 0, 0, false};
  verifier.Script(Kept(true, false, Rect(4, 4, 10, 10)));
  // This frame converts well with its own configuration, so it is accepted and kept. The trouble
  // comes later, when its 32 x 24 bytes are rebuilt with the stored 64 x 48 configuration.
  manager.AppendFrame(reinterpret_cast<const char*>(small.Data()), small.Length(), smallConf);
  std::vector<ImageInfo> list;
  EXPECT_EQ(manager.GetInActionImageList(&list), -101);
  // The entry built before the failure stays in the output, so a non-zero status does not mean an
  // empty list.
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(SessionTest, MappingFailureEndsTheList) {
  ASSERT_EQ(manager.Init(Config("[3, 1]", 2, 1, 1000)), 0);
  ScriptedFrame f = Kept(false, true, Rect(4, 4, 10, 10));
  // With alignment on, the mapping derives a face box from the landmarks, and that fails with
  // -3403 when there are none.
  f.face.mFaceAlign.mEnabled = true;  // but no landmarks: no face box from them
  Frame(f);
  std::vector<ImageInfo> list;
  EXPECT_EQ(manager.GetFanpaiClsImageList(&list), -3403);
  EXPECT_TRUE(list.empty());
  ScriptedFrame g = Kept(false, true, Rect(0, 0, 0, 0), kPass);
  // Belongs to the same action as the frame before, so it replaces that entry. Otherwise the list
  // would still stop at -3403 and not reach the empty box, which the crop refuses with -10000.
  Frame(g);
  EXPECT_EQ(manager.GetFanpaiClsImageList(&list), -10000);
}

TEST_F(SessionTest, ModeTwoWaitsForEveryActionStart) {
  manager.SetMode(2);
  ASSERT_EQ(manager.Init(Config("[3, 1]", 2, 1, 1000)), 0);
  manager.SetMode(1);  // ignored once a session has begun
  // The first action takes frames without StartAction; the waiting begins with the second one.
  LivenessSessionState s = Frame(Result(kPass));
  ASSERT_EQ(Types(s), (std::vector<int>{3, 1}));
  EXPECT_TRUE(s.isActionChanged);
  const size_t appended = Calls("AppendFrame");
  now += 5.0;  // waiting time does not count
  // While waiting, a frame is accepted with status 0 but not shown to the verifier. It still
  // clears the change flag, as any later frame does.
  s = Frame(Result(kPass));
  EXPECT_EQ(s.rtn, 0);
  EXPECT_FALSE(s.isActionChanged);
  EXPECT_EQ(s.remainTimeoutMilliSecond, 1000);
  EXPECT_EQ(Calls("AppendFrame"), appended);
  EXPECT_EQ(Codes(manager.UpdateSession()), (std::vector<int>{kPass, 0}));
  // Five seconds have passed since the second action was drawn, well over its 1000 ms. Had they
  // counted, the next frame would give 1003 and not a pass.
  manager.StartAction();
  s = Frame(Result(kPass));
  EXPECT_EQ(s.sessionState, 2);
  EXPECT_EQ(Codes(s), (std::vector<int>{kPass, kPass}));
}

TEST_F(SessionTest, UnknownModesAreContinuous) {
  manager.SetMode(7);
  ASSERT_EQ(manager.Init(Config("[3, 1]", 2, 1, 1000)), 0);
  Frame(Result(kPass));
  EXPECT_EQ(Calls("AppendFrame"), 1u);
  // The second action receives its frame without StartAction, which is what tells continuous mode
  // from mode 2.
  Frame(Running());
  EXPECT_EQ(Calls("AppendFrame"), 2u);
}

// A face at (150, 60) of 100 x 120 with eye and mouth corners.
FaceResult FaceWithCorners() {
  FaceResult face = FaceAt(Rect(150, 60, 100, 120));
  face.mFaceAlign.mEnabled = true;
  FacialLandmarks& l = face.mFaceAlign.mLandmarks;
  // These six corners are enough for GetFaceRect to succeed. There is no chin, so tests that
  // follow the chin add it.
  l.SetPoint("left_eye_left", {200, 100});
  l.SetPoint("left_eye_right", {220, 100});
  l.SetPoint("right_eye_left", {240, 100});
  l.SetPoint("right_eye_right", {260, 100});
  l.SetPoint("mouth_left", {215, 150});
  l.SetPoint("mouth_right", {245, 150});
  return face;
}

TEST(MapFaceResultToOriginalTest, SinglePrecisionOffsetsThenScales) {
  FaceResult in = FaceWithCorners();
  FaceResult out;
  // W 640, H 480, target 320 x 240, margin 100, percent 0.8, offset 0.1:
  // offsetX = round(640 * (1 - 0.8f) * 0.5f) = 64, offsetY = round(480 * 0.1f) = 48,
  // scaleX = 640 * 0.8f / 320 = 1.6f, scaleY = 480 * (1 - 0.1f) / 240 = 1.8f.
  ASSERT_EQ(MapFaceResultToOriginal(in, 640, 480, 320, 240, 100, &out, 0.8f, 0.1f), 0);
  Point2Df p;
  // The margin comes off before the offset is added: 200 - 100 + 64 = 164 and 100 + 48 = 148. Both
  // are then scaled.
  ASSERT_EQ(out.mFaceAlign.mLandmarks.GetPoint("left_eye_left", &p), 0);
  EXPECT_EQ(p.x, 164.0 * double(1.6f));  // 262.40000391..., not 262.4
  EXPECT_EQ(p.y, 148.0 * double(1.8f));  // 266.39999294..., not 266.4
  EXPECT_NE(p.x, 262.4);
  // Box: x 150 - 100 + 64 = 114 -> floor(114 * 1.6f + 0.5) = 182, width 160;
  // y 60 + 48 = 108 -> floor(108 * 1.8f + 0.5) = 194, height (unsigned)(216.49...) = 216.
  EXPECT_EQ(out.mFaceDet.mDetRect, Rect(182, 194, 160, 216));
  Rect expected;
  // The landmarks' face box must be computed anew from the mapped points; a copy of the input's
  // box would still be in the converted frame's grid.
  ASSERT_EQ(out.mFaceAlign.mLandmarks.GetFaceRect(&expected, 0), 0);
  EXPECT_EQ(out.mFaceAlign.mLandmarks.mFaceRect, expected);
  EXPECT_NE(out.mFaceAlign.mLandmarks.mFaceRect, in.mFaceAlign.mLandmarks.mFaceRect);

  // Without cropping or margin, a pure scale.
  ASSERT_EQ(MapFaceResultToOriginal(in, 640, 480, 320, 160, 0, &out, 1.0f, 0.0f), 0);
  EXPECT_EQ(out.mFaceDet.mDetRect, Rect(300, 180, 200, 360));
  ASSERT_EQ(out.mFaceAlign.mLandmarks.GetPoint("mouth_right", &p), 0);
  EXPECT_EQ(p.x, 490.0);
  EXPECT_EQ(p.y, 450.0);

  // Disabled parts are copied as they are; bad target sizes are refused.
  FaceResult plain = FaceAt(Rect(1, 2, 3, 4));
  plain.mFaceDet.mEnabled = false;
  ASSERT_EQ(MapFaceResultToOriginal(plain, 640, 480, 320, 240, 100, &out, 0.8f, 0.1f), 0);
  EXPECT_EQ(out.mFaceDet.mDetRect, Rect(1, 2, 3, 4));
  EXPECT_EQ(MapFaceResultToOriginal(in, 640, 480, 0, 240, 0, &out, 1.0f, 0.0f), -10031);
  EXPECT_EQ(MapFaceResultToOriginal(in, 640, 480, 320, -1, 0, &out, 1.0f, 0.0f), -10031);
  FaceResult noMouth = in;
  noMouth.mFaceAlign.mLandmarks.RemovePoint("mouth_left");
  EXPECT_EQ(MapFaceResultToOriginal(noMouth, 640, 480, 320, 240, 0, &out, 1.0f, 0.0f), -3403);
}

// The mapping refuses what the conversion refuses, and counts a percent above
// 1 as 1, so the mapped face matches the converted picture and stays finite.
TEST(MapFaceResultToOriginalTest, RefusesUnusableGeometryAndCountsPercentAboveOneAsOne) {
  FaceResult in = FaceWithCorners();
  in.mFaceAlign.mLandmarks.SetPoint("chin", {230, 170});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    int w, h, targetWidth, targetHeight, margin;
    float percent, offset;
  };
  const Case refused[] = {
      {"frame side past the limit", 8193, 480, 320, 240, 0, 1.0f, 0.0f},
      {"frame pixels past the limit", 4096, 4097, 320, 240, 0, 1.0f, 0.0f},
      {"frame width 0", 0, 480, 320, 240, 0, 1.0f, 0.0f},
      {"target width of int's largest value", 640, 480, INT_MAX, 240, 0, 1.0f, 0.0f},
      {"picture 20000 x 20000", 640, 480, 20000, 20000, 0, 1.0f, 0.0f},
      {"picture width past the limit by its margins", 640, 480, 8000, 240, 97, 1.0f, 0.0f},
      {"negative margin", 640, 480, 320, 240, -1, 1.0f, 0.0f},
      {"percent 0", 640, 480, 320, 240, 0, 0.0f, 0.0f},
      {"percent NaN", 640, 480, 320, 240, 0, nan, 0.0f},
      {"percent infinite", 640, 480, 320, 240, 0, inf, 0.0f},
      {"offset 3.4e37", 640, 480, 320, 240, 0, 1.0f, 3.4e37f},
      {"offset just below -1", 640, 480, 320, 240, 0, 1.0f, std::nextafter(-1.0f, -2.0f)},
      {"offset NaN", 640, 480, 320, 240, 0, 1.0f, nan},
      {"offset minus infinity", 640, 480, 320, 240, 0, 1.0f, -inf},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // Filled beforehand, so that a refusal which had already written part of its result would be
    // noticed.
    FaceResult out = FaceAt(Rect(1, 2, 3, 4));
    EXPECT_EQ(MapFaceResultToOriginal(in, c.w, c.h, c.targetWidth, c.targetHeight, c.margin, &out,
                                      c.percent, c.offset),
              -10031);
    EXPECT_EQ(out.mFaceDet.mDetRect, Rect(1, 2, 3, 4));  // untouched
  }

  FaceResult one, above;
  ASSERT_EQ(MapFaceResultToOriginal(in, 640, 480, 320, 240, 10, &one, 1.0f, 0.25f), 0);
  // Without the cap, 640 * 3.4e38 would overflow single precision to infinity, and 1e30 would give
  // finite but useless coordinates.
  for (float percent : {1.5f, 1e30f, 3.4e38f}) {
    SCOPED_TRACE(percent);
    ASSERT_EQ(MapFaceResultToOriginal(in, 640, 480, 320, 240, 10, &above, percent, 0.25f), 0);
    EXPECT_EQ(above.mFaceDet.mDetRect, one.mFaceDet.mDetRect);
    Point2Df a, b;
    ASSERT_EQ(above.mFaceAlign.mLandmarks.GetPoint("chin", &a), 0);
    ASSERT_EQ(one.mFaceAlign.mLandmarks.GetPoint("chin", &b), 0);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
  }
  // The ends of the offset's range map to finite points.
  for (float offset : {-1.0f, 1.0f}) {
    ASSERT_EQ(MapFaceResultToOriginal(in, 640, 480, 320, 240, 0, &above, 0.5f, offset), 0);
    Point2Df p;
    ASSERT_EQ(above.mFaceAlign.mLandmarks.GetPoint("chin", &p), 0);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << offset;
  }
}

// A face box larger than the largest frame would make its crop allocate
// without bound: both crops refuse it before allocating.
TEST(CropFaceTest, RefusesFaceBoxesBeyondTheFrameLimits) {
  const ImageBaseCImg<unsigned char> image(64, 48, 3);
  // Covers each side alone, then an area of 4097 * 4096 whose sides would pass, then the largest
  // unsigned values. The product of the latter wraps to 1 in 32 bits, so the area has to be
  // computed in a wider type.
  const Rect boxes[] = {Rect(0, 0, 8193, 10), Rect(0, 0, 10, 8193), Rect(-10, -10, 4097, 4096),
                        Rect(0, 0, UINT_MAX, UINT_MAX)};
  for (const Rect& box : boxes) {
    SCOPED_TRACE(box.width);
    ImageBaseCImg<unsigned char> crop(2, 2, 3);
    Rect cropRect(1, 1, 1, 1);
    EXPECT_EQ(CropFaceForInAction(image, FaceAt(box), &crop), -10031);
    EXPECT_EQ(CropFaceForFanpai(image, FaceAt(box), &crop, &cropRect), -10031);
    EXPECT_EQ(crop.GetWidth(), 2u);
    EXPECT_EQ(cropRect, Rect(1, 1, 1, 1));
  }
  // A box as large as the largest frame is still cut.
  ImageBaseCImg<unsigned char> crop;
  // The limit applies to the face box itself, not to the widened one, which here is about 4096 *
  // 300 / 227 = 5413 pixels a side.
  EXPECT_EQ(CropFaceForInAction(image, FaceAt(Rect(0, 0, 4096, 4096)), &crop), 0);
  EXPECT_EQ(crop.GetWidth(), 300u);
}

// The values run from 1 to 250 and never reach 0, so a 0 in a crop means a pixel from outside the
// image.
ImageBaseCImg<unsigned char> Ramp(unsigned w, unsigned h) {
  ImageBaseCImg<unsigned char> image(w, h, 1);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) image.SetPixel(x, y, 0, (unsigned char)(1 + (x + 3 * y) % 250));
  return image;
}

TEST(CropFaceTest, FanpaiCropInsideAndAtACorner) {
  EXPECT_EQ(500.0 / 227.0, 2.202643171806167);
  const ImageBaseCImg<unsigned char> image = Ramp(1000, 800);
  ImageBaseCImg<unsigned char> crop;
  Rect cropRect;
  // Inside: the box widens to (340, 240, 220, 220); each side reaches
  // trunc(60 * 2.27) = 136 beyond the face.
  ASSERT_EQ(CropFaceForFanpai(image, FaceAt(Rect(400, 300, 100, 100)), &crop, &cropRect), 0);
  // The extent is 499, not 500, because both margins are truncated: 136 + 227 + 136 = 499.
  EXPECT_EQ(cropRect, Rect(0, 0, 499, 499));
  EXPECT_EQ(crop.GetWidth(), 500u);
  EXPECT_EQ(crop.GetHeight(), 500u);
  EXPECT_EQ(crop.GetPixel(0, 0, 0), image.GetPixel(340, 240, 0));
  // At the top-left corner the box (-50, -40, 220, 220) is cut to
  // (0, 0, 170, 180): L = trunc(10 * 2.27) = 22, T = trunc(20 * 2.27) = 45.
  ASSERT_EQ(CropFaceForFanpai(image, FaceAt(Rect(10, 20, 100, 100)), &crop, &cropRect), 0);
  // The origin is 136 - 22 = 114 and 136 - 45 = 91. The far sides are not cut, so the width is 22
  // + 227 + 136 = 385 and the height 45 + 227 + 136 = 408.
  EXPECT_EQ(cropRect, Rect(114, 91, 385, 408));
  EXPECT_EQ(crop.GetPixel(0, 0, 0), 0);        // outside the image
  // The picture itself still covers the uncut box, with zeros where the image ends. Its last
  // column is -50 + 219 = 169 and its last row -40 + 219 = 179.
  EXPECT_EQ(crop.GetPixel(499, 499, 0), image.GetPixel(169, 179, 0));
  // An empty face box has no scale.
  EXPECT_EQ(CropFaceForFanpai(image, FaceAt(Rect(10, 20, 0, 100)), &crop, &cropRect), -10000);
  EXPECT_EQ(CropFaceForFanpai(image, FaceAt(Rect(10, 20, 100, 0)), &crop, &cropRect), -10000);
}

TEST(CropFaceTest, InActionCropWidensByThreeHundredOver227) {
  const ImageBaseCImg<unsigned char> image = Ramp(400, 300);
  ImageBaseCImg<unsigned char> crop;
  // 227 x 227 widens to 300 x 300 about the same centre: (13, 3) inside,
  // (-37, -37) at the corner; a crop of the same size needs no resampling.
  ASSERT_EQ(CropFaceForInAction(image, FaceAt(Rect(50, 40, 227, 227)), &crop), 0);
  ASSERT_EQ(crop.GetWidth(), 300u);
  ASSERT_EQ(crop.GetHeight(), 300u);
  EXPECT_EQ(crop.GetPixel(0, 0, 0), image.GetPixel(13, 3, 0));
  EXPECT_EQ(crop.GetPixel(299, 299, 0), image.GetPixel(312, 302, 0));
  // Widening by 73 puts the corner at -36.5, which rounds down to -37. Truncating towards zero
  // would give -36 and shift the picture by one pixel.
  ASSERT_EQ(CropFaceForInAction(image, FaceAt(Rect(0, 0, 227, 227)), &crop), 0);
  EXPECT_EQ(crop.GetPixel(36, 36, 0), 0);  // outside the image
  EXPECT_EQ(crop.GetPixel(37, 37, 0), image.GetPixel(0, 0, 0));
  EXPECT_EQ(crop.GetPixel(299, 299, 0), image.GetPixel(262, 262, 0));
  // A smaller face is scaled up to the same 300 x 300.
  ASSERT_EQ(CropFaceForInAction(image, FaceAt(Rect(100, 100, 50, 50)), &crop), 0);
  EXPECT_EQ(crop.GetWidth(), 300u);
  EXPECT_EQ(crop.GetHeight(), 300u);
}

TEST(FacePointsTest, EyeMouthAndChinPoints) {
  FaceResult face;
  FacialLandmarks& l = face.mFaceAlign.mLandmarks;
  l.SetPoint("left_eye_left", {10, 20});
  l.SetPoint("left_eye_right", {20, 22});
  l.SetPoint("right_eye_left", {40, 20});
  l.SetPoint("right_eye_right", {50, 24});
  l.SetPoint("mouth_left", {20, 60});
  l.SetPoint("mouth_right", {40, 64});
  l.SetPoint("chin", {30, 90});
  std::vector<Point2Df> eyes;
  ASSERT_EQ(GetEyeCenters(face, &eyes), 0);
  ASSERT_EQ(eyes.size(), 2u);
  EXPECT_EQ(eyes[0].x, 15.0);
  EXPECT_EQ(eyes[0].y, 21.0);
  EXPECT_EQ(eyes[1].x, 45.0);
  EXPECT_EQ(eyes[1].y, 22.0);
  Point2Df p;
  ASSERT_EQ(GetMouthCenter(face, &p), 0);
  EXPECT_EQ(p.x, 30.0);
  EXPECT_EQ(p.y, 62.0);
  ASSERT_EQ(GetChinPoint(face, &p), 0);
  EXPECT_EQ(p.y, 90.0);
  // An absent landmark counts as (0, 0); the last lookup's status is returned.
  l.RemovePoint("mouth_right");
  // The missing right corner is the last lookup, so its failure is returned. The point is still
  // written, as the midpoint with (0, 0): (20 + 0) / 2 = 10 and (60 + 0) / 2 = 30.
  EXPECT_EQ(GetMouthCenter(face, &p), -3403);
  EXPECT_EQ(p.x, 10.0);
  EXPECT_EQ(p.y, 30.0);
  l.RemovePoint("left_eye_left");
  // The missing corner is not the last one looked up, so the status is 0 although the left centre
  // is off: (0 + 20) / 2 = 10. A status of 0 does not prove that all four corners were there.
  EXPECT_EQ(GetEyeCenters(face, &eyes), 0);
  EXPECT_EQ(eyes[0].x, 10.0);
}

TEST(CopyErrorCodesTest, AscendingOrASingleZero) {
  // Starts with an old value, to show that the output is replaced and not appended to.
  std::vector<ErrorCodeOfInAction::ErrorCode> out{ErrorCodeOfInAction::kTooDark};
  CopyErrorCodes({}, &out);
  EXPECT_EQ(out, (std::vector<ErrorCodeOfInAction::ErrorCode>{ErrorCodeOfInAction::kNone}));
  CopyErrorCodes({ErrorCodeOfInAction::kPitchTooHigh, ErrorCodeOfInAction::kFaceTooLarge}, &out);
  EXPECT_EQ(out, (std::vector<ErrorCodeOfInAction::ErrorCode>{ErrorCodeOfInAction::kFaceTooLarge,
                                                              ErrorCodeOfInAction::kPitchTooHigh}));
}

TEST(MoveFirstEyeBlinkFrameToFrontTest, SwapsOnlyTheFirstBlinkFromPositionOne) {
  struct Case {
    std::vector<int> types;
    std::vector<int> order;  // original positions after the move
  };
  // The second case begins with a blink already, but the search starts at position 1, so the later
  // blink still changes places with it. Lists without a blink from there on, or with fewer than
  // two entries, stay as they are.
  const Case cases[] = {
      {{50, 1, 3, 3}, {2, 1, 0, 3}},
      {{3, 1, 3}, {2, 1, 0}},
      {{1, 53}, {0, 1}},
      {{3}, {0}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<ImageInfo> list(c.types.size());
    for (size_t i = 0; i < list.size(); ++i) {
      list[i].mActionType = c.types[i];
      // Uses mIndex as a tag for the original position, which the swap carries along.
      list[i].mIndex = int(i);
    }
    MoveFirstEyeBlinkFrameToFront(&list);
    std::vector<int> order;
    for (const ImageInfo& info : list) order.push_back(info.mIndex);
    EXPECT_EQ(order, c.order);
  }
}

// Every position of the candidates decoding pixel (r, g, b) of frame: the
// grey value of a crop pixel is not known, so each luma value is tried.
std::vector<Point2Di> DecodeColour(const tavri::test::PositionCodedNv21Frame& frame, int r, int g,
                                   int b) {
  // Different luma values may decode to different positions, so this returns all candidates and
  // leaves the choice to the caller.
  std::vector<Point2Di> found;
  for (int y = 0; y < 256; ++y) {
    Point2Di p;
    if (frame.Decode(r, g, b, y, &p)) found.push_back(p);
  }
  return found;
}

int Distance(const Point2Di& a, const Point2Di& b) {
  // The larger of the two axis distances, so a limit of 3 means a square of 3 pixels in each
  // direction.
  return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// The crops are cut from the re-converted full frame around the face mapped
// back from the preview: their centre shows the camera pixel under the
// face's centre in the preview.
TEST(KeptFrameGeometryTest, CropCentresShowTheCameraPixelUnderTheFace) {
  const tavri::test::PositionCodedNv21Frame camera(320, 240);
  // The whole test rests on reading a position back from a colour, so it stops here if the frame's
  // colours do not allow that.
  ASSERT_TRUE(camera.IsDecodable());
  for (int rotation : {0, 90, 180, 270}) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(::testing::Message() << rotation << (flip ? " flipped" : ""));
      const bool quarter = rotation % 180 != 0;
      // The size after turning: quarter turns swap width and height, and both the target size and
      // the expected full picture follow the turned frame.
      const int w = quarter ? 240 : 320, h = quarter ? 320 : 240;
      const int margin = 8;
      const ImageForVerifyConf conf{320, 240, w / 2, h / 2, 1.0f, 0.0f, rotation, margin, flip};
      ImageBaseCImg<unsigned char> preview, previewGray;
      ASSERT_EQ(ConvertFrame(reinterpret_cast<const char*>(camera.Data()), camera.Length(), conf,
                             &preview, &previewGray),
                0);
      // Placed slightly off the centre on purpose. For w = 320 the face's centre is at preview
      // column 90; less the margin of 8 and doubled, that is 164 of 320. A flip applied wrongly
      // would land near 156, well outside the allowed distance of 3.
      const Rect face(margin + w / 4 - 13, h / 5, 30, 36);
      Point2Di underFace;
      const unsigned cx = unsigned(face.x + 15), cy = unsigned(face.y + 18);
      // The preview comes with its grey image, so the luma is known here and the position is read
      // back directly, unlike for the crops below.
      ASSERT_TRUE(camera.Decode(preview.GetPixel(cx, cy, 0), preview.GetPixel(cx, cy, 1),
                                preview.GetPixel(cx, cy, 2), previewGray.GetPixel(cx, cy, 0),
                                &underFace));

      tavri::test::ScriptedSession session;
      LivenessSessionManagerImpl& manager = session.manager;
      ASSERT_EQ(manager.Init(tavri::test::ScriptedSession::Config("[3]", 1, 0, 1000)), 0);
      session.Frame(Kept(true, true, face), camera.Data(), camera.Length(), conf);

      std::vector<ImageInfo> inAction, fanpai;
      ASSERT_EQ(manager.GetInActionImageList(&inAction), 0);
      ASSERT_EQ(manager.GetFanpaiClsImageList(&fanpai), 0);
      ASSERT_EQ(inAction.size(), 1u);
      ASSERT_EQ(fanpai.size(), 1u);
      // The rebuilt full frame is w wide and not w + 16: the margin exists in the preview alone,
      // which is why the mapping has to take it off.
      EXPECT_EQ(fanpai[0].mFullImage.GetWidth(), unsigned(w));
      EXPECT_EQ(fanpai[0].mFullImage.GetHeight(), unsigned(h));
      for (const ImageInfo* info : {&inAction[0], &fanpai[0]}) {
        const ImageBaseCImg<unsigned char>& crop = info->mCropImage;
        // Widening keeps the face's centre, so the middle of either crop shows the same spot
        // whatever its size.
        const unsigned c = crop.GetWidth() / 2;
        const std::vector<Point2Di> shown =
            DecodeColour(camera, crop.GetPixel(c, c, 0), crop.GetPixel(c, c, 1), crop.GetPixel(c, c, 2));
        ASSERT_FALSE(shown.empty());
        int best = INT_MAX;
        // Takes the candidate nearest to the expected pixel, since the true luma is among the
        // values tried but cannot be told from the others.
        for (const Point2Di& p : shown) best = std::min(best, Distance(p, underFace));
        // Preview pixels are two camera pixels wide; rounding adds one.
        EXPECT_LE(best, 3) << "crop of side " << crop.GetWidth();
      }
    }
  }
}

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
