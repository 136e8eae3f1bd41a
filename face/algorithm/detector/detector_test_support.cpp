/*
 * Prepares both sides of a comparison between the project's cascade detector and OpenCV's. One
 * path runs OpenCV's classifier directly on a grey image; the other converts the same kind of XML
 * cascade to a JSON model, derives scan settings from that model and initialises the detector with
 * both. Steps that can fail return a status code, and the first non-zero one ends the sequence.
 */
#include "face/algorithm/detector/detector_test_support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "common/config/json_config_helper.h"
#include "common/utility/status.h"
#include "face/algorithm/detector/tools/opencv_haar_converter.h"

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
  // Wraps the pixels of gray without copying, so gray must outlive this header. cv::Mat takes rows
  // before columns, hence height first.
  const cv::Mat square(int(gray.GetHeight()), int(gray.GetWidth()), CV_8UC1, gray.GetData());
  cv::Mat resized;
  // Stretches to exactly 640 x 480 whatever the input's aspect ratio.
  cv::resize(square, resized, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
  return frame->CreateFromData(resized.data, 640, 480, 1);
}

int OpenCvFrontalFaces(const ImageBaseCImg<unsigned char>& gray, double scale, unsigned minSize,
                       std::vector<Rect>* faces) {
  cv::CascadeClassifier peer;
  if (!peer.load(kFrontalFaceCascade)) return status::kModelFileOpenFailed;
  // The cast is needed because cv::Mat takes a non-const pointer; detection only reads the pixels.
  const cv::Mat mat(int(gray.GetHeight()), int(gray.GetWidth()), CV_8UC1,
                    const_cast<unsigned char*>(gray.GetData()));
  std::vector<cv::Rect> found;
  // The 3 is minNeighbors and the 0 the flags; no maximum size is passed.
  peer.detectMultiScale(mat, found, scale, 3, 0, cv::Size(int(minSize), int(minSize)));
  // Cleared only after the cascade has loaded, so a load failure leaves the caller's list as it
  // was.
  faces->clear();
  for (const cv::Rect& r : found) faces->emplace_back(r.x, r.y, unsigned(r.width), unsigned(r.height));
  return status::kOk;
}

int ConvertTestCascade(const std::string& dir, const std::string& xml, Json::Value* modelConfig) {
  // The base name given here must match the cascade.json read back below.
  int code = tools::ConvertOpenCvHaarCascade(xml, dir, "cascade");
  if (code != 0) return code;
  JsonConfigHelper model;
  code = model.LoadFromFile(dir + "/cascade.json");
  if (code != 0) return code;
  *modelConfig = model.GetRoot();
  return 0;
}

// The model must already be loaded with at least one stage, since the threshold comes from the
// last element of its stage list.
Json::Value OpenCvLikeDetectorConfig(const FaceDetector2Model& model, double scale, unsigned minSize) {
  // OpenCV keeps a window when it passes every stage: the threshold is the
  // last stage's, so windows failing only the last stage are not candidates.
  const double lastStage = model.GetCascade().mStageThresholds.back();
  Json::Value config(Json::objectValue);
  config["search_area"]["x"] = 0;
  config["search_area"]["y"] = 0;
  config["search_area"]["w"] = 100000;
  config["search_area"]["h"] = 100000;
  config["inplane_rotation"]["is_enabled"] = false;
  Json::Value& d = config["detector"];
  d["isScaleImageMode"] = true;
  d["overlap"] = 0.5;
  d["mode"] = 0;
  d["minWSize"] = minSize;
  d["minHSize"] = minSize;
  d["maxWSize"] = 100000;
  d["maxHSize"] = 100000;
  d["minSizeRatio"] = 1.0;
  d["scale"] = scale;
  d["xStep"] = 2;
  d["yStep"] = 2;
  d["useCuda"] = false;
  d["cuaBlkH"] = 0;
  d["cuaBlkW"] = 0;
  d["threshold"] = lastStage;
  return config;
}

int DetectorUnderTest::Load(const std::string& dir, const std::string& xml, double scale,
                            unsigned minSize) {
  Json::Value modelConfig;
  int code = ConvertTestCascade(dir, xml, &modelConfig);
  if (code != 0) return code;
  code = mModel.Load(modelConfig);
  if (code != 0) return code;
  // Must follow the model load, because the settings take their threshold from mModel.
  code = mParam.Load(OpenCvLikeDetectorConfig(mModel, scale, minSize));
  if (code != 0) return code;
  // The detector receives the address of the sibling member mModel, so a copy of this object needs
  // its own Load.
  return mDetector.Init(mParam, &mModel);
}

int DetectorUnderTest::Detect(const ImageBaseCImg<unsigned char>& gray,
                              std::vector<DetectedRect>* faces) {
  return mDetector.Detect(gray, Rect(0, 0, gray.GetWidth(), gray.GetHeight()),
                          mParam.mScan.mSizes, faces);
}

}  // namespace face
}  // namespace tavri
