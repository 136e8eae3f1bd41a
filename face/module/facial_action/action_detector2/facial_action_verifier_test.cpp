/*
 * Drives the action verifier with numbered frames and checks its result code, start frame, scores,
 * error codes and stored records after each one. A test scripts the detector and classifiers by
 * frame number, sets the action, then appends frames; the number stamped into the images selects
 * the scripted answer. Most verifier tests share a fixture whose Build can be called again for a
 * fresh verifier, which the table tests do for each case. The remaining tests cover loading,
 * factories, real initialisation, score arithmetic and the end of worker threads. Calls that could
 * block run in a background thread with a time limit, so a hang becomes a failure.
 */
#include "face/module/facial_action/action_detector2/facial_action_verifier.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config/member_lookup.h"
#include "common/utility/input_limits.h"
#include "testsupport/face_record_builder.h"
#include "testsupport/scripted_face_engines.h"
#include "testsupport/verifier_test_support.h"
#include "testsupport/background.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

using test::ScriptedCall;
using test::ScriptedClassifier;
using test::ScriptedFaceEngines;
using Image = ImageBaseCImg<unsigned char>;

// With this image size and the fractions below, the window comes out in whole pixels: 12/128 of
// 640 is 60 and 23/128 of 640 is 115, so left and right lie 115 apart; 0.1 and 0.5 of 480 give 48
// and 240, hence top 48 and bottom 288.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The frontal face of the scripts: its landmark face box is the box itself,
// centred at (275, 175), which is the window's right edge.
const Rect kBox(200, 100, 150, 150);
// Window left 160, right 275, top 48, bottom 288 (exact in single
// precision); widths 144 to 288.
constexpr float kX = 12.0f / 128, kY = 0.1f, kW = 23.0f / 128, kH = 0.5f;

// Mid grey: neither dark nor textured.
void FillGrey(Image* image) {
  unsigned char* data = image->GetData();
  // The cast comes first so that the whole product is computed in size_t. For the colour image it
  // is 640 * 480 * 3 = 921600 bytes.
  const size_t n = size_t(image->GetWidth()) * image->GetHeight() * image->GetChannels();
  for (size_t i = 0; i < n; ++i) data[i] = 128;
}

// Lets the tests work out expected scores independently of the verifier. A confidence of 0 gives
// 0.5, 1.0 gives about 0.731 and 2.0 about 0.881; negating the argument gives one minus the value.
double Sigmoid(double v) { return 1.0 / (1.0 + std::exp(-v)); }

// Detection throws on the frame throwOn; alignment runs out of memory on the
// frame outOfMemoryOn.
class ThrowingEngines : public ScriptedFaceEngines {
 public:
  int DoDetectionOnlyThreadUnsafe(const Image& gray, std::vector<FaceResult>* out,
                                  const FaceDetectorWithAlignmentInferOption& option) override {
    // The throw comes before the scripted answer is looked up, so a face scripted for this frame
    // is never delivered. AThrowingWorkerSpoilsOnlyItsOwnFrame expects the frame to count as
    // faceless, with AppendFrame still answering 0.
    if (test::ReadFrameNumber(gray) == throwOn) throw std::runtime_error("scripted detector failure");
    return ScriptedFaceEngines::DoDetectionOnlyThreadUnsafe(gray, out, option);
  }
  int DoAlignmentOnlyThreadUnsafe(const Image& image, FaceResult* face, bool reverseScan) override {
    // Unlike the detector's runtime_error, this exception is expected to come back from
    // AppendFrame as the code -10008.
    if (test::ReadFrameNumber(image) == outOfMemoryOn) throw std::bad_alloc();
    return ScriptedFaceEngines::DoAlignmentOnlyThreadUnsafe(image, face, reverseScan);
  }
  // The tests number their frames from 0, so -1 matches none of them and both failures stay off
  // until a test sets a frame.
  int throwOn = -1;
  int outOfMemoryOn = -1;
};

// Reads one classifier result out of a frame's record. A missing key is not a failure: it yields
// negative at confidence 0, so a caller that must tell "absent" from "negative" has to test
// isMember itself. A key that is present but cannot be parsed does fail the test.
AttributeClassificationResult Stored(const FaceResult& face, const std::string& key) {
  AttributeClassificationResult r;
  r.isPositive = false;
  r.confidence = 0.0;
  if (face.mAdditionalInfoSet.isMember(key)) {
    EXPECT_EQ(FromJson(face.mAdditionalInfoSet[key], &r), 0);
  }
  return r;
}

// The verifier over the scripted detector and classifiers, with the real
// state machines, continuity and dark-illumination classifiers.
class VerifierTest : public ::testing::Test {
 public:
  void SetUp() override { Build(test::DefaultVerifierKeys()); }

  // Starts from scratch: new engines, new classifiers, new verifier and plain images. Scripts and
  // call counts of an earlier case are therefore gone, which is why the table tests call this
  // before they script anything.
  void Build(const Json::Value& keys) {
    // The configuration files are written again only when the keys differ from the last ones or
    // nothing has been written yet. Table tests that rebuild with the default keys reuse the files
    // that SetUp wrote.
    if (mConfig.model.empty() || keys != mKeys) {
      ASSERT_EQ(test::WriteVerifierConfig(mDir, keys, "", &mConfig), 0);
    }
    mKeys = keys;
    mEngines = std::make_shared<ThrowingEngines>();
    ASSERT_EQ(mRig.Build(mConfig, mEngines), 0);
    // Not owned: the rig holds the verifier. The pointer must be fetched again after each
    // mRig.Build, as must the classifiers below, or scripts would go to objects the new verifier
    // does not use.
    mVerifier = mRig.verifier.get();
    mEyeOpen = mRig.eyeOpen;
    mEyeClose = mRig.eyeClose;
    mMouthOpen = mRig.mouthOpen;
    mMouthClose = mRig.mouthClose;
    // The verifier refuses frames with -4600 until it has a face location, so the fixture supplies
    // it here. The action is left to the test, through Start.
    mVerifier->SetFaceLocation(kWidth, kHeight, kX, kY, kW, kH);
    // Wipes what earlier frames left in the reused images, such as frame stamps and painted
    // stripes.
    FillGrey(&mColour);
    FillGrey(&mGray);
  }

  void Start(int action) { ASSERT_EQ(mVerifier->SetCurrentAction(&action), 0); }

  // Scripts exactly one detection for the frame. A frame that gets no script has no face, and a
  // later call for the same frame replaces the earlier one; tests rely on both, scripting a run
  // with Faces and then overriding single frames.
  void Face(int frame, const Rect& box = kBox, double angleX = 0, double angleY = 0, double score = 1.0) {
    test::ScriptedFrame answer;
    answer.detections.push_back({box, score, 0});
    answer.angleX = angleX;
    answer.angleY = angleY;
    mEngines->Script(frame, answer);
  }
  void Faces(int from, int to) {
    for (int f = from; f <= to; ++f) Face(f);
  }
  // Sets both eye classifiers so that they agree. They are separate parts with separate answers,
  // so scripting just one could leave a frame where the eyes are both open and closed.
  void EyesOpen(int frame) {
    mEyeOpen->Answer(frame, true, 2.0);
    mEyeClose->Answer(frame, false, -1.0);
  }
  void EyesClosed(int frame, double confidence) {
    mEyeOpen->Answer(frame, false, -1.0);
    mEyeClose->Answer(frame, true, confidence);
  }

  // Appends the frame stamped frame; answers AppendFrame's code.
  int Append(int frame) {
    // The same two images serve every frame, with only the stamp changing. Both need it because
    // the scripted parts read the frame number from whichever image they are handed.
    test::StampFrameNumber(&mColour, frame);
    test::StampFrameNumber(&mGray, frame);
    return mVerifier->AppendFrame(mColour, mGray);
  }
  // Answers the verdict after the latest frame. The tests meet 1002 while the action is running
  // and 1000 (kPassed) once it has passed.
  int Code() {
    FacialActionVerificationResult r;
    EXPECT_EQ(mVerifier->GetFacialActionVerificationResult(&r), 0);
    return r.code;
  }
  FaceResult Last() {
    FaceResult face;
    EXPECT_EQ(mVerifier->GetLastAppendedFaceResult(&face), 0);
    return face;
  }
  // Appends frames from .. to; answers the first frame that passed, or -1.
  int RunUntilPass(int from, int to) {
    // Stops at the first pass, so the remaining frames up to "to" are not appended. A test that
    // goes on afterwards must continue from the returned frame, not from "to".
    for (int f = from; f <= to; ++f) {
      EXPECT_EQ(Append(f), 0) << "frame " << f;
      if (Code() == FacialActionVerificationResult::kPassed) return f;
    }
    return -1;
  }

  test::TempDir mDir;
  test::VerifierConfig mConfig;
  Json::Value mKeys;
  test::ScriptedVerifierRig mRig;
  std::shared_ptr<ThrowingEngines> mEngines;
  std::shared_ptr<ScriptedClassifier> mEyeOpen, mEyeClose, mMouthOpen, mMouthClose;
  FacialActionVerifier* mVerifier = nullptr;
  Image mColour{kWidth, kHeight, 3};
  Image mGray{kWidth, kHeight, 1};
  int mStripesOn = -1;  // the frame from which the face is striped
};

// ---- configuration ----

TEST(VerifierParamTest, LoadReadsEveryKeyAndRefusesRingsThatCannotHoldTheStartTest) {
  test::TempDir dir;
  // Pairs one change to the default keys with the code Load must answer: -10302 for a missing key,
  // -10309 for a value of the wrong type, -10031 for a ring size outside the accepted range. The
  // start test compares the current frame with the 3 before it, so the ring needs at least 3 + 1 =
  // 4 slots: 4 loads and 3 is refused.
  struct Case {
    const char* what;
    std::function<void(Json::Value*)> change;
    int code;
  } cases[] = {
      {"complete", [](Json::Value*) {}, 0},
      {"ring one longer than the wait", [](Json::Value* k) { (*k)["buffer_size"] = 4; }, 0},
      {"no buffer_size", [](Json::Value* k) { k->removeMember("buffer_size"); }, -10302},
      {"no max_allowed_x_pose", [](Json::Value* k) { k->removeMember("max_allowed_x_pose"); }, -10302},
      {"buffer_size text", [](Json::Value* k) { (*k)["buffer_size"] = "6"; }, -10309},
      {"is_fix_eye_align a number", [](Json::Value* k) { (*k)["is_fix_eye_align"] = "yes"; }, -10309},
      {"buffer_size 0", [](Json::Value* k) { (*k)["buffer_size"] = 0; }, -10031},
      {"ring as long as the wait", [](Json::Value* k) { (*k)["buffer_size"] = 3; }, -10031},
      {"the largest ring", [](Json::Value* k) { (*k)["buffer_size"] = limits::kMaxFrameRing; }, 0},
      {"one past the largest ring", [](Json::Value* k) { (*k)["buffer_size"] = limits::kMaxFrameRing + 1; },
       -10031},
      {"ring of 1000000", [](Json::Value* k) { (*k)["buffer_size"] = 1000000; }, -10031},
      {"ring of INT_MAX", [](Json::Value* k) { (*k)["buffer_size"] = std::numeric_limits<int>::max(); }, -10031},
  };
  for (const Case& c : cases) {
    Json::Value keys = test::DefaultVerifierKeys();
    c.change(&keys);
    test::VerifierConfig config;
    ASSERT_EQ(test::WriteVerifierConfig(dir, keys, "", &config), 0);
    FacialActionVerifierParam param;
    EXPECT_EQ(param.Load(config.param), c.code) << c.what;
    // The field checks below apply to a successful load only.
    if (c.code != 0) continue;
    EXPECT_EQ(param.mNumFramesWaitToStart, 3) << c.what;
    EXPECT_TRUE(param.mEnableNoFaceContinuity);
    EXPECT_DOUBLE_EQ(param.mFrontalViewDetOfContFace, 0.2);
    EXPECT_DOUBLE_EQ(param.mMaxAllowedXPose, 20.0);
    // Loading leaves these six at -1, since they depend on the image size and the face location.
    // SetFaceLocation fills them in.
    for (int field : {param.mWindowLeft, param.mWindowRight, param.mWindowTop, param.mWindowBottom,
                      param.mMinFaceWidth, param.mMaxFaceWidth}) {
      EXPECT_EQ(field, -1) << c.what;
    }
    EXPECT_NE(param.GetParam("dark_illumination_classification"), nullptr);
  }
}

// Load must be all or nothing. The refused set also changes the wait from 3 to 5, so taking over
// any field before the ring is checked would show up as a wait of 5 or a ring other than 6.
TEST(VerifierParamTest, ARefusedRingLeavesTheLoadedSetAsItWas) {
  test::TempDir dir;
  test::VerifierConfig good;
  ASSERT_EQ(test::WriteVerifierConfig(dir, test::DefaultVerifierKeys(), "", &good), 0);
  FacialActionVerifierParam param;
  ASSERT_EQ(param.Load(good.param), 0);
  for (int ring : {limits::kMaxFrameRing + 1, std::numeric_limits<int>::max()}) {
    Json::Value keys = test::DefaultVerifierKeys();
    keys["buffer_size"] = ring;
    keys["num_frames_wait_to_start"] = 5;
    test::VerifierConfig config;
    ASSERT_EQ(test::WriteVerifierConfig(dir, keys, "", &config), 0);
    EXPECT_EQ(param.Load(config.param), -10031) << ring;
    EXPECT_EQ(param.mBufferSize, 6) << ring;
    EXPECT_EQ(param.mNumFramesWaitToStart, 3) << ring;
  }
}

TEST(VerifierParamTest, FactoriesKnowTheMembers) {
  FacialActionVerifierParam param;
  for (const char* type : {"face_preprocessor_4_action_verifier", "eye_close_verifier", "mouth_open_verifier",
                           "color_histogram_based_face_continuity", "face_rect_based_face_continuity",
                           "face_pose_based_face_continuity", "dark_illumination_classification"}) {
    std::unique_ptr<Parameter> created(param.CreateParameter(type));
    EXPECT_NE(created, nullptr) << type;
  }
  // A factory answers null for a type it does not build. The expression classifiers are not direct
  // members of this parameter set, and below, dark illumination has parameters but no model.
  EXPECT_EQ(std::unique_ptr<Parameter>(param.CreateParameter("eye_open_expression")), nullptr);
  FacialActionVerifierModel model;
  for (const char* type : {"face_preprocessor_4_action_verifier", "eye_close_verifier", "mouth_open_verifier"}) {
    std::unique_ptr<Model> created(model.CreateModel(type));
    EXPECT_NE(created, nullptr) << type;
  }
  EXPECT_EQ(std::unique_ptr<Model>(model.CreateModel("dark_illumination_classification")), nullptr);
}

// ---- set-up and lifecycle ----

class VerifierInitTest : public ::testing::Test {
 protected:
  // Writes a configuration without the member named in missing (an empty string leaves nothing
  // out), then loads the model and the parameters. The first non-zero code ends the chain and is
  // returned.
  int Load(const std::string& missing) {
    test::VerifierConfig config;
    int code = test::WriteVerifierConfig(mDir, test::DefaultVerifierKeys(), missing, &config);
    if (code == 0) code = mModel.Load(config.model);
    if (code == 0) code = mParam.Load(config.param);
    return code;
  }
  test::TempDir mDir;
  FacialActionVerifierModel mModel;
  FacialActionVerifierParam mParam;
};

// Walks through the required call order: Init, SetCurrentAction, SetFaceLocation, AppendFrame. A
// frame sent too early is refused with -10007 while the initialisation or the action is missing,
// and with -4600 while only the face location is. A second Init is refused as well.
TEST_F(VerifierInitTest, InitBuildsEveryPartFromTheConfiguration) {
  ASSERT_EQ(Load(""), 0);
  FacialActionVerifier verifier;
  Image colour(kWidth, kHeight, 3), gray(kWidth, kHeight, 1);
  EXPECT_EQ(verifier.AppendFrame(colour, gray), -10007);  // before Init
  ASSERT_EQ(verifier.Init(&mModel, &mParam), 0);
  EXPECT_EQ(verifier.Init(&mModel, &mParam), -10007);
  // The location is missing here too, yet the answer is -10007: the action is checked before the
  // location.
  EXPECT_EQ(verifier.AppendFrame(colour, gray), -10007);  // before SetCurrentAction
  EXPECT_EQ(verifier.SetCurrentAction(nullptr), -10000);
  const int action = 0;
  ASSERT_EQ(verifier.SetCurrentAction(&action), 0);
  FaceResult face;
  EXPECT_EQ(verifier.GetLastAppendedFaceResult(&face), -4600);
  EXPECT_EQ(verifier.AppendFrame(colour, gray), -4600);  // before SetFaceLocation
  verifier.SetFaceLocation(kWidth, kHeight, kX, kY, kW, kH);
  // A black frame through the real detector: no face.
  ASSERT_EQ(verifier.AppendFrame(colour, gray), 0);
  ASSERT_EQ(verifier.GetLastAppendedFaceResult(&face), 0);
  // A frame without a face is still a processed frame. It answers 0 and leaves a record, and the
  // missing face shows only in mEnabled and in the error code.
  EXPECT_FALSE(face.mFaceDet.mEnabled);
  std::set<ErrorCodeOfInAction::ErrorCode> errors;
  ASSERT_EQ(verifier.GetErrorCodeOfInAction(&errors), 0);
  EXPECT_EQ(errors, std::set<ErrorCodeOfInAction::ErrorCode>{ErrorCodeOfInAction::kNoFace});
  EXPECT_EQ(verifier.UnsupportedOperation(), -10001);
}

// Model and parameters load without the member, so the gap is first noticed by Init, which answers
// -10008. The verifier must then refuse frames and still be destructible, although some of its
// parts may not have been created.
TEST_F(VerifierInitTest, AMissingMemberFailsInitAndDestructionStillEnds) {
  for (const char* missing :
       {"face_preprocessor_4_action_verifier", "eye_close_verifier", "eye_open_expression", "eye_close_expression",
        "mouth_open_verifier", "mouth_open_expression", "mouth_close_expression",
        "color_histogram_based_face_continuity", "face_rect_based_face_continuity",
        "face_pose_based_face_continuity", "dark_illumination_classification"}) {
    // Model keys are shared process-wide: a fresh directory per case.
    test::TempDir dir;
    test::VerifierConfig config;
    ASSERT_EQ(test::WriteVerifierConfig(dir, test::DefaultVerifierKeys(), missing, &config), 0);
    FacialActionVerifierModel model;
    FacialActionVerifierParam param;
    ASSERT_EQ(model.Load(config.model), 0) << missing;
    ASSERT_EQ(param.Load(config.param), 0) << missing;
    int code = 0;
    // The verifier is created and destroyed inside the background thread, so the time limit covers
    // its destructor. The lambda writes to code by reference, which is why code is read only after
    // Finished.
    test::Background life([&] {
      FacialActionVerifier verifier;
      code = verifier.Init(&model, &param);
      const int action = 50;
      verifier.SetCurrentAction(&action);
      verifier.SetFaceLocation(kWidth, kHeight, kX, kY, kW, kH);
      Image colour(kWidth, kHeight, 3), gray(kWidth, kHeight, 1);
      EXPECT_EQ(verifier.AppendFrame(colour, gray), -10007) << missing;
    });
    EXPECT_TRUE(life.Finished(test::kReturnsWithin)) << missing;
    EXPECT_EQ(code, -10008) << missing;
  }
}

TEST(VerifierLifecycleTest, DestructionWithoutInitDoesNotBlock) {
  // The destructor has no workers to wait for here, and waiting for them anyway would exceed the
  // time limit.
  test::Background life([] { FacialActionVerifier verifier; });
  EXPECT_TRUE(life.Finished(test::kReturnsWithin));
}

// ---- hand values ----

TEST(VerifierHandValuesTest, SetFaceLocation) {
  FacialActionVerifier verifier;
  EXPECT_EQ(verifier.SetFaceLocation(300, 400, 0.1f, 0.2f, 0.5f, 0.5f), 0);
  // A reference to the verifier's own parameters, not a snapshot: the second SetFaceLocation below
  // is visible through p without fetching it again.
  const FacialActionVerifierParam& p = verifier.GetParam();
  // The requested 0.1 * 300 = 30 appears as 130 and the right edge 30 + 150 = 180 as 280, so the
  // window sits 100 pixels further right than the fractions alone give. Vertically there is no
  // shift: 0.2 * 400 = 80 and 80 + 200 = 280.
  EXPECT_EQ(p.mWindowLeft, 130);
  EXPECT_EQ(p.mWindowRight, 280);
  EXPECT_EQ(p.mWindowTop, 80);
  EXPECT_EQ(p.mWindowBottom, 280);
  // 120 and 240 are 0.4 and 0.8 of the width 300. With a width of 360 below, the same shares give
  // 144 and 288.
  EXPECT_EQ(p.mMinFaceWidth, 120);
  EXPECT_EQ(p.mMaxFaceWidth, 240);
  verifier.SetFaceLocation(360, 400, 0.1f, 0.2f, 0.5f, 0.5f);
  EXPECT_EQ(p.mMinFaceWidth, 144);
  EXPECT_EQ(p.mMaxFaceWidth, 288);
}

TEST(VerifierHandValuesTest, SearchRegionAroundTheDetectionBox) {
  const Image image(kWidth, kHeight, 1);
  test::FaceRecordRecipe recipe;
  recipe.box = Rect(200, 100, 100, 100);
  const FaceResult face = test::MakeFaceRecord(recipe);
  FaceDetectorWithAlignmentInferOption option;
  ASSERT_EQ(FacialActionVerifier::SetSearchRegion(image, face, &option, 0.2, 0.9, 1.1), 0);
  EXPECT_TRUE(option.mUseSearchArea);
  // The box grows by 0.2 * 100 = 20 pixels on each side and is then divided by the image size.
  // Left is (200 - 20) / 640 = 0.28125. Right and bottom end one pixel further out, at 321 and
  // 221.
  EXPECT_NEAR(option.mSearchX1, 0.28125, 1e-12);
  EXPECT_NEAR(option.mSearchY1, 80.0 / 480, 1e-12);
  EXPECT_NEAR(option.mSearchX2, 321.0 / 640, 1e-12);
  EXPECT_NEAR(option.mSearchY2, 221.0 / 480, 1e-12);
  EXPECT_NEAR(option.mSearchY1, 0.16667, 1e-5);
  EXPECT_NEAR(option.mSearchX2, 0.50156, 1e-5);
  EXPECT_NEAR(option.mSearchY2, 0.46042, 1e-5);
  EXPECT_TRUE(option.mUseSizeRatio);
  // Size limits are relative to the image width: 0.9 * 100 / 640 = 0.140625 and 1.1 * 100 / 640 =
  // 0.171875.
  EXPECT_NEAR(option.mMinSizeRatio, 0.140625, 1e-12);
  EXPECT_NEAR(option.mMaxSizeRatio, 0.171875, 1e-12);
}

TEST(VerifierHandValuesTest, ExpressionScoreTerms) {
  FacialActionVerifier verifier;
  FaceResult face = test::MakeFaceRecord();
  test::WriteAttributeResult(&face, "eye_open_result", true, 2.0);
  test::WriteAttributeResult(&face, "eye_close_result", false, -1.0);
  // ComputeExpressionScore adds to the value passed in and does not start from 0, so score must be
  // set again before each call.
  double score = 100.0;
  ASSERT_EQ(verifier.ComputeExpressionScore(face, &score), 0);
  // Eyes open and not closed; the absent mouth results read negative at 0.
  const double eyes = 2.5 * Sigmoid(2.0) + 2.5 * Sigmoid(1.0);
  EXPECT_NEAR(eyes, 4.0296, 1e-4);
  // The absent mouth results each contribute half of their weight, because Sigmoid(0) is 0.5: plus
  // 1.25 for "not open", minus 2.5 for "not closed". The total is about 102.78.
  EXPECT_NEAR(score, 100.0 + eyes + 2.5 * 0.5 - 5.0 * 0.5, 1e-12);

  test::WriteAttributeResult(&face, "mouth_close_result", false, -0.5);
  test::WriteAttributeResult(&face, "mouth_open_result", true, 1.5);
  score = 100.0;
  verifier.ComputeExpressionScore(face, &score);
  // When both results agree on an open mouth, a flat 5 is taken off in addition to the two
  // confidence terms: 104.03 - 5 - 1.56 - 2.04 is about 95.43.
  EXPECT_NEAR(score, 100.0 + eyes - 5.0 - 2.5 * Sigmoid(0.5) - 2.5 * Sigmoid(1.5), 1e-12);

  test::WriteAttributeResult(&face, "mouth_close_result", true, 1.0);  // both positive
  score = 100.0;
  verifier.ComputeExpressionScore(face, &score);
  // With contradicting results each one counts by itself: the closed mouth adds about 1.83 and the
  // open mouth takes off about 4.09, giving roughly 101.77.
  EXPECT_NEAR(score, 100.0 + eyes + 2.5 * Sigmoid(1.0) - 5.0 * Sigmoid(1.5), 1e-12);

  score = 1.0;  // a negative total becomes 0
  test::WriteAttributeResult(&face, "eye_open_result", false, -3.0);
  test::WriteAttributeResult(&face, "eye_close_result", true, 3.0);
  verifier.ComputeExpressionScore(face, &score);
  EXPECT_EQ(score, 0.0);
}

TEST_F(VerifierTest, PoseScoreGrowsWithTheRunOfStableFrames) {
  Start(50);
  Faces(0, 7);
  // Run k = 1, 1, 2, 3, 4, 5, then capped by the ring of 6.
  const double expected[] = {30, 30, 60, 80, 85, 60 - 10.0 / 3 + 30, 57.5 + 30};
  for (int f = 0; f < 7; ++f) {
    ASSERT_EQ(Append(f), 0);
    EXPECT_NEAR(mVerifier->GetLastFramePoseScore(), expected[f], 1e-9) << "frame " << f;
  }
  EXPECT_NEAR(expected[5], 86.667, 1e-3);
  // Replaces the frontal face that Faces scripted for frame 7. An angle_y of exactly 15 is already
  // too far, and a single such frame drops the score to 0 despite the long run before it.
  Face(7, kBox, 0, 15);  // turned too far: 0
  ASSERT_EQ(Append(7), 0);
  EXPECT_EQ(mVerifier->GetLastFramePoseScore(), 0.0);
}

TEST_F(VerifierTest, ErrorCodesOfTheLastFrame) {
  Start(50);
  ASSERT_EQ(Append(0), 0);  // no face
  std::set<ErrorCodeOfInAction::ErrorCode> errors;
  ASSERT_EQ(mVerifier->GetErrorCodeOfInAction(&errors), 0);
  EXPECT_EQ(errors, std::set<ErrorCodeOfInAction::ErrorCode>{ErrorCodeOfInAction::kNoFace});
  // The centre lies at x = 300, right of the window's edge at 275, yet no code reports it: the set
  // names only size and pose faults here.
  Face(1, Rect(150, 100, 300, 300), 25, 0);  // wider than 288, angle_x at or above 20
  ASSERT_EQ(Append(1), 0);
  ASSERT_EQ(mVerifier->GetErrorCodeOfInAction(&errors), 0);
  EXPECT_EQ(errors, (std::set<ErrorCodeOfInAction::ErrorCode>{ErrorCodeOfInAction::kFaceTooLarge,
                                                              ErrorCodeOfInAction::kPitchTooHigh}));
  // Width 100 is below the minimum of 144, angle_x sits exactly on the limit of -20, and angle_y
  // is past its limit of 15. The codes of frame 1 are absent from the expected set although errors
  // is reused, so each query must replace the set's contents.
  Face(2, Rect(200, 100, 100, 100), -20, 16);
  ASSERT_EQ(Append(2), 0);
  ASSERT_EQ(mVerifier->GetErrorCodeOfInAction(&errors), 0);
  EXPECT_EQ(errors, (std::set<ErrorCodeOfInAction::ErrorCode>{
                        ErrorCodeOfInAction::kFaceTooSmall, ErrorCodeOfInAction::kYawTooLarge,
                        ErrorCodeOfInAction::kPitchTooLow}));
}

// ---- action start ----

TEST_F(VerifierTest, ActionStartsWhenTheThreeEarlierFramesMatchTheCurrentOne) {
  // Frame 3 is the earliest start, as it is the first with three predecessors. A single bad frame
  // 1 delays the start to 5, the first frame whose three predecessors (2, 3, 4) leave it out.
  // Where every frame is wrong, no start comes.
  struct Case {
    const char* what;
    std::function<void(VerifierTest*)> script;  // frames 0..7
    int start;                                   // expected start frame
  } cases[] = {
      {"stable, centre on the window's right edge", [](VerifierTest*) {}, 3},
      {"frame 1 without a face", [](VerifierTest* t) { t->mEngines->Script(1, test::ScriptedFrame()); }, 5},
      {"frame 1 |angle_y| at the limit", [](VerifierTest* t) { t->Face(1, kBox, 0, 15); }, 5},
      {"frame 1 |angle_x| at the limit", [](VerifierTest* t) { t->Face(1, kBox, -20, 0); }, 5},
      {"frame 1 angle_x 11 from the current", [](VerifierTest* t) { t->Face(1, kBox, 11, 0); }, 5},
      {"frame 1 angle_y 11 from the current", [](VerifierTest* t) { t->Face(1, kBox, 0, -11); }, 5},
      {"frame 1 overlap 0.852", [](VerifierTest* t) { t->Face(1, Rect(212, 100, 150, 150)); }, 5},
      {"every face narrower than 144",
       [](VerifierTest* t) {
         // The centre stays at (275, 175), inside the window, so the width of 100 alone prevents
         // the start.
         for (int f = 0; f <= 7; ++f) t->Face(f, Rect(225, 125, 100, 100));
       },
       -1},
      {"every centre one pixel right of the window",
       [](VerifierTest* t) {
         for (int f = 0; f <= 7; ++f) t->Face(f, Rect(201, 100, 150, 150));
       },
       -1},
      {"every centre one pixel above the window",
       [](VerifierTest* t) {
         // The centre is at y = -28 + 75 = 47, one above the window's top of 48.
         for (int f = 0; f <= 7; ++f) t->Face(f, Rect(200, -28, 150, 150));
       },
       -1},
  };
  for (const Case& c : cases) {
    Build(test::DefaultVerifierKeys());
    Start(0);  // never passes, never restarted by these scripts
    Faces(0, 7);
    c.script(this);
    int start = -1;
    // Ends on the first start, whose number must equal the frame just appended: the start is
    // reported on the frame that completes the comparison, not one later.
    for (int f = 0; f <= 7 && start < 0; ++f) {
      ASSERT_EQ(Append(f), 0) << c.what;
      start = mVerifier->GetActionStartFrame();
      if (start >= 0) {
        EXPECT_EQ(start, f) << c.what;
      }
    }
    EXPECT_EQ(start, c.start) << c.what;
  }
}

// ---- passing ----

TEST_F(VerifierTest, EachActionPassesOnItsFrame) {
  // With steady frames the action starts at frame 3. Action 50 then passes on the next frame,
  // action 3 two frames after the closed eyes, and action 1 on the very frame the mouth opens. The
  // types expected at -1 must not pass on a steady face.
  struct Case {
    int action;
    std::function<void(VerifierTest*)> script;
    int passes;  // -1: never within frames 0..11
  } cases[] = {
      {50, [](VerifierTest*) {}, 4},
      {3,
       [](VerifierTest* t) {
         t->EyesOpen(4);
         t->EyesOpen(5);
         t->EyesClosed(6, 1.0);
       },
       8},
      {1,
       [](VerifierTest* t) {
         for (int f : {4, 5}) {
           t->mMouthOpen->Answer(f, false, -1.0);
           t->mMouthClose->Answer(f, true, 1.0);
         }
         t->mMouthOpen->Answer(6, true, 1.0);
         t->mMouthClose->Answer(6, false, -1.0);
       },
       6},
      // A nod: angle_x falls from +12 to -6 over steady frames.
      {53,
       [](VerifierTest* t) {
         // Four equal angles come first so that the action can start at frame 3; the fall begins
         // only afterwards, in steps of 6 degrees. It reaches -6 at frame 6 and passes one frame
         // later.
         const double ax[] = {12, 12, 12, 12, 6, 0, -6, -6, -6, -6, -6, -6};
         for (int f = 0; f < 12; ++f) t->Face(f, kBox, ax[f]);
       },
       7},
      {53,
       [](VerifierTest* t) {
         // The same movement, but it ends at -4, a fall of 16 degrees in place of 18. That is not
         // enough for a pass.
         const double ax[] = {12, 12, 12, 12, 6, 1, -4, -4, -4, -4, -4, -4};
         for (int f = 0; f < 12; ++f) t->Face(f, kBox, ax[f]);
       },
       -1},
      {0, [](VerifierTest*) {}, -1},
      {51, [](VerifierTest*) {}, -1},
      {52, [](VerifierTest*) {}, -1},
      {54, [](VerifierTest*) {}, -1},
      {60, [](VerifierTest*) {}, -1},
  };
  for (const Case& c : cases) {
    Build(test::DefaultVerifierKeys());
    // Before the start the machines are reset at frame 3: the blink and the
    // mouth scripts begin at frame 4.
    mEyeOpen->SetDefault(true, 2.0);
    Start(c.action);
    // The plain faces must be scripted before the case's own script, which overrides some of them.
    Faces(0, 11);
    c.script(this);
    EXPECT_EQ(RunUntilPass(0, 11), c.passes) << "action " << c.action;
  }
}

// Action 50 would pass on frame 4, but a pass needs a face in the current frame. One faceless
// frame does not interrupt the action either: the start stays at 3 and the pass comes with the
// next face. Once reached, the pass survives later faceless frames until a new action is set.
TEST_F(VerifierTest, APassWaitsForAFaceAndThenStays) {
  Start(50);
  Faces(0, 3);
  Faces(5, 5);
  EXPECT_EQ(RunUntilPass(0, 4), -1);  // frame 4 has no face
  EXPECT_EQ(mVerifier->GetActionStartFrame(), 3);
  EXPECT_EQ(RunUntilPass(5, 5), 5);
  ASSERT_EQ(Append(6), 0);  // no face
  EXPECT_EQ(Code(), 1000);
  EXPECT_EQ(Last().mAdditionalInfoSet["facial_action_verify_result"].asInt(), 1000);
  Start(50);  // the next action starts running
  EXPECT_EQ(Code(), 1002);
}

// ---- interruption ----

TEST_F(VerifierTest, EveryInterruptionCueRestartsTheAction) {
  struct Case {
    const char* what;
    std::function<void(VerifierTest*)> script;  // from frame 5 on
    int restart;
  } cases[] = {
      {"three frames without a face",
       [](VerifierTest* t) {
         for (int f = 5; f <= 7; ++f) t->mEngines->Script(f, test::ScriptedFrame());
       },
       7},
      {"the face jumps two thirds of its width",
       [](VerifierTest* t) {
         // 100 of 150 pixels sideways: old and new box share 50 of 250 columns, an overlap of 0.2.
         for (int f = 5; f <= 9; ++f) t->Face(f, Rect(300, 100, 150, 150));
       },
       5},
      {"the head turns 15 degrees at once",
       [](VerifierTest* t) {
         for (int f = 5; f <= 9; ++f) t->Face(f, kBox, 0, 9);
       },
       5},
      {"another face's texture",
       [](VerifierTest* t) {
         // Only marks the frame. The pixels are painted in the loop below, because the images are
         // shared by the frames and painting now would already change frames 0 to 4.
         t->mStripesOn = 5;
       },
       5},
  };
  for (const Case& c : cases) {
    Build(test::DefaultVerifierKeys());
    mStripesOn = -1;
    Start(0);
    Faces(0, 9);
    c.script(this);
    int restart = -1;
    for (int f = 0; f <= 9; ++f) {
      if (f == mStripesOn) {
        // Vertical stripes of 0 and 64 over the face.
        for (unsigned ch = 0; ch < 3; ++ch) {
          for (unsigned y = 100; y < 250; ++y) {
            // Covers exactly kBox, columns 200 to 349 and rows 100 to 249. It is painted once and
            // stays for the frames after it, as Append changes nothing but the stamp. The grey
            // image is left alone, so the cue comes from the colour image.
            for (unsigned x = 200; x < 350; ++x) mColour.SetPixel(x, y, ch, (x & 1) ? 64 : 0);
          }
        }
      }
      ASSERT_EQ(Append(f), 0) << c.what << " frame " << f;
      if (f == 3) {
        ASSERT_EQ(mVerifier->GetActionStartFrame(), 3) << c.what;
      }
      // A restart shows as a start frame other than 3. Only the first such value is kept, so later
      // restarts cannot hide when the first one happened.
      if (f > 4 && restart < 0 && mVerifier->GetActionStartFrame() != 3) restart = mVerifier->GetActionStartFrame();
    }
    EXPECT_EQ(restart, c.restart) << c.what;
    FillGrey(&mColour);
  }
}

// The first blink closes at frame 6 and would pass at frame 8, but the swap at frame 7 must
// discard it. The new face has to show open eyes and then closed ones by itself, and the best
// closed frame of the old face must not compete with it.
TEST_F(VerifierTest, AfterASwapTheBlinkIsRedoneAndTheNewClosedFrameKept) {
  Start(3);
  Faces(0, 6);
  EyesOpen(4);
  EyesOpen(5);
  EyesClosed(6, 2.0);
  // From frame 7 another face stands two thirds of a width to the right.
  for (int f = 7; f <= 14; ++f) Face(f, Rect(300, 100, 150, 150));
  EyesClosed(7, 2.0);
  EyesClosed(8, 1.0);  // closed eyes at once do not count: open eyes first
  EyesOpen(9);
  EyesOpen(10);
  EyesClosed(11, 1.0);
  for (int f = 0; f <= 5; ++f) ASSERT_EQ(Append(f), 0);
  ASSERT_EQ(Append(6), 0);
  EXPECT_TRUE(mVerifier->HasNewInActionFrame());
  ASSERT_EQ(Append(7), 0);
  // The restart happens on the swap frame itself, without waiting for three matching frames. The
  // new face's centre, at x = 375, is also outside the window, so the window does not hold back a
  // restart.
  EXPECT_EQ(mVerifier->GetActionStartFrame(), 7);
  EXPECT_EQ(Code(), 1002);
  for (int f = 8; f <= 10; ++f) {
    ASSERT_EQ(Append(f), 0);
    EXPECT_FALSE(mVerifier->HasNewInActionFrame()) << f;
    EXPECT_EQ(Code(), 1002) << f;
  }
  ASSERT_EQ(Append(11), 0);
  // If the old best of 2.0 were kept across the restart, this weaker frame would not be reported
  // as new.
  EXPECT_TRUE(mVerifier->HasNewInActionFrame());  // confidence 1.0, below the 2.0 of before the swap
  EXPECT_EQ(RunUntilPass(12, 14), 13);  // two frames after the closed one
}

// ---- classifiers and records ----

TEST_F(VerifierTest, ClassifiersRunByActionTypeAndAllFourForANewBestPose) {
  // Which classifier pairs an action needs on every frame with a face: action 0 needs both, action
  // 1 the mouth, action 3 the eyes, and actions 50 and 53 neither. A frame that sets a new best
  // pose score runs all four whatever the action.
  struct Case {
    int action;
    bool eyes, mouth;
  } cases[] = {{0, true, true}, {1, false, true}, {3, true, false}, {50, false, false}, {53, false, false}};
  for (const Case& c : cases) {
    Build(test::DefaultVerifierKeys());
    Start(c.action);
    Faces(0, 8);
    for (int f = 0; f <= 8; ++f) ASSERT_EQ(Append(f), 0);
    // Frames 0 and 2..6 raise the best pose score: all four; frame 1 scores
    // as frame 0, and the ring caps the score from frame 6 on.
    for (int f : {0, 2, 3, 4, 5, 6}) {
      for (const auto* k : {mEyeOpen.get(), mEyeClose.get(), mMouthOpen.get(), mMouthClose.get()}) {
        EXPECT_EQ(k->CallsOn(f), 1) << "action " << c.action << " frame " << f;
      }
    }
    for (int f : {1, 7, 8}) {
      EXPECT_EQ(mEyeOpen->CallsOn(f), c.eyes ? 1 : 0) << "action " << c.action << " frame " << f;
      EXPECT_EQ(mEyeClose->CallsOn(f), c.eyes ? 1 : 0) << "action " << c.action;
      EXPECT_EQ(mMouthOpen->CallsOn(f), c.mouth ? 1 : 0) << "action " << c.action;
      EXPECT_EQ(mMouthClose->CallsOn(f), c.mouth ? 1 : 0) << "action " << c.action;
    }
    const FaceResult last = Last();
    // Frame 8 is no new best, so its record holds only the results of the classifiers the action
    // asked for. Readers must expect the other keys to be missing.
    EXPECT_EQ(last.mAdditionalInfoSet.isMember("eye_open_result"), c.eyes);
    EXPECT_EQ(last.mAdditionalInfoSet.isMember("mouth_close_result"), c.mouth);
    EXPECT_TRUE(last.mAdditionalInfoSet.isMember("dark_illumination_classification"));
  }
}

TEST_F(VerifierTest, FramesRecordTheirResultsAndQuality) {
  Start(50);
  Faces(0, 1);
  ASSERT_EQ(Append(0), 0);
  FaceResult face = Last();
  EXPECT_TRUE(mVerifier->HasNewFanpaiClsFrame());
  EXPECT_TRUE(face.mFaceDet.mEnabled);
  EXPECT_EQ(face.mFaceAlign.mLandmarks.mFaceRect, kBox);
  const AttributeClassificationResult open = Stored(face, "eye_open_result");
  EXPECT_TRUE(open.isPositive);
  EXPECT_EQ(open.confidence, 2.0);
  // The default answers are open eyes and a closed mouth at the same confidences, so the eye and
  // mouth pairs contribute equally: 2 * 4.03 = 8.06, which makes the quality about 38.06.
  const double terms = 2 * (2.5 * Sigmoid(2.0) + 2.5 * Sigmoid(1.0));
  EXPECT_NEAR(face.mAdditionalInfoSet["rec_quality"].asDouble(), 30.0 + terms, 1e-9);
  EXPECT_NEAR(mVerifier->GetBestRecQuality(), 30.0 + terms, 1e-9);
  EXPECT_EQ(face.mAdditionalInfoSet["eye_close_state"].asInt(), 1);  // open eyes steadying
  EXPECT_EQ(face.mAdditionalInfoSet["mouth_open_state"].asInt(), 1);
  EXPECT_EQ(face.mAdditionalInfoSet["facial_action_verify_result"].asInt(), 1002);
  ASSERT_EQ(Append(1), 0);  // the same pose score: no new best, the pose score alone
  EXPECT_FALSE(mVerifier->HasNewFanpaiClsFrame());
  // Frame 1 scores 30 again, and an equal score is not a new best. The classifiers do not run for
  // action 50 then, so no expression terms are added.
  EXPECT_EQ(Last().mAdditionalInfoSet["rec_quality"].asDouble(), 30.0);
}

// After a frame without a face, box, landmarks and angles still hold the last known values, while
// mEnabled in the detection is false. Code reading such a record must test that flag first; the
// carried geometry does not mean a face was seen. Quality and pose score are 0.
TEST_F(VerifierTest, AFacelessFrameCarriesTheLastFace) {
  Start(50);
  Face(0, kBox, 4, -3);
  ASSERT_EQ(Append(0), 0);
  const FaceResult withFace = Last();
  ASSERT_EQ(Append(1), 0);
  const FaceResult faceless = Last();
  EXPECT_FALSE(faceless.mFaceDet.mEnabled);
  EXPECT_EQ(faceless.mFaceDet.mDetRect, kBox);
  EXPECT_TRUE(faceless.mFaceAlign.mEnabled);
  ASSERT_EQ(faceless.mFaceAlign.mLandmarks.mPoints.size(), withFace.mFaceAlign.mLandmarks.mPoints.size());
  for (const auto& point : withFace.mFaceAlign.mLandmarks.mPoints) {
    Point2Df carried;
    ASSERT_EQ(faceless.mFaceAlign.mLandmarks.GetPoint(point.first, &carried), 0);
    EXPECT_EQ(carried.x, point.second.x);
    EXPECT_EQ(carried.y, point.second.y);
  }
  EXPECT_EQ(faceless.mFacePose.mAngleX, 4.0);
  EXPECT_EQ(faceless.mFacePose.mAngleY, -3.0);
  EXPECT_EQ(faceless.mAdditionalInfoSet["rec_quality"].asDouble(), 0.0);
  EXPECT_EQ(mVerifier->GetLastFramePoseScore(), 0.0);
}

TEST_F(VerifierTest, AnErrorFrameLeavesANoFacePlaceholder) {
  Start(50);
  Faces(0, 8);
  // Gives frame 2 a box of its own, so that the check for kBox below would catch a slot still
  // holding frame 2's record.
  Face(2, Rect(210, 100, 150, 150));
  mEngines->Fail(ScriptedCall::kAlignment, 8, -777);
  for (int f = 0; f <= 7; ++f) ASSERT_EQ(Append(f), 0);
  ASSERT_EQ(Code(), 1000);
  // The engine's code is handed through unchanged. The frame still takes its place in the ring,
  // and the pass reached earlier is not lost.
  EXPECT_EQ(Append(8), -777);
  // Slot 8 % 6 held frame 2; now it holds frame 8's placeholder.
  const FaceResult face = Last();
  EXPECT_FALSE(face.mFaceDet.mEnabled);
  EXPECT_EQ(face.mFaceDet.mDetRect, kBox);
  EXPECT_EQ(face.mAdditionalInfoSet["facial_action_verify_result"].asInt(), 1000);
  std::set<ErrorCodeOfInAction::ErrorCode> errors;
  mVerifier->GetErrorCodeOfInAction(&errors);
  EXPECT_EQ(errors, std::set<ErrorCodeOfInAction::ErrorCode>{ErrorCodeOfInAction::kNoFace});
  EXPECT_EQ(Code(), 1000);
}

TEST_F(VerifierTest, SearchRegionsFollowTheFaceAndReturnToTheWholeImage) {
  Start(0);
  Face(0);
  ASSERT_EQ(Append(0), 0);
  EXPECT_EQ(mEngines->DetectionCalls().size(), 1u);  // found with option #0
  EXPECT_TRUE(mVerifier->GetSearchOption(0).mUseSearchArea);
  EXPECT_NEAR(mVerifier->GetSearchOption(1).mMinSizeRatio, 0.7 * 150 / kWidth, 1e-12);
  EXPECT_NEAR(mVerifier->GetSearchOption(2).mMaxSizeRatio, 1.3 * 150 / kWidth, 1e-12);
  ASSERT_EQ(Append(1), 0);
  const auto calls = mEngines->DetectionCalls();
  // One call for frame 0 and two for frame 1, where option #0 finds nothing and #1 is tried next.
  // Option #2 is not tried on this frame.
  ASSERT_EQ(calls.size(), 3u);  // #0, then #1
  EXPECT_EQ(calls[1].frame, 1);
  EXPECT_NEAR(calls[1].option.mMinSizeRatio, 0.9 * 150 / kWidth, 1e-12);
  EXPECT_NEAR(calls[2].option.mMinSizeRatio, 0.7 * 150 / kWidth, 1e-12);
  ASSERT_EQ(Append(2), 0);
  EXPECT_TRUE(mVerifier->GetSearchOption(0).mUseSearchArea);  // two faceless frames
  ASSERT_EQ(Append(3), 0);
  // After three faceless frames in a row, option #0 drops both its area and its size limits, so a
  // face may reappear anywhere and at any size. Option #1 keeps its region.
  EXPECT_FALSE(mVerifier->GetSearchOption(0).mUseSearchArea);  // three
  EXPECT_FALSE(mVerifier->GetSearchOption(0).mUseSizeRatio);
  EXPECT_TRUE(mVerifier->GetSearchOption(1).mUseSearchArea);
}

// A score of 0.3 is too low for a face by itself but enough when the box overlaps the face of the
// previous frame. In frame 3 the overlap is only 50 / 250 = 0.2, so the weak detection is dropped.
TEST_F(VerifierTest, AWeakDetectionQualifiesOnlyAsTheContinuedFace) {
  Start(0);
  Face(0, kBox, 0, 0, 0.3);                     // no previous face
  Face(1, kBox, 0, 0, 1.0);
  Face(2, kBox, 0, 0, 0.3);                     // continues frame 1
  Face(3, Rect(300, 100, 150, 150), 0, 0, 0.3);  // overlaps too little
  Face(4, kBox, 0, 0, 0.1);                     // below both thresholds
  const bool expected[] = {false, true, true, false, false};
  for (int f = 0; f <= 4; ++f) {
    ASSERT_EQ(Append(f), 0);
    const FaceResult face = Last();
    EXPECT_EQ(face.mFaceDet.mEnabled, expected[f]) << "frame " << f;
  }
}

TEST_F(VerifierTest, EyeLandmarksHeldToTheReferenceWhileTheFaceStaysPut) {
  Json::Value keys = test::DefaultVerifierKeys();
  keys["is_fix_eye_align"] = true;
  Build(keys);
  Start(0);
  // Eye distance 60 (0.4 of the box): eye points may move 1.8 vertically
  // against the nose and mouth, the face 3 in all.
  auto script = [&](int frame, double dy, double eyeDy) {
    FacialLandmarks landmarks = test::LandmarkFixture(kBox);
    for (auto& point : landmarks.mPoints) {
      point.second.y += dy;
      if (point.first == "left_eye_left") point.second.y += eyeDy;
    }
    test::ScriptedFrame answer;
    answer.detections.push_back({kBox, 1.0, 0});
    answer.landmarks = landmarks;
    mEngines->Script(frame, answer);
  };
  auto eyeY = [&]() {
    Point2Df p;
    EXPECT_EQ(Last().mFaceAlign.mLandmarks.GetPoint("left_eye_left", &p), 0);
    return p.y;
  };
  Point2Df start;
  test::LandmarkFixture(kBox).GetPoint("left_eye_left", &start);
  script(0, 0, 0);    // the reference
  script(1, 0, 2);    // the eye alone moved: set back
  script(2, 2, 0);    // everything moved 2: kept, the new reference
  script(3, 2, 1.5);  // within 1.8 of the face's move: kept, the new reference
  script(4, 6, 0);    // the face moved 4 > 3: kept; only the reference's frame changes
  script(5, 6, -2);   // still 4 from frame 3's face: kept
  // Frame 1 returns to the reference because 2 exceeds 1.8. Frame 3 moves the eye by 1.5 against
  // the face and keeps it: 2 + 1.5 = 3.5. Frame 5 tells which face is compared: measured against
  // frame 4 the eye moved 2 alone and would be set back to +6, but against frame 3 the face moved
  // 4, so +4 stays.
  const double expected[] = {start.y, start.y, start.y + 2, start.y + 3.5, start.y + 6, start.y + 4};
  for (int f = 0; f <= 5; ++f) {
    ASSERT_EQ(Append(f), 0);
    EXPECT_NEAR(eyeY(), expected[f], 1e-9) << "frame " << f;
  }
}

// ---- robustness ----

TEST_F(VerifierTest, AThrowingWorkerSpoilsOnlyItsOwnFrame) {
  Start(0);
  Faces(0, 4);
  // A classifier that throws costs only its own result: frame 1 keeps its face and reads "eyes
  // open" as negative at 0, while the mouth result is intact. A detector that throws costs the
  // face of its frame.
  mEyeOpen->ThrowOn(1);
  mEngines->throwOn = 3;
  for (int f = 0; f <= 4; ++f) {
    int code = -1;
    // A worker that died without answering would leave AppendFrame waiting, so the call runs with
    // a time limit. ASSERT is needed because a later append cannot sensibly follow one that is
    // still running.
    test::Background append([&] { code = Append(f); });
    ASSERT_TRUE(append.Finished(test::kReturnsWithin)) << f;
    ASSERT_EQ(code, 0) << f;
    const FaceResult face = Last();
    EXPECT_EQ(face.mFaceDet.mEnabled, f != 3) << f;
    if (f == 3) continue;
    const AttributeClassificationResult open = Stored(face, "eye_open_result");
    EXPECT_EQ(open.isPositive, f != 1) << f;
    EXPECT_EQ(open.confidence, f == 1 ? 0.0 : 2.0) << f;
    EXPECT_TRUE(Stored(face, "mouth_close_result").isPositive) << f;
  }
}

// The failed frame reports -10008 and leaves a faceless record, as other errors do. Frame 2 then
// proves that no leftover answer of frame 1 sits in the queues: it would be taken for frame 2's
// own and shift the results by one.
TEST_F(VerifierTest, AFrameThatRunsOutOfMemoryAnswersMinus10008) {
  Start(0);
  Faces(0, 2);
  mEngines->outOfMemoryOn = 1;
  ASSERT_EQ(Append(0), 0);
  EXPECT_EQ(Append(1), -10008);
  EXPECT_FALSE(Last().mFaceDet.mEnabled);
  std::set<ErrorCodeOfInAction::ErrorCode> errors;
  EXPECT_EQ(mVerifier->GetErrorCodeOfInAction(&errors), 0);
  EXPECT_EQ(errors, std::set<ErrorCodeOfInAction::ErrorCode>{ErrorCodeOfInAction::kNoFace});
  // The workers answered that frame's requests: the next frame is whole.
  ASSERT_EQ(Append(2), 0);
  EXPECT_TRUE(Last().mFaceDet.mEnabled);
  EXPECT_EQ(Stored(Last(), "eye_open_result").confidence, 2.0);
}

// Whether an allocation far beyond the machine fails here instead of being
// reported by a sanitizer or promised by an overcommitting kernel.
bool HugeAllocationsFail() {
#if defined(TAVRI_SANITIZED)
  return false;
#else
  std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
  int mode = 0;
  // Mode 1 lets the kernel grant any request, so the allocation would appear to succeed. If the
  // file cannot be read, as on a system without it, the allocation is assumed to fail.
  return !(overcommit >> mode) || mode != 1;
#endif
}

TEST_F(VerifierTest, ARingBeyondMemoryAnswersMinus10008) {
  if (!HugeAllocationsFail()) GTEST_SKIP() << "a huge allocation would not fail in this build";
  // Load refuses such a ring; a parameter set filled in by hand still gets it
  // through Setup.
  FacialActionVerifierParam param(*mRig.param);
  // Changes a copy, so the rig's own parameters keep their ring of 6.
  param.mBufferSize = std::numeric_limits<int>::max();
  FacePreprocessor4ActionVerifierParam* preParam = nullptr;
  ASSERT_EQ(GetParamAs(*mRig.param, "face_preprocessor_4_action_verifier", &preParam), 0);
  FacialActionVerifierParts parts;
  parts.preprocessor = std::make_shared<FacePreprocessor4ActionVerifier>(mEngines, *preParam);
  parts.eyeOpen = mEyeOpen;
  parts.eyeClose = mEyeClose;
  parts.mouthOpen = mMouthOpen;
  parts.mouthClose = mMouthClose;
  FacialActionVerifier verifier;
  // Setup accepts the set because the ring is not allocated here. The allocation comes with
  // SetCurrentAction, which must turn the failure into -10008 and not let the exception out.
  ASSERT_EQ(verifier.Setup(mRig.model.get(), &param, parts), 0);
  const int action = 3;
  EXPECT_EQ(verifier.SetCurrentAction(&action), -10008);
  verifier.SetFaceLocation(kWidth, kHeight, kX, kY, kW, kH);
  EXPECT_EQ(verifier.AppendFrame(mColour, mGray), -10007);  // no ring, no frame
  FaceResult face;
  EXPECT_EQ(verifier.GetLastAppendedFaceResult(&face), -4600);
}

// A worker can end in two ways: its input is finished, or it is interrupted. In both it must
// finish its output buffer, or a consumer waiting in Pop would wait for good. Pop reports the
// finished buffer as 320.
TEST(VerifierWorkerTest, AnEndedRunFinishesItsOutput) {
  for (bool interrupt : {false, true}) {
    auto classifier = std::make_shared<ScriptedClassifier>("eye");
    EyeExpressionClassifierThread runnable;
    runnable.SetClassifier(classifier);
    ObjectBuffer2<FaceImageResultPtr> in("", 10, 1, 0);
    ObjectBuffer2<AttributeClassificationResult> out("", 10, 1, 0);
    // Declared after the runnable and the buffers, so it is destroyed before them and the worker
    // does not outlive what it uses.
    ReturnableThread<EyeExpressionClassifierThread> thread(&runnable);
    ASSERT_EQ(thread.Start(&in, &out), 0);
    Image image(8, 8, 1);
    FaceResult face;
    ASSERT_EQ(in.Push({&image, &face}, nullptr), 0);
    AttributeClassificationResult answer;
    // Waiting for this first answer proves that the worker is running and has handled the image
    // before it is told to end.
    ASSERT_EQ(out.Pop(&answer, nullptr), 0);
    EXPECT_EQ(answer.attributeName, "eye");
    if (interrupt) {
      thread.Interrupt();
    } else {
      in.FinishProducer();
    }
    int code = 0;
    // Pop runs in the background because it blocks for as long as the buffer is empty and
    // unfinished.
    test::Background pop([&] { code = out.Pop(&answer, nullptr); });
    ASSERT_TRUE(pop.Finished(test::kReturnsWithin)) << interrupt;
    EXPECT_EQ(code, 320) << interrupt;
  }
  DetectionThread detection;
  ObjectBuffer2<FaceDetectionTaskPtr> in("", 10, 1, 1);
  ObjectBuffer2<FaceResult*> out("", 10, 1, 1);
  ReturnableThread<DetectionThread> thread(&detection);
  ASSERT_EQ(thread.Start(&in, &out), 0);
  // The detection worker is interrupted without having received a task or an engine, so it must
  // also close its output when it ends while waiting for its first input.
  thread.Interrupt();
  FaceResult* answer = nullptr;
  int code = 0;
  test::Background pop([&] { code = out.Pop(&answer, nullptr); });
  ASSERT_TRUE(pop.Finished(test::kReturnsWithin));
  EXPECT_EQ(code, 320);
}

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
