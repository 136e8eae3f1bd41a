// The verifier on real frames: astronaut.png moving a few pixels per frame,
// found by the converted frontal cascade on the detection thread; alignment
// and pose answer the landmark fixture in the detected box and angles 0, the
// expression classifiers run on their synthetic models.
#include <memory>

#include <gtest/gtest.h>

#include "common/config/member_lookup.h"

#include "face/module/facial_action/action_detector2/facial_action_verifier.h"
#include "face/module/facial_action/action_detector2/verifier_test_support.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

using Image = ImageBaseCImg<unsigned char>;

class VerifierOnPhotoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::VerifierConfig config;
    ASSERT_EQ(test::WriteVerifierConfig(mDir, test::DefaultVerifierKeys(), "", &config), 0);
    ASSERT_EQ(mModel.Load(config.model), 0);
    ASSERT_EQ(mParam.Load(config.param), 0);
    std::shared_ptr<test::ScriptedFaceEngines> engines;
    ASSERT_EQ(test::MakeCascadeFixtureEngines(mModel, mParam, &engines), 0);
    FacialActionVerifierParts parts;
    ASSERT_EQ(FacialActionVerifier::BuildParts(&mModel, &mParam, &parts), 0);
    FacePreprocessor4ActionVerifierParam* preParam = nullptr;
    ASSERT_EQ(GetParamAs(mParam, "face_preprocessor_4_action_verifier", &preParam), 0);
    parts.preprocessor = std::make_shared<FacePreprocessor4ActionVerifier>(engines, *preParam);
    mPreprocessor = parts.preprocessor;
    ASSERT_EQ(mVerifier.Setup(&mModel, &mParam, parts), 0);
  }

  test::TempDir mDir;
  FacialActionVerifierModel mModel;
  FacialActionVerifierParam mParam;
  std::shared_ptr<FacePreprocessor4ActionVerifier> mPreprocessor;
  FacialActionVerifier mVerifier;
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
  mVerifier.SetFaceLocation(640, 480, kX, kY, kW, kH);
  int action = 50;
  ASSERT_EQ(mVerifier.SetCurrentAction(&action), 0);
  for (int f = 0; f < 8; ++f) {
    bool found = false;
    AppendShifted(&mVerifier, kShifts[f], &found);
    EXPECT_TRUE(found) << "frame " << f;
    EXPECT_TRUE(f == 0 || mVerifier.GetSearchOption(0).mUseSearchArea) << "frame " << f;
  }
}

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
