// The verifier on real frames: astronaut.png moving a few pixels per frame,
// found by the converted frontal cascade on the detection thread; alignment
// and pose answer the landmark fixture in the detected box and angles 0, the
// expression classifiers run on their synthetic models.
#include <memory>

#include <gtest/gtest.h>

#include "common/config/member_lookup.h"

#include "face/module/facial_action/action_detector2/facial_action_verifier.h"
#include "testsupport/verifier_test_support.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

using Image = ImageBaseCImg<unsigned char>;

class VerifierOnPhotoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Build(test::DefaultVerifierKeys())); }

  // A new verifier over the configuration with the own keys keys.
  void Build(const Json::Value& keys) {
    mVerifier.reset();
    mModel.reset(new FacialActionVerifierModel);
    mParam.reset(new FacialActionVerifierParam);
    test::VerifierConfig config;
    ASSERT_EQ(test::WriteVerifierConfig(mDir, keys, "", &config), 0);
    ASSERT_EQ(mModel->Load(config.model), 0);
    ASSERT_EQ(mParam->Load(config.param), 0);
    ASSERT_NO_FATAL_FAILURE(AdjustDetector());
    std::shared_ptr<test::ScriptedFaceEngines> engines;
    ASSERT_EQ(test::MakeCascadeFixtureEngines(*mModel, *mParam, &engines), 0);
    FacialActionVerifierParts parts;
    ASSERT_EQ(FacialActionVerifier::BuildParts(mModel.get(), mParam.get(), &parts), 0);
    FacePreprocessor4ActionVerifierParam* preParam = nullptr;
    ASSERT_EQ(GetParamAs(*mParam, "face_preprocessor_4_action_verifier", &preParam), 0);
    parts.preprocessor = std::make_shared<FacePreprocessor4ActionVerifier>(engines, *preParam);
    mVerifier.reset(new FacialActionVerifier);
    ASSERT_EQ(mVerifier->Setup(mModel.get(), mParam.get(), parts), 0);
  }

  // Changes the detector's scan before the engines are built.
  virtual void AdjustDetector() {}

  test::TempDir mDir;
  std::unique_ptr<FacialActionVerifierModel> mModel;
  std::unique_ptr<FacialActionVerifierParam> mParam;
  std::unique_ptr<FacialActionVerifier> mVerifier;
};

// The detected face (about 240 to 270 pixels wide, centred near (360, 290))
// lies within the widths 144 to 288 and the window (260 .. 452, 192 .. 384).
constexpr float kX = 0.25f, kY = 0.4f, kW = 0.3f, kH = 0.4f;
constexpr int kShifts[] = {0, 2, 4, 2, 0, 2, 4, 2};

// Appends the frame with the photo shifted by shift; the face must be found
// inside option #0's search area.
void AppendShifted(FacialActionVerifier* verifier, int shift, bool* found) {
  Image colour, gray;
  ASSERT_EQ(test::MakeAstronautFrame(shift, &colour, &gray), 0);
  const FaceDetectorWithAlignmentInferOption area = verifier->GetSearchOption(0);
  ASSERT_EQ(verifier->AppendFrame(colour, gray), 0);
  FaceResult face;
  ASSERT_EQ(verifier->GetLastAppendedFaceResult(&face), 0);
  *found = face.mFaceDet.mEnabled;
  if (!*found || !area.mUseSearchArea) return;
  const Rect& box = face.mFaceDet.mDetRect;
  EXPECT_GE(box.x, area.mSearchX1 * 640);
  EXPECT_LE(box.x + double(box.width), area.mSearchX2 * 640);
  EXPECT_GE(box.y, area.mSearchY1 * 480);
  EXPECT_LE(box.y + double(box.height), area.mSearchY2 * 480);
}

TEST_F(VerifierOnPhotoTest, TheMovingFaceIsFoundInsideTheSearchRegionOfEveryFrame) {
  mVerifier->SetFaceLocation(640, 480, kX, kY, kW, kH);
  int action = 50;
  ASSERT_EQ(mVerifier->SetCurrentAction(&action), 0);
  for (int f = 0; f < 8; ++f) {
    bool found = false;
    AppendShifted(mVerifier.get(), kShifts[f], &found);
    EXPECT_TRUE(found) << "frame " << f;
    EXPECT_TRUE(f == 0 || mVerifier->GetSearchOption(0).mUseSearchArea) << "frame " << f;
  }
}

// A steadier box. With the configuration's scale ladder of 1.1 and scan step
// 2 the merged box follows the best few windows of three scales about 25
// pixels apart, and the next frame's search window follows that box, so it
// wanders by 5 to 10 % from frame to frame. A ladder of 1.02 and a step of 1
// average many close windows; sizes 200 to 300 for the first frame's
// whole-image search keep it within the face's scales.
class VerifierOnSteadyPhotoTest : public VerifierOnPhotoTest {
 protected:
  void AdjustDetector() override {
    FacePreprocessor4ActionVerifierModel* preModel = nullptr;
    FacePreprocessor4ActionVerifierParam* preParam = nullptr;
    ASSERT_EQ(FindPart(*mModel, *mParam, "face_preprocessor_4_action_verifier", &preModel, &preParam), 0);
    FaceDetectorWithAlignmentModelAdapter* detectorModel = nullptr;
    FaceDetectorWithAlignmentParamAdapter* detectorParam = nullptr;
    ASSERT_EQ(FindPart(*preModel, *preParam, "face_detector_with_alignment", &detectorModel, &detectorParam), 0);
    DetectorScanSizes& sizes = detectorParam->mParam.mDetector.mScan.mSizes;
    sizes.mScale = 1.02;
    sizes.mXStep = sizes.mYStep = 1;
    sizes.mMinWSize = sizes.mMinHSize = 200;
    sizes.mMaxWSize = sizes.mMaxHSize = 300;
  }

  // Appends the photo shifted by shift; the frame's result code and start
  // frame afterwards.
  void Append(int shift, int* code, int* startFrame) {
    Image colour, gray;
    ASSERT_EQ(test::MakeAstronautFrame(shift, &colour, &gray), 0);
    ASSERT_EQ(mVerifier->AppendFrame(colour, gray), 0);
    FacialActionVerificationResult result;
    ASSERT_EQ(mVerifier->GetFacialActionVerificationResult(&result), 0);
    *code = result.code;
    *startFrame = mVerifier->GetActionStartFrame();
  }
};

TEST_F(VerifierOnSteadyPhotoTest, Action50StartsOnFrame3AndPassesOnFrame4) {
  mVerifier->SetFaceLocation(640, 480, kX, kY, kW, kH);
  int action = 50;
  ASSERT_EQ(mVerifier->SetCurrentAction(&action), 0);
  struct Expected {
    int code, startFrame;
  };
  const Expected expected[] = {{1002, -1}, {1002, -1}, {1002, -1}, {1002, 3}, {1000, 3}};
  for (int f = 0; f < 5; ++f) {
    int code = 0, startFrame = 0;
    ASSERT_NO_FATAL_FAILURE(Append(kShifts[f], &code, &startFrame));
    EXPECT_EQ(code, expected[f].code) << "frame " << f;
    EXPECT_EQ(startFrame, expected[f].startFrame) << "frame " << f;
    FaceResult face;
    ASSERT_EQ(mVerifier->GetLastAppendedFaceResult(&face), 0);
    EXPECT_TRUE(face.mFaceDet.mEnabled) << "frame " << f;
  }
}

TEST_F(VerifierOnSteadyPhotoTest, AJumpOfHalfAFaceRestartsTheAction) {
  // Action 51 never passes, so the start frame shows every restart. The face
  // is about 265 pixels wide; half a face to the left leaves option #0's and
  // #1's search areas, and the colour distance of the old face box is about
  // 0.46. With the colour threshold 0.3 the jump restarts the action at
  // once; with 0.5 the three frames without a face do.
  struct Case {
    int jump;
    double colourThreshold;
    int startFrames[4];  // after frames 4 to 7
  };
  const Case cases[] = {{0, 0.5, {3, 3, 3, 3}}, {-130, 0.3, {3, 5, 5, 5}}, {-130, 0.5, {3, 3, 3, 7}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "jump " << c.jump << ", threshold " << c.colourThreshold);
    Json::Value keys = test::DefaultVerifierKeys();
    keys["non_face_continuity_threshold"] = c.colourThreshold;
    ASSERT_NO_FATAL_FAILURE(Build(keys));
    mVerifier->SetFaceLocation(640, 480, kX, kY, kW, kH);
    int action = 51;
    ASSERT_EQ(mVerifier->SetCurrentAction(&action), 0);
    for (int f = 0; f < 8; ++f) {
      int code = 0, startFrame = 0;
      ASSERT_NO_FATAL_FAILURE(Append(f < 5 ? kShifts[f] : kShifts[f] + c.jump, &code, &startFrame));
      EXPECT_EQ(code, 1002) << "frame " << f;
      if (f >= 4) {
        EXPECT_EQ(startFrame, c.startFrames[f - 4]) << "frame " << f;
      }
    }
  }
}

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
