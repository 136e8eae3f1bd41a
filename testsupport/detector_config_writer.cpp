#include "testsupport/detector_config_writer.h"

#include "common/config/json_config_helper.h"
#include "face/algorithm/detector/tools/opencv_haar_converter.h"

namespace tavri {
namespace face {

int ConvertTestCascade(const std::string& dir, const std::string& xml, Json::Value* modelConfig) {
  int code = tools::ConvertOpenCvHaarCascade(xml, dir, "cascade");
  if (code != 0) return code;
  JsonConfigHelper model;
  code = model.LoadFromFile(dir + "/cascade.json");
  if (code != 0) return code;
  *modelConfig = model.GetRoot();
  (*modelConfig)["common_path"] = dir;
  return 0;
}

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

}  // namespace face
}  // namespace tavri
