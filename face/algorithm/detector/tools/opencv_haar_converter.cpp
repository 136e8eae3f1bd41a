#include "face/algorithm/detector/tools/opencv_haar_converter.h"

#include <cmath>

#include <opencv2/core.hpp>

#include "common/utility/file_utility.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {
namespace tools {
namespace {

// OpenCV lowers every stage threshold by this much when it loads a cascade.
constexpr double kStageThresholdEps = 1e-5;

int Unsupported(const char* what) {
  TAVRI_LOG(kLogError) << "cascade not convertible: " << what;
  return status::kNotSupported;
}

int Malformed(const char* what) {
  TAVRI_LOG(kLogError) << "malformed cascade: " << what;
  return status::kInvalidInput;
}

bool IsByte(int v) { return v >= 0 && v <= 255; }

int ReadFeatures(const cv::FileNode& node, int width, int height,
                 std::vector<std::vector<PlainRect>>* features) {
  for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it) {
    const cv::FileNode feature = *it;
    if (!feature["tilted"].empty() && int(feature["tilted"]) != 0) return Unsupported("tilted feature");
    const cv::FileNode rects = feature["rects"];
    if (rects.empty() || rects.size() > 25) return Malformed("rectangle count");
    std::vector<PlainRect> out;
    for (cv::FileNodeIterator r = rects.begin(); r != rects.end(); ++r) {
      std::vector<double> v;
      (*r) >> v;
      if (v.size() != 5) return Malformed("rectangle");
      const int x = int(v[0]), y = int(v[1]), w = int(v[2]), h = int(v[3]);
      const double weight = v[4];
      if (x != v[0] || y != v[1] || w != v[2] || h != v[3] || x < 0 || y < 0 || w < 0 || h < 0 ||
          x + w > width || y + h > height || !IsByte(x + w) || !IsByte(y + h))
        return Malformed("rectangle outside the window");
      if (weight != std::floor(weight) || weight < -128 || weight > 127)
        return Unsupported("non-integral rectangle weight");
      out.push_back({uint8_t(x), uint8_t(y), uint8_t(x + w), uint8_t(y + h), int8_t(weight)});
    }
    features->push_back(std::move(out));
  }
  return status::kOk;
}

}  // namespace

int ReadOpenCvHaarCascade(const std::string& xmlPath, PlainCascade* out) {
  if (!FileExists(xmlPath)) return status::kFileOpenFailed;
  try {
    cv::FileStorage storage(xmlPath, cv::FileStorage::READ);
    if (!storage.isOpened()) return Malformed("not a cascade file");
    const cv::FileNode cascade = storage["cascade"];
    if (cascade.empty()) return Unsupported("old cascade format");
    if (std::string(cascade["stageType"]) != "BOOST") return Unsupported("stage type");
    if (std::string(cascade["featureType"]) != "HAAR") return Unsupported("feature type");
    if (!cascade["featureParams"]["maxCatCount"].empty() &&
        int(cascade["featureParams"]["maxCatCount"]) != 0)
      return Unsupported("categorical features");
    const int width = int(cascade["width"]), height = int(cascade["height"]);
    if (width <= 2 || height <= 2 || width > 255 || height > 255) return Malformed("window size");

    std::vector<std::vector<PlainRect>> features;
    int code = ReadFeatures(cascade["features"], width, height, &features);
    if (code != 0) return code;

    PlainCascade result;
    result.width = width;
    result.height = height;
    result.sources = {{0, "gray"}};
    const cv::FileNode stages = cascade["stages"];
    if (stages.empty()) return Malformed("no stage");
    for (cv::FileNodeIterator s = stages.begin(); s != stages.end(); ++s) {
      PlainStage stage;
      stage.threshold = float(double((*s)["stageThreshold"]) - kStageThresholdEps);
      const cv::FileNode weak = (*s)["weakClassifiers"];
      for (cv::FileNodeIterator k = weak.begin(); k != weak.end(); ++k) {
        std::vector<double> nodes, leaves;
        (*k)["internalNodes"] >> nodes;
        (*k)["leafValues"] >> leaves;
        if (nodes.size() != 4 || leaves.size() != 2) return Unsupported("tree weak classifier");
        if (nodes[0] != 0 || nodes[1] != -1) return Unsupported("tree weak classifier");
        const double index = nodes[2];
        if (index < 0 || index >= double(features.size()) || index != std::floor(index))
          return Malformed("feature index");
        PlainStump stump;
        stump.channel = 0;
        stump.rects = features[size_t(index)];
        stump.threshold = float(nodes[3]);
        stump.leftValue = float(leaves[0]);
        stump.rightValue = float(leaves[1]);
        stage.stumps.push_back(std::move(stump));
      }
      result.stages.push_back(std::move(stage));
    }
    *out = std::move(result);
    return status::kOk;
  } catch (const cv::Exception& e) {
    TAVRI_LOG(kLogError) << "cannot read cascade " << xmlPath << ": " << e.what();
    return status::kInvalidInput;
  }
}

int ConvertOpenCvHaarCascade(const std::string& xmlPath, const std::string& dir,
                             const std::string& name) {
  PlainCascade cascade;
  int code = ReadOpenCvHaarCascade(xmlPath, &cascade);
  if (code != 0) return code;
  code = WriteStringToFile(dir + "/" + name + ".bin", WritePlainCascade(cascade));
  if (code != 0) return code;
  code = WriteStringToFile(dir + "/" + name + ".json",
                           CascadeModelJson(dir, "/" + name + ".bin", 1));
  if (code != 0) return code;
  // The converted cascade is derived from OpenCV's file: keep its notice with it.
  std::string xml;
  code = ReadFileToString(xmlPath, &xml);
  if (code != 0) return code;
  const size_t begin = xml.find("<!--"), end = xml.find("-->");
  const std::string notice = begin != std::string::npos && end != std::string::npos && end > begin
                                 ? xml.substr(begin + 4, end - begin - 4)
                                 : std::string();
  return WriteStringToFile(dir + "/" + name + ".LICENSE.txt",
                           "Converted from " + xmlPath + "\n" + notice + "\n");
}

}  // namespace tools
}  // namespace tavri
