// LandmarkBasedFaceClassifierModel::Load on a model configuration and its SVM
// file. The input is the JSON text, a NUL byte, then the SVM file's bytes; the
// harness places the file itself ("common_path" and "svm_model_file" are
// replaced). An accepted model must score exactly the features its patches
// give, and Classify on a small face must not fail for other reasons than
// its documented ones.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/image/image_utility.h"
#include "common/utility/file_utility.h"
#include "face/algorithm/alignment/hog_false_alarm_filter/landmark_based_face_classifier.h"
#include "fuzz/fuzz_check.h"

namespace {

const std::string& Dir() {
  static const std::string dir = [] {
    char path[] = "/tmp/tavri-fuzz-classifier-XXXXXX";
    if (mkdtemp(path) == nullptr) std::abort();
    return std::string(path);
  }();
  return dir;
}

// The points of names spread over [8, 56] of a 64 x 64 picture, in the
// shape's own proportions.
void PlaceFace(const tavri::face::LandmarkBasedFaceClassifierModel& model,
               tavri::face::FacialLandmarks* face) {
  std::vector<std::string> names;
  std::vector<tavri::Point2Df> points;
  model.mMeanShape.GetNames(&names);
  model.mMeanShape.GetAllPoints(&points);
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (const auto& p : points) {
    minX = std::fmin(minX, p.x), maxX = std::fmax(maxX, p.x);
    minY = std::fmin(minY, p.y), maxY = std::fmax(maxY, p.y);
  }
  const double span = std::fmax(maxX - minX, maxY - minY);
  for (int id : model.mLandmarkIds) face->SetPoint(id, {32, 32});
  for (size_t i = 0; i < names.size() && i < points.size(); ++i) {
    const double f = span > 0 && std::isfinite(span) ? 48 / span : 0;
    double x = 8 + (points[i].x - minX) * f, y = 8 + (points[i].y - minY) * f;
    if (!std::isfinite(x)) x = 32;
    if (!std::isfinite(y)) y = 32;
    face->SetPoint(names[i], {x, y});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  if (split == std::string::npos) return 0;
  tavri::JsonConfigHelper json;
  if (json.LoadFromString(input.substr(0, split), false) != 0 || !json.GetRoot().isObject()) return 0;
  if (tavri::WriteStringToFile(Dir() + "/svm.bin", input.substr(split + 1)) != 0) std::abort();
  json.GetRoot()["common_path"] = Dir();
  json.GetRoot()["svm_model_file"] = "/svm.bin";

  tavri::face::LandmarkBasedFaceClassifierModel model;
  if (model.Load(json.GetRoot()) != 0) return 0;
  const int64_t cellsX = model.mRectWidth / model.mBinSize, cellsY = model.mRectHeight / model.mBinSize;
  TAVRI_FUZZ_CHECK(cellsX >= 3 && cellsY >= 3 && model.mRadius > 0 && std::isfinite(model.mRadius));
  TAVRI_FUZZ_CHECK(model.mSvm.GetDimension() ==
                   int64_t(model.mLandmarkIds.size()) * (cellsX - 2) * (cellsY - 2) * 31);
  // Patches beyond 256 x 256 pixels are valid but slow to evaluate.
  if (int64_t(model.mRectWidth) * model.mRectHeight > 256 * 256) return 0;

  tavri::face::LandmarkBasedFaceClassifier classifier;
  if (classifier.Init(0.0, &model) != 0) return 0;
  tavri::ImageBaseCImg<unsigned char> image(64, 64, 1);
  for (unsigned i = 0; i < 64 * 64; ++i) image.GetData()[i] = (unsigned char)(i * 37 % 251);
  tavri::face::FacialLandmarks face;
  PlaceFace(model, &face);
  double score = 0;
  bool isFace = false;
  const int code = classifier.Classify(image, face, &score, &isFace);
  // Shapes without spread, points that meet and faces the upright step
  // cannot box are refused; a shape that scales a patch to nothing answers
  // the empty matrix's size code (200, 201); nothing else.
  TAVRI_FUZZ_CHECK(code == 0 || code == -10000 || code == -3403 || code == 200 || code == 201);
  if (code == 0) TAVRI_FUZZ_CHECK(isFace == (score > 0.0));
  return 0;
}
