// Detection with alignment on a real photograph: OpenCV's frontal-face
// cascade converted into the detector's form, an HSR model without stages
// and the false-alarm filter, against OpenCV's cascade classifier.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "common/utility/file_utility.h"
#include "face/algorithm/detalign/face_detector_with_alignment.h"
#include "testsupport/detector_test_support.h"
#include "testsupport/json_text.h"
#include "testsupport/landmark_classifier_writer.h"
#include "testsupport/shape_regression_writer.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

// Shared by the detector's configuration and the call to OpenCV, so that both start at the same
// window size and grow it by the same factor.
constexpr double kScaleFactor = 1.1;
constexpr unsigned kMinSize = 24;

class DetAlignOnAPhoto : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadGrayTestImage("astronaut.png", &mGray), 0);
    Json::Value cascadeModel;
    ASSERT_EQ(ConvertTestCascade(mDir.Path(), kFrontalFaceCascade, &cascadeModel), 0);
    // This second copy of the cascade lives in SetUp alone and serves to derive the detector
    // settings; detection itself runs on mModel.
    FaceDetector2Model detectorModel;
    ASSERT_EQ(detectorModel.Load(cascadeModel), 0);

    // Eyes and nose (ids 2, 5, 8) as fractions of the face box.
    ASSERT_EQ(WriteStringToFile(mDir.File("hsr.bin"),
                                test::WriteHsrModel({{{0.3, 0.38}, {0.7, 0.38}, {0.5, 0.6}}, {}})),
              0);
    test::LandmarkClassifierRecipe filter;
    filter.meanShape = {{"left_eye_center", 30, 30}, {"right_eye_center", 70, 30}, {"nose_center", 50, 55}};
    filter.landmarkIds = {2, 5};
    // With 31 values per patch, index 31 + 27 = 58 falls in the second patch, the one of id 5.
    filter.svm = test::SingleFeatureSvm(2 * test::PatchFeatureLength(filter), 31 + 27, 0.5f);

    Json::Value model(Json::objectValue);
    model["common_path"] = mDir.Path();
    model["detector"] = cascadeModel;
    model["hsr_regressor"] = test::ParseJson(test::HsrModelJson("", "hsr.bin"));
    // Without this flag the HSR model is not loaded, and inference would answer -10007.
    model["hsr_regressor"]["is_enable"] = true;
    model["landmark_based_face_classifier"] = test::LandmarkClassifierModelJson(filter, mDir.Path());
    ASSERT_EQ(mModel.Load(model), 0);

    Json::Value param(Json::objectValue);
    param["common_path"] = mDir.Path();
    param["detector"] = OpenCvLikeDetectorConfig(detectorModel, kScaleFactor, kMinSize);
    param["hsr_regressor"] = test::ParseJson(R"({"is_enable": true, "landmarks": [2, 5, 8],
        "output_stage_debug_image": false, "output_random_forest_debug_image": false,
        "infer_path": "", "attribute_names": []})");
    param["landmark_based_face_classifier"]["threshold"] = 0.0;
    // Score type 1 postpones suppression until the faces are aligned, so the filter's confidence
    // decides which of the overlapping windows survives.
    param["nms"] = test::ParseJson(R"({"overlap": 0.2, "mode": 1, "score_type": 1})");
    FaceDetectorWithAlignmentParam loaded;
    ASSERT_EQ(loaded.Load(param), 0);
    ASSERT_EQ(mDetAlign.Init(loaded, &mModel), 0);
  }

  std::vector<FaceResult> Find(double x1, double x2, double y1, double y2, double minRatio,
                               double maxRatio) {
    FaceDetectorWithAlignmentInferOption option;
    option.mUseSearchArea = option.mUseSizeRatio = true;
    option.mSearchX1 = x1;
    option.mSearchX2 = x2;
    option.mSearchY1 = y1;
    option.mSearchY2 = y2;
    option.mMinSizeRatio = minRatio;
    option.mMaxSizeRatio = maxRatio;
    std::vector<FaceResult> faces;
    EXPECT_EQ(mDetAlign.InferenceThreadUnsafe(mGray, &faces, option), 0);
    return faces;
  }

  test::TempDir mDir;
  ImageBaseCImg<unsigned char> mGray;
  // Declared before mDetAlign, which keeps a pointer to it, and therefore destroyed after it.
  FaceDetectorWithAlignmentModel mModel;
  FaceDetectorWithAlignment mDetAlign;
};

TEST_F(DetAlignOnAPhoto, FindsTheFaceOpenCvFindsWithLandmarksInside) {
  cv::CascadeClassifier peer;
  ASSERT_TRUE(peer.load(kFrontalFaceCascade));
  // The matrix borrows the image's pixels without a copy and takes rows before columns. No step is
  // given, so the rows must follow each other without padding.
  const cv::Mat mat(int(mGray.GetHeight()), int(mGray.GetWidth()), CV_8UC1, mGray.GetData());
  std::vector<cv::Rect> expected;
  peer.detectMultiScale(mat, expected, kScaleFactor, 3, 0, cv::Size(kMinSize, kMinSize));
  // Fatal, because the first element is read next; a single peer face also leaves no doubt which
  // one to compare.
  ASSERT_EQ(expected.size(), 1u);
  const Rect theirs(expected[0].x, expected[0].y, unsigned(expected[0].width),
                    unsigned(expected[0].height));

  const std::vector<FaceResult> faces = Find(0.25, 0.75, 0.0, 0.5, 0.1, 0.4);
  ASSERT_EQ(faces.size(), 1u);
  const Rect& box = faces[0].mFaceDet.mDetRect;
  // OpenCV averages the windows it groups, so its box need not be a window of the scan; an overlap
  // of half is asked for instead of equality.
  EXPECT_GE(box.GetOverlapRatio(theirs), 0.5)
      << box.x << "," << box.y << " " << box.width << " against " << theirs.x << "," << theirs.y
      << " " << theirs.width;
  std::vector<Point2Df> points;
  ASSERT_EQ(faces[0].mFaceAlign.mLandmarks.GetAllPoints(&points), 0);
  ASSERT_EQ(points.size(), 3u);
  // Without stages the landmarks are fixed fractions of the box: for a width of 100 the eyes lie
  // 30 and 70 from its left edge.
  for (const Point2Df& p : points) {
    EXPECT_GE(p.x, box.x);
    EXPECT_LE(p.x, box.GetRight());
    EXPECT_GE(p.y, box.y);
    EXPECT_LE(p.y, box.GetBottom());
  }
  EXPECT_TRUE(faces[0].mFaceAlign.mEnabled);
  // The score is a weighted sum less 0.5, so 0 would need a sum of exactly 0.5; any other value
  // shows that the filter wrote its result.
  EXPECT_NE(faces[0].mFaceAlign.mAlignConfidence, 0.0);
}

TEST_F(DetAlignOnAPhoto, FindsNothingBesideTheFaceOrBelowItsSize) {
  EXPECT_TRUE(Find(0.0, 0.25, 0.0, 0.5, 0.1, 0.4).empty());
  // Equal limits leave one window size, a tenth of the image width, in the area where the face was
  // found. Find also checks that an empty result still has status 0.
  EXPECT_TRUE(Find(0.25, 0.75, 0.0, 0.5, 0.1, 0.1).empty());
}

}  // namespace
}  // namespace face
}  // namespace tavri
