// Our detector against OpenCV's cascade classifier, with OpenCV's frontal-face
// cascade converted into the plain form, on a real photograph.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "face/algorithm/detector/detector_test_support.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

TEST(FaceDetector2AgainstOpenCv, FindsTheSameFacesOnARealPhoto) {
  test::TempDir dir;
  DetectorUnderTest ours;
  ASSERT_EQ(ours.Load(dir.Path(), kFrontalFaceCascade, 1.1, 24), 0);
  ImageBaseCImg<unsigned char> gray;
  ASSERT_EQ(LoadGrayTestImage("astronaut.png", &gray), 0);

  std::vector<DetectedRect> faces;
  ASSERT_EQ(ours.Detect(gray, &faces), 0);

  cv::CascadeClassifier peer(kFrontalFaceCascade);
  ASSERT_FALSE(peer.empty());
  const cv::Mat mat(int(gray.GetHeight()), int(gray.GetWidth()), CV_8UC1, gray.GetData());
  std::vector<cv::Rect> expected;
  peer.detectMultiScale(mat, expected, 1.1, 3, 0, cv::Size(24, 24));
  ASSERT_FALSE(expected.empty());

  for (const cv::Rect& e : expected) {
    const Rect box(e.x, e.y, unsigned(e.width), unsigned(e.height));
    double best = 0;
    for (const DetectedRect& f : faces) best = std::max(best, f.mDetRect.GetOverlapRatio(box));
    EXPECT_GE(best, 0.5) << "OpenCV face at " << e.x << "," << e.y << " " << e.width;
  }
  for (const DetectedRect& f : faces) {
    const Rect& r = f.mDetRect;
    double best = 0;
    for (const cv::Rect& e : expected)
      best = std::max(best, r.GetOverlapRatio(Rect(e.x, e.y, unsigned(e.width), unsigned(e.height))));
    EXPECT_GE(best, 0.5) << "our face at " << r.x << "," << r.y << " " << r.width;
  }
}

}  // namespace
}  // namespace face
}  // namespace tavri
