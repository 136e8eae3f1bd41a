#include "testsupport/detector_test_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/utility/status.h"

namespace tavri {
namespace face {

int LoadGrayTestImage(const std::string& name, ImageBaseCImg<unsigned char>* gray) {
  ImageBaseCImg<unsigned char> colour;
  int code = colour.Load(std::string(TAVRI_TESTDATA_DIR) + "/" + name);
  if (code != 0) return code;
  return colour.GetGray(gray);
}

int LoadBenchmarkFrame(ImageBaseCImg<unsigned char>* frame) {
  ImageBaseCImg<unsigned char> gray;
  const int code = LoadGrayTestImage("astronaut.png", &gray);
  if (code != 0) return code;
  const cv::Mat square(int(gray.GetHeight()), int(gray.GetWidth()), CV_8UC1, gray.GetData());
  cv::Mat resized;
  cv::resize(square, resized, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
  return frame->CreateFromData(resized.data, 640, 480, 1);
}

int OpenCvFrontalFaces(const ImageBaseCImg<unsigned char>& gray, double scale, unsigned minSize,
                       std::vector<Rect>* faces) {
  cv::CascadeClassifier peer;
  if (!peer.load(kFrontalFaceCascade)) return status::kModelFileOpenFailed;
  const cv::Mat mat(int(gray.GetHeight()), int(gray.GetWidth()), CV_8UC1,
                    const_cast<unsigned char*>(gray.GetData()));
  std::vector<cv::Rect> found;
  peer.detectMultiScale(mat, found, scale, 3, 0, cv::Size(int(minSize), int(minSize)));
  faces->clear();
  for (const cv::Rect& r : found) faces->emplace_back(r.x, r.y, unsigned(r.width), unsigned(r.height));
  return status::kOk;
}

int DetectorUnderTest::Load(const std::string& dir, const std::string& xml, double scale,
                            unsigned minSize) {
  Json::Value modelConfig;
  int code = ConvertTestCascade(dir, xml, &modelConfig);
  if (code != 0) return code;
  code = mModel.Load(modelConfig);
  if (code != 0) return code;
  code = mParam.Load(OpenCvLikeDetectorConfig(mModel, scale, minSize));
  if (code != 0) return code;
  return mDetector.Init(mParam, &mModel);
}

int DetectorUnderTest::Detect(const ImageBaseCImg<unsigned char>& gray,
                              std::vector<DetectedRect>* faces) {
  return mDetector.Detect(gray, Rect(0, 0, gray.GetWidth(), gray.GetHeight()),
                          mParam.mScan.mSizes, faces);
}

}  // namespace face
}  // namespace tavri
