// Our detector against OpenCV's cascade classifier, with OpenCV's frontal-face
// cascade converted into the plain form, on a real photograph.
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "testsupport/detector_test_support.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

constexpr double kScaleFactor = 1.1;
constexpr int kMinSize = 24;

Rect ToRect(const cv::Rect& r) { return Rect(r.x, r.y, unsigned(r.width), unsigned(r.height)); }

double BestOverlap(const Rect& box, const std::vector<Rect>& others) {
  double best = 0;
  for (const Rect& o : others) best = std::max(best, box.GetOverlapRatio(o));
  return best;
}

class AgainstOpenCv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mOurs.Load(mDir.Path(), kFrontalFaceCascade, kScaleFactor, kMinSize), 0);
    ASSERT_EQ(LoadGrayTestImage("astronaut.png", &mGray), 0);
    ASSERT_TRUE(mPeer.load(kFrontalFaceCascade));
    mMat = cv::Mat(int(mGray.GetHeight()), int(mGray.GetWidth()), CV_8UC1, mGray.GetData());
  }

  // Every candidate window of ours, unmerged.
  std::vector<Rect> OurWindows(DetectorScanSizes sizes) {
    FaceDetector2Param param = mOurs.mParam;
    param.mScan.mOverlap = 2.0;  // no ratio passes: every candidate stays its own box
    FaceDetector2 detector;
    EXPECT_EQ(detector.Init(param, &mOurs.mModel), 0);
    std::vector<DetectedRect> found;
    EXPECT_EQ(detector.Detect(mGray, mGray.GetRect(), sizes, &found), 0);
    std::vector<Rect> boxes;
    for (const DetectedRect& f : found) boxes.push_back(f.mDetRect);
    return boxes;
  }

  test::TempDir mDir;
  DetectorUnderTest mOurs;
  ImageBaseCImg<unsigned char> mGray;
  cv::CascadeClassifier mPeer;
  cv::Mat mMat;
};

// OpenCV keeps a face where at least three windows group together; our
// candidates grouped by the same rule give the same faces, and our own merge
// keeps every one of them.
TEST_F(AgainstOpenCv, FindsTheSameFacesOnARealPhoto) {
  std::vector<cv::Rect> expected;
  mPeer.detectMultiScale(mMat, expected, kScaleFactor, 3, 0, cv::Size(kMinSize, kMinSize));
  ASSERT_FALSE(expected.empty());
  std::vector<Rect> theirs;
  for (const cv::Rect& e : expected) theirs.push_back(ToRect(e));

  std::vector<cv::Rect> grouped;
  for (const Rect& w : OurWindows(mOurs.mParam.mScan.mSizes))
    grouped.push_back(cv::Rect(w.x, w.y, int(w.width), int(w.height)));
  cv::groupRectangles(grouped, 3, 0.2);
  std::vector<Rect> ours;
  for (const cv::Rect& g : grouped) ours.push_back(ToRect(g));

  for (const Rect& t : theirs)
    EXPECT_GE(BestOverlap(t, ours), 0.5) << "OpenCV face at " << t.x << "," << t.y << " " << t.width;
  for (const Rect& o : ours)
    EXPECT_GE(BestOverlap(o, theirs), 0.5) << "our face at " << o.x << "," << o.y << " " << o.width;

  std::vector<DetectedRect> merged;
  ASSERT_EQ(mOurs.Detect(mGray, &merged), 0);
  std::vector<Rect> mergedBoxes;
  for (const DetectedRect& m : merged) mergedBoxes.push_back(m.mDetRect);
  for (const Rect& t : theirs) EXPECT_GE(BestOverlap(t, mergedBoxes), 0.5) << t.x << "," << t.y;
}

// At the cascade's own size no resampling is involved, so the two must take
// the same windows. OpenCV also refuses windows whose inner standard deviation
// is 10 or less (it skips near-flat windows before the cascade); ours has no
// such rule, so those are left out of the comparison.
TEST_F(AgainstOpenCv, TakesTheSameWindowsAtTheCascadeSize) {
  DetectorScanSizes sizes = mOurs.mParam.mScan.mSizes;
  sizes.mMaxWSize = sizes.mMaxHSize = kMinSize;
  sizes.mXStep = sizes.mYStep = 1;
  std::set<std::pair<int, int>> ours;
  for (const Rect& w : OurWindows(sizes)) {
    ASSERT_EQ(w.width, unsigned(kMinSize));
    ours.insert({w.x, w.y});
  }

  std::vector<cv::Rect> theirs;
  mPeer.detectMultiScale(mMat, theirs, kScaleFactor, 0, 0, cv::Size(kMinSize, kMinSize),
                         cv::Size(kMinSize, kMinSize));
  ASSERT_FALSE(theirs.empty());
  for (const cv::Rect& t : theirs)
    EXPECT_TRUE(ours.count({t.x, t.y})) << "OpenCV window at " << t.x << "," << t.y;

  size_t compared = 0;
  for (const auto& [x, y] : ours) {
    double sum = 0, squares = 0;
    for (int r = y + 1; r < y + kMinSize - 1; ++r)
      for (int c = x + 1; c < x + kMinSize - 1; ++c) {
        const double v = mMat.at<unsigned char>(r, c);
        sum += v;
        squares += v * v;
      }
    const double area = double(kMinSize - 2) * (kMinSize - 2);
    const double nf = area * squares - sum * sum;
    if (!(nf > 0) || area / std::sqrt(nf) >= 0.1) continue;
    ++compared;
    const cv::Mat window = mMat(cv::Rect(x, y, kMinSize, kMinSize)).clone();
    std::vector<cv::Rect> one;
    mPeer.detectMultiScale(window, one, kScaleFactor, 0, 0, cv::Size(kMinSize, kMinSize),
                           cv::Size(kMinSize, kMinSize));
    EXPECT_EQ(one.size(), 1u) << "OpenCV refuses our window at " << x << "," << y;
  }
  EXPECT_GE(compared, theirs.size());
}

}  // namespace
}  // namespace face
}  // namespace tavri
