/*
 * Runs the wrapper end to end on a temporary storage directory, with a scripted verifier in place
 * of the model-driven one and a real session manager that can be told to crash. The fixture's
 * factories hand both objects to the wrapper during Init and keep a pointer to them, so a test
 * scripts the next frame's answers, sends the frame through the public interface and then checks
 * the returned JSON, the verifier's recorded calls, the files on disk or the log. Init must
 * therefore succeed before a frame can be scripted. Crash tests raise real faults inside guarded
 * calls and then check that the session still works. The default verifier factory is tested apart,
 * on configuration files alone.
 */
#include "face/module/facial_action/action_detector2/mobile_end/liveness_session_manager_android_wrapper.h"

#include <climits>
#include <filesystem>
#include <limits>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "common/config/json_config_helper.h"
#include "common/utility/file_utility.h"
#include "common/utility/time_utility.h"
#include "testsupport/scripted_facial_action_verifier.h"
#include "testsupport/verification_package_decoder.h"
#include "testsupport/json_text.h"
#include "testsupport/fault_trigger.h"
#include "testsupport/log_capture.h"
#include "testsupport/nv21_frame.h"
#include "testsupport/strict_json.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

namespace fs = std::filesystem;
using test::ScriptedFacialActionVerifier;
using test::ScriptedFrame;

// A jump out of a crash skips destructors: what the skipped frames held
// stays allocated, by design.
struct SkippedDestructorLeaksAllowed {
#if defined(__SANITIZE_ADDRESS__)
  // Leak checking is off from construction to destruction, so the object has to stay in scope for
  // the whole test. Without AddressSanitizer the struct is empty, which is why its variables are
  // marked maybe_unused.
  SkippedDestructorLeaksAllowed() { __lsan_disable(); }
  ~SkippedDestructorLeaksAllowed() { __lsan_enable(); }
#endif
};

// A scripted verifier that can be told to crash in a frame or an action switch.
class CrashingVerifier : public ScriptedFacialActionVerifier {
 public:
  // The manager double below uses the same values, so one list of crash kinds drives both.
  enum Crash { kNone, kProtectedRead, kStackOverflow };
  // Crashes whenever a crash kind is set, whatever crashOnAction says, and does so before the
  // scripted verifier records or consumes anything.
  int AppendFrame(const ImageBaseCImg<unsigned char>& colour,
                  const ImageBaseCImg<unsigned char>& gray) override {
    CrashNow();
    return ScriptedFacialActionVerifier::AppendFrame(colour, gray);
  }
  // Needs crashOnAction as well as a crash kind. This lets a test crash a frame while action
  // switches still work, or turn the flag on to crash RestartSession.
  int SetCurrentAction(const int* type) override {
    if (crashOnAction) CrashNow();
    return ScriptedFacialActionVerifier::SetCurrentAction(type);
  }
  int SetFaceLocation(int targetWidth, int targetHeight, float x, float y, float w,
                      float h) override {
    // The two integer sizes are stored as floats so that one row holds the whole call; sizes such
    // as 24 and 32 are exact in a float.
    faceLocations.push_back({float(targetWidth), float(targetHeight), x, y, w, h});
    return ScriptedFacialActionVerifier::SetFaceLocation(targetWidth, targetHeight, x, y, w, h);
  }
  // Returns normally for kNone, and the caller then goes on to its usual answer. With another kind
  // set, control leaves through the crash and the rest of the caller does not run.
  void CrashNow() {
    if (crash == kProtectedRead) test::ReadUnreadablePage();
    if (crash == kStackOverflow) test::OverflowStack();
  }
  Crash crash = kNone;
  bool crashOnAction = false;
  // One row per call: target width, target height, x, y, w, h.
  std::vector<std::vector<float>> faceLocations;
};

// The real manager, whose picture lists can be told to crash.
class CrashingManager : public LivenessSessionManagerImpl {
 public:
  using LivenessSessionManagerImpl::LivenessSessionManagerImpl;
  // Crashes before the real manager is entered, so its picture lists are untouched and can be read
  // again once crash is back to kNone. The two list methods below follow the same pattern.
  int GetImage(int index, ImageBaseCImg<unsigned char>* image, FaceResult* face) override {
    CrashNow();
    return LivenessSessionManagerImpl::GetImage(index, image, face);
  }
  int GetInActionImageList(std::vector<ImageInfo>* out) override {
    CrashNow();
    return LivenessSessionManagerImpl::GetInActionImageList(out);
  }
  int GetFanpaiClsImageList(std::vector<ImageInfo>* out) override {
    CrashNow();
    return LivenessSessionManagerImpl::GetFanpaiClsImageList(out);
  }
  void CrashNow() {
    if (crash == CrashingVerifier::kProtectedRead) test::ReadUnreadablePage();
    if (crash == CrashingVerifier::kStackOverflow) test::OverflowStack();
  }
  CrashingVerifier::Crash crash = CrashingVerifier::kNone;
};

// Builds a face whose points are in the 24 x 32 target picture. The eye and mouth positions
// reported later are midpoints of these pairs: the left eye is ((4 + 6) / 2, 4) = (5, 4), the
// right eye (15, 4) and the mouth (10, 12), while the chin (10, 20) is used directly. The box is a
// parameter because it does not influence these positions.
FaceResult FaceWithLandmarks(const Rect& box) {
  FaceResult face;
  face.mFaceDet.mEnabled = true;
  face.mFaceDet.mDetRect = box;
  face.mFaceAlign.mEnabled = true;
  FacialLandmarks& l = face.mFaceAlign.mLandmarks;
  l.SetPoint("left_eye_left", {4, 4});
  l.SetPoint("left_eye_right", {6, 4});
  l.SetPoint("right_eye_left", {14, 4});
  l.SetPoint("right_eye_right", {16, 4});
  l.SetPoint("mouth_left", {8, 12});
  l.SetPoint("mouth_right", {12, 12});
  l.SetPoint("chin", {10, 20});
  return face;
}

class WrapperTest : public ::testing::Test {
 protected:
  // Both lambdas capture this but run during Init, not here, so they may use members freely. The
  // members they write are declared before the wrapper, so they are constructed earlier and
  // destroyed later than it.
  WrapperTest()
      : wrapper([this](const Json::Value& config, std::shared_ptr<IFacialActionVerifier>* out) {
          // Recorded before the status is looked at, so refused calls count too; the failure tests
          // rely on that to tell whether Init got as far as the factory.
          factoryConfigs.push_back(config);
          if (factoryStatus != 0) return factoryStatus;
          // Replaces the fixture's pointer on each call that is not refused. If Init fails after
          // this point, the fixture's verifier is no longer the one the wrapper is using.
          verifier = std::make_shared<CrashingVerifier>();
          verifier->crash = factoryCrash ? CrashingVerifier::kProtectedRead : CrashingVerifier::kNone;
          // Faults before *out is set, so the wrapper does not receive this verifier although the
          // fixture already points to it.
          if (factoryCrash) verifier->CrashNow();
          *out = verifier;
          return 0;
        },
        [this](IFacialActionVerifier* v, IActionGenerator* g, ISessionValidator* s) {
          // The fixture and the wrapper share this manager, which lets a test switch its crash on
          // in the middle of a session.
          manager = std::make_shared<CrashingManager>(v, g, s);
          return manager;
        }) {}

  // The initialisation JSON over the storage directory, with extra members.
  std::string Config(const std::string& actions = "[3, 1]", const std::string& extra = "") const {
    // The extra text is pasted directly after the last member and before the closing brace, so it
    // has to begin with a comma. The default actions give a session of two actions, 3 and then 1.
    return R"({"sdcard_path": ")" + storage.Path() +
           R"(", "facial_action_verifier": {"model_path": "/models"},)"
           R"( "action_generator": {"action_list": )" + actions +
           R"(}, "session_validator": {"min_pass": 2, "max_fail": 1, "timeout_ms": 100000})" + extra +
           "}";
  }
  Json::Value Frame(const ScriptedFrame& answers, bool save = false, int index = 0,
                    int64_t timestamp = 0) {
    // Scripts the fixture's current verifier and then sends the same NV21 picture each time, so
    // what changes between frames is the script, the index, the timestamp and the save flag.
    // Calling this before a successful Init would dereference a null verifier.
    verifier->Script(answers);
    return test::ParseJson(wrapper.AppendFrame(reinterpret_cast<const char*>(frame.Data()),
                                               frame.Length(), conf, index, timestamp, 0, save));
  }
  // Ends in a slash because tests append relative names to it directly. The files lie one level
  // further down, in a directory of the wrapper's own.
  std::string Dump() const { return storage.Path() + "/appdata/verifier/"; }
  // The package of the first two in-action pictures and the first fanpai one,
  // decoded; false (with the reason in the test's output) when it does not decode.
  bool DecodedTwoAndOne(test::DecodedPackage* decoded) {
    // Needs a session that has kept at least two in-action pictures and one fanpai picture, since
    // a list naming more entries than there are pictures gives an empty package.
    const std::string package = wrapper.GetVerificationPackage(
        "session", "info", R"({"jpeg_list": ["a", "b"]})", R"({"jpeg_list": ["c"]})", 5);
    std::string error;
    const bool ok = test::DecodeVerificationPackage(package, LivenessPackageSettings(), decoded, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  // Every regular file below dir, relative to it.
  std::set<std::string> Files(const std::string& dir) const {
    // The set sorts the paths, and tests that index into the result depend on that order. A
    // directory that does not exist counts as empty, so the helper can be used before anything has
    // been written.
    std::set<std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file()) files.insert(fs::relative(e.path(), dir).string());
    }
    return files;
  }

  test::TempDir storage;
  std::vector<Json::Value> factoryConfigs;
  // Returned by the factory as it is when non-zero, in which case no verifier is made.
  int factoryStatus = 0;
  bool factoryCrash = false;
  std::shared_ptr<CrashingVerifier> verifier;
  std::shared_ptr<CrashingManager> manager;
  LivenessSessionManagerAndroidWrapper wrapper;
  test::PositionCodedNv21Frame frame{64, 48};
  // A 64 x 48 source and a 24 x 32 target. Positions are scaled by 2 in both directions and then
  // divided by 48 and 64, the source size after the turn.
  ImageForVerifyConf conf{64, 48, 24, 32, 1.0f, 0.0f, 0, 0, false};
};

// Checks which paths Init fills in before it calls the factory. A path given by the caller is
// passed on, and a missing one becomes a file below the model path. The runtime override is read
// from "action_config_runtime_path" but reaches the factory as "action_runtime_config_path".
TEST_F(WrapperTest, InitCompletesTheVerifierConfigurationForTheFactory) {
  ASSERT_EQ(wrapper.Init(R"({"sdcard_path": ")" + storage.Path() +
                         R"(", "facial_action_verifier": {"model_path": "/m", "action_config_path": "",)"
                         R"( "action_config_runtime_path": "/r.json"},)"
                         R"( "action_generator": {"action_list": [3]},)"
                         R"( "session_validator": {"min_pass": 1, "max_fail": 0, "timeout_ms": 10}})"),
            0);
  ASSERT_EQ(factoryConfigs.size(), 1u);
  // This reference is valid only until the next Init, whose push_back may move the vector's
  // elements, so the first configuration is checked completely before the second Init.
  const Json::Value& c = factoryConfigs[0];
  EXPECT_EQ(c["model_path"].asString(), "/m");
  EXPECT_EQ(c["action_config_path"].asString(), "/m/action_set_config_android.json");
  EXPECT_EQ(c["action_model_config_path"].asString(), "/m/action_set_model_config_android.json");
  EXPECT_EQ(c["action_runtime_config_path"].asString(), "/r.json");
  ASSERT_EQ(wrapper.Init(Config()), 0);
  EXPECT_EQ(factoryConfigs[1]["action_runtime_config_path"].asString(),
            "/models/../temp/action_set_runtime_config_android.json");
  // The configured list is [3, 1], yet Init has set just the first action; the second is set when
  // the session gets there.
  EXPECT_EQ(verifier->actions, (std::vector<int>{3}));
}

// Here -10302 stands for text or a member that is missing or unusable and -10309 for a member of
// the wrong type, while a status from the factory comes back unchanged. The expected number of
// factory calls pins the order of the steps: storage directory and model path are checked before
// the factory, the validator settings after it.
TEST_F(WrapperTest, InitFailuresReturnTheirStatus) {
  struct Case {
    const char* name;
    std::string text;
    int factory;
    int code;
    size_t factoryCalls;
  };
  // An object left open on purpose; each case that uses it adds its members and the closing brace.
  const std::string sd = R"({"sdcard_path": ")" + storage.Path() + R"(", )";
  const Case cases[] = {
      {"not JSON", "{", 0, -10302, 0},
      {"no storage directory", R"({"facial_action_verifier": {"model_path": "/m"}})", 0, -10302, 0},
      {"storage directory not a string", R"({"sdcard_path": {}})", 0, -10309, 0},
      {"no verifier object", sd + R"("action_generator": {"action_list": [3]}})", 0, -10302, 0},
      {"no model path", sd + R"("facial_action_verifier": {}})", 0, -10302, 0},
      {"model path not a string", sd + R"("facial_action_verifier": {"model_path": []}})", 0, -10309, 0},
      {"verifier refused", Config(), -4600, -4600, 1},
      {"no validator settings",
       sd + R"("facial_action_verifier": {"model_path": "/m"}, "action_generator": {"action_list": [3]}})",
       0, -10302, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that the count below belongs to this case alone.
    factoryConfigs.clear();
    factoryStatus = c.factory;
    EXPECT_EQ(wrapper.Init(c.text), c.code);
    EXPECT_EQ(factoryConfigs.size(), c.factoryCalls);
    const Json::Value s = test::ParseJson(wrapper.GetLivenessResult());
    // No case has a successful Init before it, so the wrapper has to keep answering as one without
    // a session.
    EXPECT_EQ(s["rtn"].asInt(), -10007);
    EXPECT_EQ(s["sessionState"].asInt(), 0);
  }
}

// Fails Init at two depths, first when the factory refuses and then after a verifier has been
// made, and checks that both leave the running session and its storage directory in place.
TEST_F(WrapperTest, AFailedInitKeepsTheRunningSessionAndStorage) {
  ASSERT_EQ(wrapper.Init(Config("[3, 1]")), 0);
  // Held separately because the second failing Init makes the factory overwrite the fixture's
  // verifier.
  const std::shared_ptr<CrashingVerifier> first = verifier;
  ASSERT_EQ(Frame(ScriptedFrame())["sessionState"].asInt(), 1);

  test::TempDir other;
  factoryStatus = -77;
  EXPECT_EQ(wrapper.Init(R"({"sdcard_path": ")" + other.Path() +
                         R"(", "facial_action_verifier": {"model_path": "/m"}})"),
            -77);
  // The factory now succeeds, so this Init fails later, on the empty action generator settings,
  // with a new verifier already built.
  factoryStatus = 0;
  EXPECT_EQ(wrapper.Init(R"({"sdcard_path": ")" + other.Path() +
                         R"(", "facial_action_verifier": {"model_path": "/m"}, "action_generator": {}})"),
            -10302);
  // The later verifier was made and dropped; frames still reach the first.
  verifier = first;
  ScriptedFrame pass;
  pass.result = {1000, 0.0};
  const Json::Value s = Frame(pass);
  EXPECT_EQ(s["rtn"].asInt(), 0);
  EXPECT_EQ(s["actionTypes"], test::ParseJson("[3, 1]"));
  // The script went to the first verifier and its last recorded call comes from this frame, which
  // shows that the wrapper still uses it.
  EXPECT_EQ(first->calls.back(), "GetLastAppendedFaceResult");
  EXPECT_EQ(wrapper.SaveBytes("ab", 2, "d", "n.bin"), 0);
  // The file name is looked up below the first storage directory, and the other directory has to
  // stay empty, so the failed Init calls did not move the dump directory.
  EXPECT_TRUE(FileExists(Dump() + *Files(Dump()).begin()));
  EXPECT_TRUE(Files(other.Path()).empty());
}

// Compares the whole text rather than parsed members, so it also pins the order of the keys and
// the absence of the three list members, "actionTypes", "actionResults" and "errorCodeOfInAction",
// when there is nothing to list.
TEST_F(WrapperTest, EverythingBeforeInitAnswersNotInitialised) {
  const std::string text = wrapper.AppendFrame(reinterpret_cast<const char*>(frame.Data()),
                                               frame.Length(), conf, 1, 1000, 0, true);
  EXPECT_EQ(text,
            R"({"chinPosition": {"x": 0.0, "y": 0.0}, "currentActionIndex": 0, )"
            R"("eyePosition": {"leftEye": {"x": 0.0, "y": 0.0}, "rightEye": {"x": 0.0, "y": 0.0}}, )"
            R"("isActionChanged": false, "mouthPosition": {"x": 0.0, "y": 0.0}, )"
            R"("remainTimeoutMilliSecond": 0, "rtn": -10007, "sessionState": 0})");
  EXPECT_EQ(wrapper.GetLivenessResult(), text);
  EXPECT_EQ(wrapper.RestartSession(), -10007);
  EXPECT_EQ(wrapper.SaveFrame(reinterpret_cast<const char*>(frame.Data()), frame.Length(), conf, 1,
                              0, "a", "b"),
            -10007);
  EXPECT_EQ(wrapper.SaveRaw("x", 1, 1, 0, "a", "b", "nv21"), -10007);
  EXPECT_EQ(wrapper.SaveBytes("x", 1, "a", "b"), -10007);
  EXPECT_EQ(wrapper.SaveFanpaiClsFaceResult(0, "a"), -10007);
  EXPECT_EQ(wrapper.GetImageCount(), 0);
  const FacialActionCapturedFrame image = wrapper.GetImage(0);
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.height, 0);
  // The receiver frees the pixels even for an empty record; delete[] on a null pointer does
  // nothing, so no check is needed.
  delete[] image.pPixels;
  EXPECT_TRUE(wrapper.GetInActionImageList().empty());
  EXPECT_TRUE(wrapper.GetFanpaiClsImageList(5).empty());
  EXPECT_EQ(wrapper.GetVerificationPackage("s", "", R"({"jpeg_list": []})", R"({"jpeg_list": []})", 5),
            "");
  EXPECT_TRUE(Files(storage.Path()).empty());
  wrapper.SetFaceLocation(0.1f, 0.2f, 0.3f, 0.4f);  // kept for the frames after Init
}

TEST_F(WrapperTest, TheActionListWinsOverTheSerialListWhichWinsOverTheRandomGenerator) {
  test::LogCapture log;
  // Written before the first Init so that both sources exist at once and the explicit action list
  // has something to win over.
  ASSERT_EQ(WriteStringToFile(storage.File("serialList.json"), R"({"action_list": [53, 50]})"), 0);
  ASSERT_EQ(wrapper.Init(Config("[1]")), 0);
  EXPECT_EQ(verifier->actions, (std::vector<int>{1}));
  EXPECT_FALSE(log.Contains("serialList.json"));

  // One candidate and one action to draw make the random generator predictable: it can only give
  // action 3, which differs from the serial list's first action, 53.
  const std::string random =
      R"({"sdcard_path": ")" + storage.Path() +
      R"(", "facial_action_verifier": {"model_path": "/m"}, "action_generator": {"candidate_action_list": [3],)"
      R"( "total_actions": 1}, "session_validator": {"min_pass": 1, "max_fail": 0, "timeout_ms": 100}})";
  ASSERT_EQ(wrapper.Init(random), 0);
  EXPECT_EQ(verifier->actions, (std::vector<int>{53}));
  EXPECT_TRUE(log.Contains("serialList.json replaces the action generator"));
  // Checks the priority of each entry that names the file, not just the presence of one.
  for (const test::LogEntry& e : log.Entries()) {
    if (e.text.find("serialList.json") != std::string::npos) {
      EXPECT_EQ(e.priority, ANDROID_LOG_WARN);
    }
  }

  // With the file gone, the same configuration falls back to the generator, so the serial list is
  // looked up anew at each Init.
  fs::remove(storage.File("serialList.json"));
  ASSERT_EQ(wrapper.Init(random), 0);
  EXPECT_EQ(verifier->actions, (std::vector<int>{3}));
}

TEST_F(WrapperTest, SessionStateTextIsPinnedWhole) {
  ASSERT_EQ(wrapper.Init(Config()), 0);
  Frame(ScriptedFrame());  // stores the frame configuration: W = 48, H = 64 after the turn
  LivenessSessionState state;
  state.rtn = -5;
  state.sessionState = 1;
  state.isActionChanged = true;
  state.currentActionIndex = 1;
  state.actionTypes = {kActionBlink, kActionOpenMouth};
  // The second confidence, 1e-21, shows that a tiny value is written as a plain 0 instead of in
  // exponent form, while 0.75 keeps its digits.
  state.actionResults = {{1000, 0.75}, {0, 1e-21}};
  state.remainTimeoutMilliSecond = 1234;
  state.errorCodeOfInAction = {ErrorCodeOfInAction::kFaceTooSmall, ErrorCodeOfInAction::kTooDark};
  state.lastFaceResult = FaceWithLandmarks(Rect(2, 2, 16, 20));
  // Mapped by 48 / 24 = 2 and 64 / 32 = 2: left eye (10, 8), right eye (30, 8),
  // mouth (20, 24), chin (20, 40); then divided by 48 and 64.
  EXPECT_EQ(wrapper.SessionStateToJson(state),
            R"({"actionResults": [{"normalizedConfidence": 0.75, "state": 1000}, )"
            R"({"normalizedConfidence": 0, "state": 0}], "actionTypes": [3, 1], )"
            R"("chinPosition": {"x": 0.41666666666666669, "y": 0.625}, "currentActionIndex": 1, )"
            R"("errorCodeOfInAction": [11, 21], )"
            R"("eyePosition": {"leftEye": {"x": 0.20833333333333334, "y": 0.125}, )"
            R"("rightEye": {"x": 0.625, "y": 0.125}}, "isActionChanged": true, )"
            R"("mouthPosition": {"x": 0.41666666666666669, "y": 0.375}, )"
            R"("remainTimeoutMilliSecond": 1234, "rtn": -5, "sessionState": 1})");
}

TEST_F(WrapperTest, FramesRunTheSessionAndHandTheFaceLocationOn) {
  // Called before Init on purpose: the wrapper keeps the location itself and passes it on with the
  // frames that follow.
  wrapper.SetFaceLocation(0.25f, 0.5f, 0.5f, 0.25f);
  ASSERT_EQ(wrapper.Init(Config("[3, 1]")), 0);
  ScriptedFrame face;
  face.face = FaceWithLandmarks(Rect(2, 2, 16, 20));
  face.errors = {ErrorCodeOfInAction::kTooDark};
  Json::Value s = Frame(face);
  EXPECT_EQ(s["rtn"].asInt(), 0);
  EXPECT_EQ(s["sessionState"].asInt(), 1);
  EXPECT_EQ(s["errorCodeOfInAction"], test::ParseJson("[21]"));
  EXPECT_DOUBLE_EQ(s["eyePosition"]["leftEye"]["x"].asDouble(), 10.0 / 48.0);
  EXPECT_DOUBLE_EQ(s["chinPosition"]["y"].asDouble(), 40.0 / 64.0);
  // The location is handed over ahead of the frame itself; the one call recorded before it does
  // not belong to this position in the frame's sequence.
  EXPECT_EQ(verifier->calls[1], "SetFaceLocation");
  // Given before Init, handed over with the frame's target size.
  EXPECT_EQ(verifier->faceLocations,
            (std::vector<std::vector<float>>{{24, 32, 0.25f, 0.5f, 0.5f, 0.25f}}));
  ScriptedFrame pass;
  // A result of state 1000 ends the current action. With two actions, the first such frame moves
  // from action 3 to action 1 and the second one finishes the session, which sessionState 2 shows.
  pass.result = {1000, 0.0};
  s = Frame(pass);
  EXPECT_TRUE(s["isActionChanged"].asBool());
  // The list has an entry for each configured action from the start; the action not yet finished
  // holds state 0.
  EXPECT_EQ(s["actionResults"], test::ParseJson(R"([{"state": 1000, "normalizedConfidence": 0},
                                                   {"state": 0, "normalizedConfidence": 0}])"));
  s = Frame(pass);
  EXPECT_EQ(s["sessionState"].asInt(), 2);
  EXPECT_EQ(test::ParseJson(wrapper.GetLivenessResult())["sessionState"].asInt(), 2);
  // Restarting works from a finished session too and brings it back to sessionState 1 without
  // another Init.
  EXPECT_EQ(wrapper.RestartSession(), 0);
  EXPECT_EQ(test::ParseJson(wrapper.GetLivenessResult())["sessionState"].asInt(), 1);
}

// Sends two frames with saving on and one without, and expects two files. The name is the frame
// index, the whole seconds as text and the remaining milliseconds without padding: 86400123 gives
// second 86400 and "123", 86400005 the same second and "5".
TEST_F(WrapperTest, FaceResultDumpsGoToTheSessionThenTheActionDirectory) {
  ASSERT_EQ(wrapper.Init(Config("[3, 1]")), 0);
  const std::string session = fs::path(Dump()).string();
  ScriptedFrame face;
  face.face = FaceWithLandmarks(Rect(2, 2, 16, 20));
  Frame(face, true, 7, 86400123);
  Frame(face, true, 8, 86400005);
  Frame(face, false, 9, 86400005);
  const std::set<std::string> files = Files(Dump());
  ASSERT_EQ(files.size(), 2u);
  const std::string day = TimeToString(86400, 8);
  // Sorted order puts frame 8 first although it was sent second: both paths share the wrapper's
  // directory, and then "1_normal_" sorts before "7_".
  std::vector<std::string> names(files.begin(), files.end());
  // The first lands in the wrapper's directory, the second in "1_normal_<time>".
  EXPECT_EQ(fs::path(names[0]).filename().string().rfind("8_" + day + "_5.json", 0), 0u) << names[0];
  EXPECT_EQ(fs::path(names[0]).parent_path().filename().string().rfind("1_normal_", 0), 0u);
  EXPECT_EQ(fs::path(names[1]).filename(), "7_" + day + "_123.json");
  // An empty grandparent means that the file lies directly in the wrapper's directory, with no
  // action directory between them.
  EXPECT_EQ(fs::path(names[1]).parent_path().parent_path(), "");
  std::string dumped;
  ASSERT_EQ(ReadFileToString(Dump() + names[1], &dumped), 0);
  EXPECT_EQ(dumped, face.face.ToJson().toStyledString());
}

// Compares a saved frame byte for byte with a direct conversion. The planes of the 24 x 32 target
// take 24 * 32 * 3 = 2304 bytes, one whole plane after the other.
TEST_F(WrapperTest, SavedFramesHoldTheConvertedPlanes) {
  ASSERT_EQ(wrapper.Init(Config()), 0);
  const char* data = reinterpret_cast<const char*>(frame.Data());
  ImageForVerifyConf withMargin = conf;
  withMargin.horizontalMargin = 5;  // taken as 0
  ASSERT_EQ(wrapper.SaveFrame(data, frame.Length(), withMargin, 3, 5123, "a", "b"), 0);
  const std::set<std::string> files = Files(Dump());
  ASSERT_EQ(files.size(), 1u);
  const std::string path = *files.begin();
  EXPECT_EQ(fs::path(path).filename(), "3_" + TimeToString(5, 8) + "_123.rgb");
  EXPECT_EQ(fs::path(path).parent_path().filename(), "b");
  std::string bytes;
  ASSERT_EQ(ReadFileToString(Dump() + path, &bytes), 0);
  ImageBaseCImg<unsigned char> rgb, gray;
  // Converted with conf, which has no margin, although the saved frame was given a margin of 5;
  // equal bytes prove that SaveFrame ignored it.
  ASSERT_EQ(ConvertFrame(data, frame.Length(), conf, &rgb, &gray), 0);
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(rgb.GetData()), 24 * 32 * 3));

  // A frame that does not convert writes nothing and says why.
  EXPECT_EQ(wrapper.SaveFrame(data, frame.Length() - 1, conf, 4, 0, "a", "b"), -101);
  EXPECT_EQ(wrapper.SaveFrame(nullptr, 0, conf, 4, 0, "a", "c"), -101);
  EXPECT_EQ(Files(Dump()).size(), 1u);

  ASSERT_EQ(wrapper.SaveRaw("raw", 3, 3, 7123, "r", "s", "nv21"), 0);
  // Going up three levels from the saved frame's relative path, past its name, "b" and "a", leaves
  // the wrapper's own directory, whose name the test does not know in advance.
  ASSERT_EQ(ReadFileToString(Dump() + fs::path(path).parent_path().parent_path().parent_path().string() +
                                 "/r/s/3_" + TimeToString(7, 8) + "_123.nv21",
                             &bytes),
            0);
  EXPECT_EQ(bytes, "raw");
}

// Frame configurations the conversion refuses: every answer is a strict
// session-state text with rtn -10031, the configuration is neither kept for
// the positions nor handed to the verifier, and SaveFrame writes nothing.
TEST_F(WrapperTest, RefusedFrameConfigurationsAnswerInvalidValueAndKeepNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Covers huge target sizes, offsets that are finite as floats but far beyond the range of int,
  // values that are not finite, a zero scale and an overly wide source. NaN makes ordered
  // comparisons false, so a range check has to be written so that a false comparison refuses the
  // value.
  const ImageForVerifyConf refused[] = {
      {64, 48, INT_MAX, 1, 1.0f, 0.0f, 90, 0, true},
      {64, 48, 20000, 20000, 1.0f, 0.0f, 90, 0, true},
      {64, 48, 24, 32, 1.0f, 3.4e37f, 0, 0, false},
      {64, 48, 24, 32, 1.0f, -3.4e37f, 0, 0, false},
      {64, 48, 24, 32, 1.0f, nan, 0, 0, false},
      {64, 48, 24, 32, 1.0f, inf, 0, 0, false},
      {64, 48, 24, 32, nan, 0.0f, 0, 0, false},
      {64, 48, 24, 32, -inf, 0.0f, 0, 0, false},
      {64, 48, 24, 32, 0.0f, 0.0f, 0, 0, false},
      {8194, 48, 24, 32, 1.0f, 0.0f, 0, 0, false},
  };
  wrapper.SetFaceLocation(0.25f, 0.5f, 0.5f, 0.25f);
  ASSERT_EQ(wrapper.Init(Config()), 0);
  const char* data = reinterpret_cast<const char*>(frame.Data());
  ScriptedFrame face;
  face.face = FaceWithLandmarks(Rect(2, 2, 16, 20));
  for (const ImageForVerifyConf& c : refused) {
    SCOPED_TRACE(std::to_string(c.targetWidth) + " " + std::to_string(c.verticalOffset));
    const std::string text = wrapper.AppendFrame(data, frame.Length(), c, 1, 0, 0, true);
    Json::Value s;
    std::string problem;
    ASSERT_TRUE(test::IsStrictJson(text, &problem, &s)) << problem;
    EXPECT_EQ(s["rtn"].asInt(), -10031);
    // A refused frame does not end the session; it goes on running and can still take a usable
    // frame.
    EXPECT_EQ(s["sessionState"].asInt(), 1);
    EXPECT_EQ(s["chinPosition"]["x"].asDouble(), 0.0);
    EXPECT_EQ(wrapper.SaveFrame(data, frame.Length(), c, 1, 0, "a", "b"), -10031);
  }
  // A face location is pending throughout, so an empty list proves that the refusal comes before
  // the location is handed over, not just before the frame.
  EXPECT_TRUE(verifier->faceLocations.empty());
  for (const std::string& call : verifier->calls) EXPECT_NE(call, "AppendFrame");
  EXPECT_TRUE(Files(Dump() + "a").empty());

  // The first usable configuration is the one kept: W = 48, H = 64 after the turn.
  Frame(face);
  const Json::Value s = Frame(face);
  EXPECT_EQ(s["rtn"].asInt(), 0);
  EXPECT_DOUBLE_EQ(s["eyePosition"]["leftEye"]["x"].asDouble(), 10.0 / 48.0);
  EXPECT_DOUBLE_EQ(s["chinPosition"]["y"].asDouble(), 40.0 / 64.0);
  // Both usable frames handed the location over, so it is sent with each of them and not used up
  // by the first.
  EXPECT_EQ(verifier->faceLocations.size(), 2u);
}

// Numbers that are not finite (a landmark or a confidence the verifier could
// not compute) never reach a text: the session state, the face-result dumps,
// the session summary and the package all parse strictly, with 0 in place
// of such a position or confidence.
TEST_F(WrapperTest, EveryTextParsesStrictlyWhenNumbersAreNotFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The summary directory is made by the test before Init. The configured path ends in a slash.
  ASSERT_TRUE(fs::create_directories(storage.Path() + "/summary"));
  ASSERT_EQ(wrapper.Init(Config("[3, 1]", R"(, "save_frame": true, "save_frame_dir": ")" +
                                              storage.Path() + R"(/summary/")")),
            0);
  ScriptedFrame odd;
  odd.face = FaceWithLandmarks(Rect(2, 2, 16, 20));
  odd.face.mFaceDet.mDetScore = nan;
  // Both chin coordinates are replaced by 0. For the mouth, one infinite corner makes the x
  // midpoint infinite, so just x becomes 0 there.
  odd.face.mFaceAlign.mLandmarks.SetPoint("chin", {nan, inf});
  odd.face.mFaceAlign.mLandmarks.SetPoint("mouth_left", {-inf, 12});
  odd.face.mFacePose.mEnabled = true;
  odd.face.mFacePose.mAngleY = inf;
  odd.newInActionFrame = true;
  odd.newFanpaiClsFrame = true;
  // The first frame uses an infinite confidence and the second a NaN one. Both also end an action,
  // so the session finishes and its summary is written from such values.
  odd.result = {1000, inf};
  std::vector<std::string> texts;
  verifier->Script(odd);
  texts.push_back(wrapper.AppendFrame(reinterpret_cast<const char*>(frame.Data()), frame.Length(),
                                      conf, 1, 1000, 0, true));
  odd.result = {1000, nan};
  verifier->Script(odd);
  texts.push_back(wrapper.AppendFrame(reinterpret_cast<const char*>(frame.Data()), frame.Length(),
                                      conf, 2, 2000, 0, true));
  texts.push_back(wrapper.GetLivenessResult());
  for (const std::string& text : texts) {
    Json::Value s;
    std::string problem;
    ASSERT_TRUE(test::IsStrictJson(text, &problem, &s)) << problem;
    EXPECT_EQ(s["chinPosition"], test::ParseJson(R"({"x": 0.0, "y": 0.0})")) << text;
    EXPECT_EQ(s["mouthPosition"]["x"].asDouble(), 0.0) << text;
    for (const Json::Value& result : s["actionResults"]) {
      // The replacement is written as the integer 0, in the same form as a tiny confidence, so the
      // type is checked along with the value.
      EXPECT_TRUE(result["normalizedConfidence"].isInt()) << text;
      EXPECT_EQ(result["normalizedConfidence"].asInt(), 0) << text;
    }
  }
  EXPECT_EQ(test::ParseJson(texts[1])["sessionState"].asInt(), 2);

  // The face-result dumps, the fanpai face results and the session summary.
  for (FacialActionCapturedFrame& f : wrapper.GetFanpaiClsImageList(4)) delete[] f.pPixels;
  EXPECT_EQ(wrapper.SaveFanpaiClsFaceResult(0, "f"), 0);
  std::set<std::string> files = Files(Dump());
  // The names stay relative to the dump directory, which is two levels below the storage
  // directory, so "../../summary/" leads to the summary files and one loop can read both groups.
  for (const std::string& f : Files(storage.Path() + "/summary")) files.insert("../../summary/" + f);
  EXPECT_EQ(files.size(), 6u);  // two dumps, two fanpai results, two summary files
  for (const std::string& name : files) {
    std::string text, problem;
    ASSERT_EQ(ReadFileToString(Dump() + name, &text), 0) << name;
    EXPECT_TRUE(test::IsStrictJson(text, &problem)) << name << ": " << problem;
  }

  test::DecodedPackage decoded;
  ASSERT_TRUE(DecodedTwoAndOne(&decoded));
  std::string problem;
  EXPECT_TRUE(test::IsStrictJson(decoded.jsonText, &problem)) << problem;
}

// A ".." component is refused in either directory and in the name, and so is a name that is "." or
// holds a slash. Names that merely begin or end with dots pass, a "." directory is accepted, and
// an absolute directory is placed below the dump directory.
TEST_F(WrapperTest, PathArgumentsCannotLeaveTheDumpDirectory) {
  ASSERT_EQ(wrapper.Init(Config()), 0);
  const char* data = reinterpret_cast<const char*>(frame.Data());
  struct Case {
    std::string dir1, dir2, name;
    int code;
  };
  const Case cases[] = {
      {"..", "b", "n", -10031},     {"a/../..", "b", "n", -10031}, {"a", "..", "n", -10031},
      {"a", "b/..", "n", -10031},   {"a", "b", "..", -10031},      {"a", "b", ".", -10031},
      {"a", "b", "x/y", -10031},    {"a", "b", "/n", -10031},      {"..a", "b..", "n..", 0},
      {"a/./b", "", "n", 0},        {"/abs", "x", "n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir1 + " " + c.dir2 + " " + c.name);
    const int frameStatus = wrapper.SaveFrame(data, frame.Length(), conf, 1, 0, c.dir1, c.dir2);
    // SaveFrame takes no file name, so a case whose only fault is the name has to succeed here.
    EXPECT_EQ(frameStatus, c.name == "n" || c.name == "n.." ? c.code : 0);
    EXPECT_EQ(wrapper.SaveRaw("x", 1, 1, 0, c.dir1, c.dir2, c.name), c.code);
    EXPECT_EQ(wrapper.SaveBytes("x", 1, c.dir1 + "/" + c.dir2, c.name), c.code);
    // The fanpai list is empty, so index 0 gives -10002 if the directory is accepted. A directory
    // that leaves the dump area gives -10031 instead, which shows that the path is checked before
    // the index.
    EXPECT_EQ(wrapper.SaveFanpaiClsFaceResult(0, c.dir1 + "/" + c.dir2),
              c.name == "n" && c.code != 0 ? -10031 : (c.dir1 == ".." || c.dir1 == "a/../.." ||
                                                               c.dir2 == ".." || c.dir2 == "b/.."
                                                           ? -10031
                                                           : -10002));
  }
  for (const auto& e : fs::recursive_directory_iterator(storage.Path())) {
    if (!e.is_regular_file()) continue;
    // Resolving the paths before comparing prefixes keeps a leftover ".." or a symbolic link from
    // hiding a file that landed outside.
    EXPECT_EQ(fs::weakly_canonical(e.path()).string().rfind(fs::weakly_canonical(Dump()).string(), 0), 0u)
        << e.path();
  }
}

TEST_F(WrapperTest, KeptPicturesAndThePackageComeBackDecoded) {
  ASSERT_EQ(wrapper.Init(Config("[3, 1]")), 0);
  ScriptedFrame keep;
  keep.face = FaceWithLandmarks(Rect(4, 4, 12, 14));
  // Each of the two frames keeps one in-action and one fanpai picture, the first during action 3
  // and the second during action 1.
  keep.newInActionFrame = true;
  keep.newFanpaiClsFrame = true;
  keep.result = {1000, 0.0};
  Frame(keep);
  keep.result = {1002, 0.0};
  Frame(keep);

  std::vector<FacialActionCapturedFrame> inAction = wrapper.GetInActionImageList();
  ASSERT_EQ(inAction.size(), 2u);
  for (FacialActionCapturedFrame& f : inAction) {
    EXPECT_EQ(f.width, 300);
    EXPECT_EQ(f.height, 300);
    // The top byte is alpha and has to be opaque. The cast to unsigned comes first because an
    // opaque pixel is a negative int32_t, and shifting that right would bring in sign bits.
    for (int i = 0; i < 300 * 300; ++i) ASSERT_EQ(uint32_t(f.pPixels[i]) >> 24, 0xFFu) << i;
    delete[] f.pPixels;
  }
  // A maximum of 0 returns nothing but still refreshes the kept list, so index 1 is valid on the
  // next line.
  EXPECT_TRUE(wrapper.GetFanpaiClsImageList(0).empty());
  EXPECT_EQ(wrapper.SaveFanpaiClsFaceResult(1, "f"), 0);  // the list was refreshed
  EXPECT_EQ(wrapper.SaveFanpaiClsFaceResult(2, "f"), -10002);
  EXPECT_EQ(wrapper.SaveFanpaiClsFaceResult(-1, "f"), -10002);
  // The one accepted save writes two files; the refused indexes 2 and -1 write none.
  EXPECT_EQ(Files(Dump()).size(), 2u);
  std::vector<FacialActionCapturedFrame> fanpai = wrapper.GetFanpaiClsImageList(9);
  ASSERT_EQ(fanpai.size(), 2u);
  EXPECT_EQ(fanpai[0].width, 500);
  for (FacialActionCapturedFrame& f : fanpai) delete[] f.pPixels;

  test::DecodedPackage decoded;
  std::string error;
  ASSERT_TRUE(DecodedTwoAndOne(&decoded));
  EXPECT_EQ(decoded.json["SSID"].asString(), "session");
  EXPECT_EQ(decoded.json["INFO"].asString(), "info");
  // In-action pictures come first and fanpai pictures after them, in all three lists. The flag
  // tells them apart, 1 and 2, and the last action type is 3 because the first fanpai picture was
  // taken during action 3.
  EXPECT_EQ(decoded.json["JPG"], test::ParseJson(R"(["a", "b", "c"])"));
  EXPECT_EQ(decoded.json["FLAG"], test::ParseJson("[1, 1, 2]"));
  EXPECT_EQ(decoded.json["ACTION_TYPE"], test::ParseJson("[3, 1, 3]"));
  ASSERT_EQ(decoded.signatures.size(), 3u);
  EXPECT_EQ(decoded.signatures[0].rect, Rect(0, 0, 300, 300));
  EXPECT_EQ(decoded.signatures[2].rect, Rect(136, 136, 227, 227));

  test::LogCapture log;
  struct Case {
    const char* inAction;
    const char* fanpai;
    const char* logged;
  } refused[] = {
      {R"({"jpeg_list": ["a", "b", "c"]})", R"({"jpeg_list": []})", "3 entries for 2 pictures"},
      {R"({"jpeg_list": ["a"]})", R"({"jpeg_list": ["c", "d", "e"]})", "3 entries for 2 pictures"},
      {R"({"jpeg_list": [1]})", R"({"jpeg_list": []})", "entry 0 is not a string"},
      {R"({"jpeg_list": {"a": 1}})", R"({"jpeg_list": []})", "not an array"},
      {R"({"jpeg_list": []})", R"({"other": []})", nullptr},
      {R"({"jpeg_list": []})", "{", nullptr},
      {"[1]", R"({"jpeg_list": []})", nullptr},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.inAction);
    EXPECT_EQ(wrapper.GetVerificationPackage("s", "", c.inAction, c.fanpai, 5), "");
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged));
    }
  }
  // Only the in-action pictures.
  ASSERT_TRUE(test::DecodeVerificationPackage(
      wrapper.GetVerificationPackage("s", "", R"({"jpeg_list": ["a", "b"]})", R"({"jpeg_list": []})", 5),
      LivenessPackageSettings(), &decoded, &error))
      << error;
  EXPECT_EQ(decoded.json["FLAG"], test::ParseJson("[1, 1]"));
  // Two pictures are kept, so index 3 is out of range and gives an empty record, which is freed
  // like a full one.
  const FacialActionCapturedFrame image = wrapper.GetImage(3);
  EXPECT_EQ(image.width, 0);
  delete[] image.pPixels;
}

// Faults in a frame and in a restart, by a forbidden read and by a stack overflow. The overflow is
// the harder kind, because a signal handler can run then only on a stack of its own.
TEST_F(WrapperTest, CrashesGiveTheDefaultResultEveryTime) {
  [[maybe_unused]] SkippedDestructorLeaksAllowed leaks;
  ASSERT_EQ(wrapper.Init(Config()), 0);
  const CrashingVerifier::Crash crashes[] = {CrashingVerifier::kProtectedRead,
                                             CrashingVerifier::kStackOverflow};
  // The second run matters: a guard that leaves the signal blocked or its handler unset after the
  // first jump would catch one crash and let the next one end the process.
  for (int run = 0; run < 2; ++run) {
    for (CrashingVerifier::Crash crash : crashes) {
      SCOPED_TRACE(crash);
      verifier->crash = crash;
      // Each capture has to be closed by GetCapturedStderr before the next begins, as GoogleTest
      // allows one stderr capture at a time.
      testing::internal::CaptureStderr();
      const std::string text = wrapper.AppendFrame(reinterpret_cast<const char*>(frame.Data()),
                                                   frame.Length(), conf, 0, 0, 0, false);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(text, "");
      EXPECT_EQ(err.rfind("**FATAL ERROR: SIGSEGV (code ", 0), 0u) << err;
      // RestartSession sets the current action, so this flag makes it crash as well. Its default
      // result is a status, -10000, where AppendFrame gives an empty string.
      verifier->crashOnAction = true;
      testing::internal::CaptureStderr();
      EXPECT_EQ(wrapper.RestartSession(), -10000);
      EXPECT_NE(testing::internal::GetCapturedStderr().find("**FATAL ERROR: "), std::string::npos);
      verifier->crashOnAction = false;
      verifier->crash = CrashingVerifier::kNone;
      // Both switches are off again, so the restart and the ordinary frame after it show that the
      // crashes left the session usable.
      EXPECT_EQ(wrapper.RestartSession(), 0);
      EXPECT_EQ(Frame(ScriptedFrame())["rtn"].asInt(), 0);
    }
  }
  // A crash while the new set is built keeps the old one.
  factoryCrash = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(wrapper.Init(Config()), -10000);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("**FATAL ERROR: SIGSEGV"), std::string::npos);
}

// Whether log holds an error entry "<file>:<line> NATIVE ERROR: " + the
// guard's message.
bool LoggedNativeError(const test::LogCapture& log) {
  for (const test::LogEntry& e : log.Entries()) {
    // Priority 6 is Android's error level. The source file and line before the message are matched
    // loosely, so the guard can move in its file without breaking the tests.
    if (e.priority == 6 && e.text.find(".cpp:") != std::string::npos &&
        e.text.find(" NATIVE ERROR: SIGSEGV (code ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The four picture methods report a crash to the log as well as to standard error, while the other
// guarded calls use standard error alone. The faults come from the manager here, not from the
// verifier.
TEST_F(WrapperTest, CrashesInThePictureMethodsAreAlsoLogged) {
  [[maybe_unused]] SkippedDestructorLeaksAllowed leaks;
  ASSERT_EQ(wrapper.Init(Config("[3, 1]")), 0);
  ScriptedFrame keep;
  keep.face = FaceWithLandmarks(Rect(4, 4, 12, 14));
  keep.newInActionFrame = true;
  keep.newFanpaiClsFrame = true;
  Frame(keep);
  struct Method {
    const char* name;
    std::function<bool()> callGivesTheDefault;
  };
  const std::vector<Method> pictureMethods = {
      {"GetImage",
       [&] {
         FacialActionCapturedFrame f = wrapper.GetImage(0);
         // The answer is taken before the pixels are freed, so the lambda leaves nothing behind
         // even if the crash was not triggered.
         const bool empty = f.width == 0 && f.height == 0;
         delete[] f.pPixels;
         return empty;
       }},
      {"GetInActionImageList", [&] { return wrapper.GetInActionImageList().empty(); }},
      {"GetFanpaiClsImageList", [&] { return wrapper.GetFanpaiClsImageList(5).empty(); }},
      {"GetVerificationPackage",
       [&] {
         return wrapper.GetVerificationPackage("s", "i", R"({"jpeg_list": ["a"]})", R"({"jpeg_list": ["b"]})", 5)
             .empty();
       }},
  };
  const CrashingVerifier::Crash crashes[] = {CrashingVerifier::kProtectedRead, CrashingVerifier::kStackOverflow};
  for (int run = 0; run < 2; ++run) {
    for (CrashingVerifier::Crash crash : crashes) {
      for (const Method& m : pictureMethods) {
        SCOPED_TRACE(::testing::Message() << m.name << ", crash " << crash << ", run " << run);
        manager->crash = crash;
        // A new capture for each call, so an entry from an earlier crash cannot satisfy the check.
        test::LogCapture log;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(m.callGivesTheDefault());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("**FATAL ERROR: SIGSEGV (code ", 0), 0u) << err;
        EXPECT_TRUE(LoggedNativeError(log));
        manager->crash = CrashingVerifier::kNone;
      }
    }
  }
  // After the crashes the pictures come again; a crash elsewhere is not logged.
  std::vector<FacialActionCapturedFrame> fanpai = wrapper.GetFanpaiClsImageList(5);
  // One frame was sent with the keep flags set, so one picture is expected; the crashes neither
  // lost nor doubled it.
  EXPECT_EQ(fanpai.size(), 1u);
  for (FacialActionCapturedFrame& f : fanpai) delete[] f.pPixels;
  test::LogCapture log;
  verifier->crash = CrashingVerifier::kProtectedRead;
  testing::internal::CaptureStderr();
  EXPECT_EQ(wrapper.AppendFrame(reinterpret_cast<const char*>(frame.Data()), frame.Length(), conf, 1, 0, 0, false),
            "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("**FATAL ERROR: "), std::string::npos);
  // The capture was opened after the picture crashes, so a match could come only from this
  // AppendFrame, whose guard prints without logging.
  EXPECT_FALSE(LoggedNativeError(log));
  verifier->crash = CrashingVerifier::kNone;
}

// Calls the static factory directly, so the test itself fills in the paths that Init would
// complete. Missing files give -10012; files that load but lack the verifier's keys give -10302.
TEST(WrapperDefaultFactoryTest, ReadsTheConfigurationFilesAndLoadsTheSets) {
  test::TempDir models;
  test::LogCapture log;
  Json::Value config = test::ParseJson(R"({"model_path": ")" + models.Path() + R"("})");
  config["action_config_path"] = models.File("p.json");
  config["action_model_config_path"] = models.File("m.json");
  config["action_runtime_config_path"] = models.File("r.json");
  std::shared_ptr<IFacialActionVerifier> verifier;
  EXPECT_EQ(LivenessSessionManagerAndroidWrapper::InitFacialActionVerifier(config, &verifier), -10012);
  // Files that load but hold none of the verifier's own keys.
  models.Write("p.json", "{}");
  models.Write("m.json", "{}");
  EXPECT_EQ(LivenessSessionManagerAndroidWrapper::InitFacialActionVerifier(config, &verifier), -10302);
  // The override path is set but no file exists there yet, which is not an error and is not
  // logged. Once the file is written, the warning names it.
  EXPECT_FALSE(log.Contains("runtime override"));
  models.Write("r.json", R"({"threshold": 0})");
  EXPECT_EQ(LivenessSessionManagerAndroidWrapper::InitFacialActionVerifier(config, &verifier), -10302);
  EXPECT_TRUE(log.Contains("runtime override " + models.File("r.json")));
  // Checked after three failed calls, so a failure at either stage leaves the caller's pointer
  // null.
  EXPECT_EQ(verifier, nullptr);
  // Leaving out the override path altogether gives the same status as naming a file that does not
  // exist, so the key is optional.
  config.removeMember("action_runtime_config_path");
  EXPECT_EQ(LivenessSessionManagerAndroidWrapper::InitFacialActionVerifier(config, &verifier), -10302);
}

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
