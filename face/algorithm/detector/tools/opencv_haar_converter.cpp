#include "face/algorithm/detector/tools/opencv_haar_converter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include <opencv2/core.hpp>

#include "common/utility/file_utility.h"
#include "common/utility/status.h"
#include "face/algorithm/tools/conversion_report.h"

namespace tavri {
namespace tools {
namespace {

// OpenCV lowers every stage threshold by this much when it loads a cascade.
constexpr double kStageThresholdEps = 1e-5;

// The range of the uint8_t rectangle edges; a larger value would wrap in the cast.
bool IsByte(int v) { return v >= 0 && v <= 255; }

// Appends one rectangle list per feature in file order, so a position in *features is the index
// that weak classifiers refer to. On a failure the lists read so far stay in the vector, which the
// caller discards.
int ReadFeatures(const cv::FileNode& node, int width, int height, const std::string& xmlPath,
                 std::vector<std::vector<PlainRect>>* features, std::string* error) {
  for (cv::FileNodeIterator it = node.begin(); it != node.end(); ++it) {
    const cv::FileNode feature = *it;
    const std::string where = Words(xmlPath, ": feature ", features->size());
    // The node is optional; a feature without it counts as upright.
    if (!feature["tilted"].empty() && int(feature["tilted"]) != 0)
      return Fail(error, status::kNotSupported, where,
                  "tilted by 45 degrees; only upright features can be converted");
    const cv::FileNode rects = feature["rects"];
    if (rects.empty() || rects.size() > 25)
      return Fail(error, status::kInvalidInput, where,
                  Words(rects.size(), " rectangles; 1 to 25 expected"));
    std::vector<PlainRect> out;
    for (cv::FileNodeIterator r = rects.begin(); r != rects.end(); ++r) {
      const std::string rect = Words("rectangle ", out.size(), " ");
      std::vector<double> v;
      (*r) >> v;
      if (v.size() != 5)
        return Fail(error, status::kInvalidInput, where,
                    Words(rect, "holds ", v.size(), " numbers; x, y, width, height, weight expected"));
      // The cast drops any fraction, so comparing with v afterwards finds values that are not
      // whole: 3.5 becomes 3 and no longer matches. A rectangle may touch the window's edge: in a
      // window 24 wide, x 18 with width 6 ends at 24 and passes, while width 7 ends at 25 and is
      // refused.
      const int x = int(v[0]), y = int(v[1]), w = int(v[2]), h = int(v[3]);
      const double weight = v[4];
      if (x != v[0] || y != v[1] || w != v[2] || h != v[3] || x < 0 || y < 0 || w < 0 || h < 0 ||
          x + w > width || y + h > height || !IsByte(x + w) || !IsByte(y + h))
        return Fail(error, status::kInvalidInput, where,
                    Words(rect, "(", v[0], " ", v[1], " ", v[2], " ", v[3], ") lies outside the ",
                          width, "x", height, " window"));
      // The weight is stored as int8_t, so a fraction or a value beyond that range would be
      // changed silently by the cast.
      if (weight != std::floor(weight) || weight < -128 || weight > 127)
        return Fail(error, status::kNotSupported, where,
                    Words(rect, "has the weight ", weight,
                          "; only whole weights from -128 to 127 can be converted"));
      // Stored as left, top, right and bottom edges, not as a size: 6 4 12 9 with weight -1
      // becomes 6, 4, 18, 13, -1.
      out.push_back({uint8_t(x), uint8_t(y), uint8_t(x + w), uint8_t(y + h), int8_t(weight)});
    }
    features->push_back(std::move(out));
  }
  return status::kOk;
}

// The stump of one weak classifier: a single split (internal nodes "0 -1
// feature threshold") with two leaves.
int ReadStump(const cv::FileNode& weak, const std::vector<std::vector<PlainRect>>& features,
              const std::string& where, PlainStump* out, std::string* error) {
  std::vector<double> nodes, leaves;
  weak["internalNodes"] >> nodes;
  weak["leafValues"] >> leaves;
  // In OpenCV's node layout a child number that is not positive names a leaf: 0 is leaf 0 and -1
  // is leaf 1. This pair therefore sends the left branch to leaves[0] and the right one to
  // leaves[1], as copied below.
  if (nodes.size() != 4 || leaves.size() != 2 || nodes[0] != 0 || nodes[1] != -1) {
    // Each split takes four numbers, so 8 values are reported as a tree of 2 splits; a count that
    // is not a multiple of four is reported as it is.
    const std::string found = nodes.size() % 4 == 0 && !nodes.empty()
                                  ? Words("a tree of ", nodes.size() / 4, " splits and ",
                                          leaves.size(), " leaves")
                                  : Words(nodes.size(), " internal-node values and ",
                                          leaves.size(), " leaves");
    return Fail(error, status::kNotSupported, where,
                found + "; only single-split stumps can be converted");
  }
  // Kept as a double until it is checked, so that the cast to size_t below only sees a whole
  // number inside the table. A NaN is refused too, as it never equals its own floor.
  const double index = nodes[2];
  if (index < 0 || index >= double(features.size()) || index != std::floor(index))
    return Fail(error, status::kInvalidInput, where,
                Words("feature index ", index, " outside the ", features.size(), " features"));
  // The same 0 that ReadOpenCvHaarCascade pairs with "gray" in the sources.
  out->channel = 0;
  out->rects = features[size_t(index)];
  out->threshold = float(nodes[3]);
  out->leftValue = float(leaves[0]);
  out->rightValue = float(leaves[1]);
  return status::kOk;
}

}  // namespace

// Everything is gathered in a local result and moved to *out as the last step, so a failure leaves
// *out as it was.
int ReadOpenCvHaarCascade(const std::string& xmlPath, PlainCascade* out, std::string* error) {
  errno = 0;
  if (!FileExists(xmlPath))
    return Fail(error, status::kFileOpenFailed, xmlPath, "cannot read the file" + SystemReason(errno));
  try {
    cv::FileStorage storage(xmlPath, cv::FileStorage::READ);
    if (!storage.isOpened())
      return Fail(error, status::kInvalidInput, xmlPath, "not an OpenCV storage file");
    const cv::FileNode cascade = storage["cascade"];
    if (cascade.empty())
      return Fail(error, status::kNotSupported, xmlPath,
                  "no \"cascade\" node (the old cascade format); only the current format can be "
                  "converted");
    const std::string stageType = cascade["stageType"], featureType = cascade["featureType"];
    if (stageType != "BOOST")
      return Fail(error, status::kNotSupported, xmlPath,
                  "stage type \"" + stageType + "\"; only BOOST can be converted");
    if (featureType != "HAAR")
      return Fail(error, status::kNotSupported, xmlPath,
                  "feature type \"" + featureType + "\"; only HAAR can be converted");
    // A missing count is taken as 0, which means numerical features.
    const cv::FileNode categories = cascade["featureParams"]["maxCatCount"];
    if (!categories.empty() && int(categories) != 0)
      return Fail(error, status::kNotSupported, xmlPath,
                  Words("categorical features (maxCatCount ", int(categories),
                        "); only numerical features can be converted"));
    // A missing node converts to 0 and is refused by the range test. The upper limit of 255 is
    // what lets right and bottom edges fit into a byte.
    const int width = int(cascade["width"]), height = int(cascade["height"]);
    if (width <= 2 || height <= 2 || width > 255 || height > 255)
      return Fail(error, status::kInvalidInput, xmlPath,
                  Words("window ", width, "x", height, "; 3 to 255 pixels each way expected"));

    std::vector<std::vector<PlainRect>> features;
    int code = ReadFeatures(cascade["features"], width, height, xmlPath, &features, error);
    if (code != 0) return code;

    PlainCascade result;
    result.width = width;
    result.height = height;
    result.sources = {{0, "gray"}};
    const cv::FileNode stages = cascade["stages"];
    if (stages.empty()) return Fail(error, status::kInvalidInput, xmlPath, "no stage");
    for (cv::FileNodeIterator s = stages.begin(); s != stages.end(); ++s) {
      PlainStage stage;
      // The subtraction is done in double and rounded to float once: 2.5 is stored as about
      // 2.49999.
      stage.threshold = float(double((*s)["stageThreshold"]) - kStageThresholdEps);
      const cv::FileNode weak = (*s)["weakClassifiers"];
      for (cv::FileNodeIterator k = weak.begin(); k != weak.end(); ++k) {
        // The sizes reached so far serve as 0-based numbers of the stage and classifier being
        // read.
        const std::string where = Words(xmlPath, ": stage ", result.stages.size(),
                                        ", weak classifier ", stage.stumps.size());
        PlainStump stump;
        code = ReadStump(*k, features, where, &stump, error);
        if (code != 0) return code;
        stage.stumps.push_back(std::move(stump));
      }
      result.stages.push_back(std::move(stage));
    }
    *out = std::move(result);
    return status::kOk;
  } catch (const cv::Exception& e) {
    // OpenCV raises for XML it cannot parse and for nodes it cannot convert.
    return Fail(error, status::kInvalidInput, xmlPath, "not readable as a cascade: " + e.err);
  }
}

int ConvertOpenCvHaarCascade(const std::string& xmlPath, const std::string& dir,
                             const std::string& name, std::string* error) {
  PlainCascade cascade;
  int code = ReadOpenCvHaarCascade(xmlPath, &cascade, error);
  if (code != 0) return code;
  errno = 0;
  code = CreateDirectories(dir, false);
  if (code != 0) {
    const std::string reason = errno == EEXIST ? " (a part of the path is not a folder)"
                                               : SystemReason(errno);
    return Fail(error, code, dir, "cannot create the output folder" + reason);
  }
  code = WriteFile(dir + "/" + name + ".bin", WritePlainCascade(cascade), error);
  if (code != 0) return code;
  // The model JSON names the cascade relative to its folder (no "common_path"): whoever loads it
  // gives the folder, so the folder can be moved.
  code = WriteFile(dir + "/" + name + ".json", CascadeModelJson("", "/" + name + ".bin", 1), error);
  if (code != 0) return code;
  // The converted cascade is derived from OpenCV's file: keep its notice with it.
  std::string xml;
  errno = 0;
  code = ReadFileToString(xmlPath, &xml);
  if (code != 0) return Fail(error, code, xmlPath, "cannot read the file" + SystemReason(errno));
  const size_t begin = xml.find("<!--"), end = xml.find("-->");
  const std::string notice = begin != std::string::npos && end != std::string::npos && end > begin
                                 ? xml.substr(begin + 4, end - begin - 4)
                                 : std::string();
  return WriteFile(dir + "/" + name + ".LICENSE.txt",
                   "Converted from " + xmlPath + "\n" + notice + "\n", error);
}

}  // namespace tools
}  // namespace tavri
