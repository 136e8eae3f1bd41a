/*
 * Drives the preprocessor through scripted engines, so that choosing a face, choosing a box mode
 * and passing codes up are tested without a real detector. A test scripts an answer under a frame
 * number and passes in an image whose pixels carry that number; the engines read it back to pick
 * the answer and record the call. Each test has its own engines, shared with the preprocessor
 * under test, so the recorded calls can be checked afterwards. The last tests cover the state
 * before Init and the parameter set's own key.
 */
#include "face/module/facial_action/action_detector2/face_preprocessor_4_action_verifier.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/face_record_builder.h"
#include "testsupport/scripted_face_engines.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

using test::ScriptedCall;
using test::ScriptedDetection;
using test::ScriptedFrame;

// The number is what ties an image to its script; the picture content plays no part. Scripted
// boxes may therefore lie outside these 64 by 48 pixels, as the box at x 300 does further down.
ImageBaseCImg<unsigned char> Frame(int number, unsigned channels = 1) {
  ImageBaseCImg<unsigned char> image(64, 48, channels);
  test::StampFrameNumber(&image, number);
  return image;
}

// The detection status is 0, so a profile box can come only from the scripted yaw.
ScriptedFrame OneFace(const Rect& box, double score) {
  ScriptedFrame answer;
  answer.detections = {{box, score, 0}};
  return answer;
}

class PreprocessorOverScriptTest : public ::testing::Test {
 protected:
  // The parameter set is filled in directly instead of being loaded, and the engines are shared:
  // the test can script further frames and count calls after the preprocessor has been built.
  FacePreprocessor4ActionVerifier Preprocessor(bool is3dPose = true) {
    FacePreprocessor4ActionVerifierParam param;
    param.mIs3dPose = is3dPose;
    return FacePreprocessor4ActionVerifier(mEngines, param);
  }

  std::shared_ptr<test::ScriptedFaceEngines> mEngines = std::make_shared<test::ScriptedFaceEngines>();
};

// ProcessFace aligns on a grey copy, so a number that changed in the conversion would make the
// engines answer with another frame's script. The values run from 0 to the largest 32-bit int to
// cover the high bits too.
TEST(FrameNumberTest, SurvivesGreyConversionOfAColourFrame) {
  for (const int n : {0, 7, 300, 70000, 0x7fffffff}) {
    ImageBaseCImg<unsigned char> colour = Frame(n, 3);
    EXPECT_EQ(test::ReadFrameNumber(colour), n);
    ASSERT_EQ(colour.ConvertToGray(), 0);
    EXPECT_EQ(test::ReadFrameNumber(colour), n);
  }
  // An image without a stamp reads as -1, which cannot be mistaken for a scripted frame because
  // the tests number their frames from 0.
  EXPECT_EQ(test::ReadFrameNumber(ImageBaseCImg<unsigned char>(3, 3, 1)), -1);
}

TEST_F(PreprocessorOverScriptTest, DetectBestFaceKeepsTheHighestScoreFirstAmongEquals) {
  struct Case {
    std::vector<double> scores;
    int expected;  // index of the detection kept, -1 for none
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Scores that are not finite never win.
  const Case cases[] = {{{2.0, 3.5}, 1},          {{3.0, 3.0}, 0},         {{-1.2}, 0},
                        {{-3.0, -2.5, -2.9}, 1}, {{}, -1},                {{nan, 3.0}, 1},
                        {{nan, nan}, -1},         {{2.0, nan, 3.0}, 2},    {{3.0, nan, 3.0}, 0},
                        {{inf, 2.0}, 1},          {{-inf, -5.0}, 1},       {{nan, -inf, inf}, -1}};
  FacePreprocessor4ActionVerifier preprocessor = Preprocessor();
  int frame = 0;
  // The lone score -1.2 must win, so a search for the best that starts from 0 would fail here. In
  // {3.0, nan, 3.0} the first 3.0 stays: the NaN neither wins nor disturbs the tie rule. An
  // infinite score loses even to a lower finite one, as in {inf, 2.0}.
  for (const Case& c : cases) {
    SCOPED_TRACE(frame);
    ScriptedFrame answer;
    for (size_t i = 0; i < c.scores.size(); ++i) {
      // Box, score and status are derived from the index, so taking a field from the wrong
      // detection shows even when two scores are equal: index 1 gives x 10, width 21 and status 2.
      answer.detections.push_back({Rect(10 * int(i), 5, 20 + unsigned(i), 20), c.scores[i], int(i) + 1});
    }
    mEngines->Script(frame, answer);
    // Whatever else the record holds stays.
    FaceResult out = test::MakeFaceRecord();
    // Values the detector never produces here; finding them again after the call proves that only
    // the detection part of the record was written.
    out.mFaceAlign.mLandmarks.mFaceRect = Rect(1, 2, 3, 4);
    out.mFacePose.mAngleY = 33;
    FaceDetectorWithAlignmentInferOption option;
    option.mUseSearchArea = true;
    // The search limit differs per frame (0.25, 1.25, 2.25 and so on), so an option left over from
    // an earlier call would be noticed in the recorded one.
    option.mSearchX2 = 0.25 + frame;
    ASSERT_EQ(preprocessor.DetectBestFace(Frame(frame), &out, option), 0);
    EXPECT_EQ(out.mFaceDet.mEnabled, c.expected >= 0);
    if (c.expected >= 0) {
      const ScriptedDetection& kept = answer.detections[size_t(c.expected)];
      EXPECT_EQ(out.mFaceDet.mDetRect, kept.box);
      EXPECT_EQ(out.mFaceDet.mDetScore, kept.score);
      EXPECT_EQ(out.mFaceDet.mDetStatus, kept.status);
    }
    EXPECT_EQ(out.mFaceAlign.mLandmarks.mFaceRect, Rect(1, 2, 3, 4));
    EXPECT_EQ(out.mFacePose.mAngleY, 33);
    EXPECT_TRUE(out.mFaceAlign.mEnabled);
    const auto calls = mEngines->DetectionCalls();
    // Exactly one detection call is made per DetectBestFace, also when no detection is usable:
    // there is no second attempt at this level.
    ASSERT_EQ(calls.size(), size_t(frame + 1));
    EXPECT_EQ(calls.back().frame, frame);
    EXPECT_EQ(calls.back().option.mSearchX2, 0.25 + frame);
    ++frame;
  }
  // A failing detector finds no face.
  mEngines->Script(9, OneFace(Rect(1, 1, 20, 20), 5.0));
  // The failure takes precedence over the face scripted for the same frame. Its code does not
  // reach the caller: DetectBestFace returns 0 and leaves the detection disabled.
  mEngines->Fail(ScriptedCall::kDetection, 9, -103);
  FaceResult out = test::MakeFaceRecord();
  ASSERT_EQ(preprocessor.DetectBestFace(Frame(9), &out, {}), 0);
  EXPECT_FALSE(out.mFaceDet.mEnabled);
}

TEST_F(PreprocessorOverScriptTest, ProcessFaceChoosesTheBoxModeByYawAndStatus) {
  struct Case {
    double angleY;
    int status;
    int mode;
  };
  // The limit of 15 degrees itself still counts as frontal. Status 2 selects mode 4 and status 1
  // mode 5 without any yaw, and the last case fixes the order of the tests: yaw -20 alone would
  // give mode 5, but status 2 is looked at first and gives 4.
  const Case cases[] = {{0, 0, 0}, {15, 0, 0}, {-15, 0, 0}, {20, 0, 4}, {0, 2, 4},
                        {-20, 0, 5}, {0, 1, 5}, {-20, 2, 4}};
  FacePreprocessor4ActionVerifier preprocessor = Preprocessor();
  const Rect box(20, 10, 100, 100);
  int frame = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angleY << " " << c.status);
    ScriptedFrame answer;
    answer.angleX = -4;
    answer.angleY = c.angleY;
    answer.angleZ = 2;
    mEngines->Script(frame, answer);
    test::FaceRecordRecipe recipe;
    recipe.box = box;
    recipe.status = c.status;
    // The record starts without alignment and pose, so the enabled flags checked below can only
    // have been set by ProcessFace.
    recipe.alignment = recipe.pose = false;
    FaceResult face = test::MakeFaceRecord(recipe);
    // Emptied landmarks make sure that the face box is computed from this call's alignment and not
    // from what the recipe left behind.
    face.mFaceAlign.mLandmarks = FacialLandmarks();
    // A colour frame is aligned in grey.
    ASSERT_EQ(preprocessor.ProcessFace(Frame(frame, 3), &face), 0);
    EXPECT_TRUE(face.mFaceAlign.mEnabled);
    EXPECT_TRUE(face.mFacePose.mEnabled);
    EXPECT_EQ(face.mFacePose.mAngleX, -4);
    EXPECT_EQ(face.mFacePose.mAngleY, c.angleY);
    EXPECT_EQ(face.mFacePose.mAngleZ, 2);
    EXPECT_EQ(face.mFaceAlign.mLandmarks.mFaceRect, test::FixtureFaceRect(box, c.mode));
    ++frame;
  }
  // A face that is already detected costs one alignment per call and must not trigger detection
  // with alignment of the whole image.
  EXPECT_EQ(mEngines->CallCount(ScriptedCall::kAlignment), frame);
  EXPECT_EQ(mEngines->CallCount(ScriptedCall::kInference), 0);
  // The three profile boxes differ.
  EXPECT_NE(test::FixtureFaceRect(box, 0), test::FixtureFaceRect(box, 4));
  // If two modes gave the same box, the expectations in the loop could not tell them apart.
  EXPECT_NE(test::FixtureFaceRect(box, 4), test::FixtureFaceRect(box, 5));
}

// The script holds a yaw of 30, which would select mode 4 if it were used. With the pose switched
// off the yaw stays 0 and the frontal box results, both for a given face and for one found in the
// image.
TEST_F(PreprocessorOverScriptTest, WithoutPoseTheBoxIsFrontal) {
  FacePreprocessor4ActionVerifier preprocessor = Preprocessor(false);
  ScriptedFrame answer;
  answer.angleY = 30;
  answer.detections = {{Rect(20, 10, 100, 100), 1.0, 0}};
  mEngines->Script(1, answer);
  FaceResult face = test::MakeFaceRecord(test::FaceRecordRecipe{Rect(20, 10, 100, 100)});
  face.mFacePose = FacialPose();
  ASSERT_EQ(preprocessor.ProcessFace(Frame(1), &face), 0);
  EXPECT_FALSE(face.mFacePose.mEnabled);
  EXPECT_EQ(face.mFacePose.mAngleY, 0);
  EXPECT_EQ(face.mFaceAlign.mLandmarks.mFaceRect, Rect(20, 10, 100, 100));
  // An empty record has no enabled detection, so this second call takes the other path, through
  // detection with alignment.
  FaceResult found;
  ASSERT_EQ(preprocessor.ProcessFace(Frame(1), &found), 0);
  EXPECT_FALSE(found.mFacePose.mEnabled);
  EXPECT_EQ(found.mFaceAlign.mLandmarks.mFaceRect, Rect(20, 10, 100, 100));
  EXPECT_EQ(mEngines->CallCount(ScriptedCall::kPose), 0);
}

TEST_F(PreprocessorOverScriptTest, WithoutAGivenFaceItDetectsAndKeepsTheBest) {
  FacePreprocessor4ActionVerifier preprocessor = Preprocessor();
  // Frame 0 has no script, hence no detections, and ProcessFace has nothing to keep.
  FaceResult none;
  EXPECT_EQ(preprocessor.ProcessFace(Frame(0), &none), -4600);

  struct Case {
    double angleY;
    int mode;
  };
  int frame = 1;
  for (const Case& c : {Case{0, 0}, Case{20, 4}, Case{-20, 5}}) {
    SCOPED_TRACE(c.angleY);
    ScriptedFrame answer;
    answer.angleY = c.angleY;
    // All scores are negative and the best one occurs twice: index 1 must win over index 0 by
    // score and over index 2 by coming first.
    answer.detections = {{Rect(0, 0, 50, 50), -2.0, 0}, {Rect(100, 100, 100, 100), -1.0, 0},
                         {Rect(300, 0, 50, 50), -1.0, 0}};
    mEngines->Script(frame, answer);
    FaceResult face;
    ASSERT_EQ(preprocessor.ProcessFace(Frame(frame), &face), 0);
    EXPECT_TRUE(face.mFaceDet.mEnabled);
    EXPECT_EQ(face.mFaceDet.mDetRect, Rect(100, 100, 100, 100));
    EXPECT_TRUE(face.mFaceAlign.mEnabled);
    EXPECT_EQ(face.mFacePose.mAngleY, c.angleY);
    EXPECT_EQ(face.mFaceAlign.mLandmarks.mFaceRect, test::FixtureFaceRect(Rect(100, 100, 100, 100), c.mode));
    const auto calls = mEngines->DetectionCalls();
    EXPECT_EQ(calls.back().call, ScriptedCall::kInference);
    // The search on this path is not restricted by region or by size, whatever the verifier used
    // for its own detection before.
    EXPECT_FALSE(calls.back().option.mUseSearchArea);
    EXPECT_FALSE(calls.back().option.mUseSizeRatio);
    ++frame;
  }
}

TEST_F(PreprocessorOverScriptTest, WithoutAGivenFaceOnlyFiniteScoresCount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> scores;
    int expected;  // index of the face kept, -1 for none (-4600)
  };
  // The same rule as in DetectBestFace, checked on the other path: {nan, -1.0} keeps index 1, and
  // a list without a finite score counts as no face.
  const Case cases[] = {{{nan, -1.0}, 1}, {{nan}, -1}, {{inf, nan, -inf}, -1}, {{-2.0, nan, -1.0}, 2}};
  FacePreprocessor4ActionVerifier preprocessor = Preprocessor(false);
  int frame = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(frame);
    ScriptedFrame answer;
    for (size_t i = 0; i < c.scores.size(); ++i) {
      answer.detections.push_back({Rect(60 * int(i), 0, 50, 50), c.scores[i], 0});
    }
    mEngines->Script(frame, answer);
    FaceResult face;
    const int code = preprocessor.ProcessFace(Frame(frame), &face);
    if (c.expected < 0) {
      EXPECT_EQ(code, -4600);
    } else {
      ASSERT_EQ(code, 0);
      EXPECT_EQ(face.mFaceDet.mDetRect, answer.detections[size_t(c.expected)].box);
      EXPECT_EQ(face.mFaceDet.mDetScore, c.scores[size_t(c.expected)]);
    }
    ++frame;
  }
}

// Each frame number stands for one failing stage: 1 for alignment, 2 for detection with alignment,
// 3 for the pose. Frame 3 is processed with a given face and with none, because both paths end in
// the pose estimate.
TEST_F(PreprocessorOverScriptTest, FailuresOfTheEnginesArePassedUp) {
  FacePreprocessor4ActionVerifier preprocessor = Preprocessor();
  mEngines->Script(1, OneFace(Rect(0, 0, 60, 60), 1.0));
  mEngines->Fail(ScriptedCall::kAlignment, 1, -10007);
  mEngines->Fail(ScriptedCall::kInference, 2, -103);
  mEngines->Script(3, OneFace(Rect(0, 0, 60, 60), 1.0));
  mEngines->Fail(ScriptedCall::kPose, 3, -10000);
  FaceResult face = test::MakeFaceRecord();
  EXPECT_EQ(preprocessor.ProcessFace(Frame(1), &face), -10007);
  FaceResult none;
  EXPECT_EQ(preprocessor.ProcessFace(Frame(2), &none), -103);
  EXPECT_EQ(preprocessor.ProcessFace(Frame(3), &face), -10000);
  EXPECT_EQ(preprocessor.ProcessFace(Frame(3), &none), -10000);
  // Landmarks without the eyes give no face box.
  ScriptedFrame noEyes;
  noEyes.landmarks = FacialLandmarks();
  // One point makes the landmarks non-empty, so the failure comes from the missing eyes: alignment
  // and pose succeed, and the code is that of the face box.
  noEyes.landmarks->SetPoint("chin", Point2Df{5, 5});
  mEngines->Script(4, noEyes);
  EXPECT_EQ(preprocessor.ProcessFace(Frame(4), &face), -3403);
}

TEST(PreprocessorTest, NothingIsFoundOrProcessedBeforeInit) {
  FacePreprocessor4ActionVerifier preprocessor;
  FaceResult face = test::MakeFaceRecord();
  EXPECT_EQ(preprocessor.DetectBestFace(Frame(0), &face, {}), 0);
  EXPECT_FALSE(face.mFaceDet.mEnabled);
  // DetectBestFace has just disabled the detection; enabling it again sends ProcessFace down the
  // path for a given face.
  face.mFaceDet.mEnabled = true;
  EXPECT_EQ(preprocessor.ProcessFace(Frame(0), &face), -10007);
}

TEST(PreprocessorParamTest, PoseIsOnUnlessSetOff) {
  struct Case {
    std::string extra;
    int code;
    bool is3dPose;
  };
  for (const Case& c : {Case{"", 0, true}, Case{R"(, "is_3d_pose": false)", 0, false},
                        Case{R"(, "is_3d_pose": true)", 0, true}, Case{R"(, "is_3d_pose": "no")", -10309, true},
                        Case{R"(, "is_3d_pose": 0)", -10309, true}}) {
    SCOPED_TRACE(c.extra);
    FacePreprocessor4ActionVerifierParam param;
    // The other keys are the least the composite part accepts, so the code depends on the extra
    // text alone.
    EXPECT_EQ(param.Load(R"({"object_key_set": [], "common_path": "/x")" + c.extra + "}"), c.code);
    // After a value of the wrong type the member still holds its default, true.
    EXPECT_EQ(param.mIs3dPose, c.is3dPose);
  }
  FacePreprocessor4ActionVerifierParam param;
  // Without "object_key_set" the composite part fails with its own code, which Load hands on.
  EXPECT_EQ(param.Load(R"({"common_path": "/x"})"), -10302);
}

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
