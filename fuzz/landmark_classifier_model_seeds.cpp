// Classifier configurations of the tests' form with SVM files from the SVM
// writers, one consistent and a few that the checks must refuse.
#include <json/value.h>

#include "common/config/json_config_helper.h"
#include "fuzz/fuzz_seeds.h"
#include "testsupport/landmark_classifier_writer.h"

namespace tavri {
namespace fuzz {
namespace {

Seed MakeSeed(const std::string& name, const test::LandmarkClassifierSpec& spec) {
  Json::Value config(Json::objectValue);
  config["rect_width"] = spec.rectWidth;
  config["rect_height"] = spec.rectHeight;
  config["bin_size"] = spec.binSize;
  config["radius"] = spec.radius;
  for (const test::MeanShapePoint& p : spec.meanShape) {
    config["mean_shape"][p.name]["x"] = p.x;
    config["mean_shape"][p.name]["y"] = p.y;
  }
  for (int id : spec.landmarkIds) config["landmark_ids"].append(id);
  config["svm_model_file"] = "/svm.bin";
  JsonConfigHelper json;
  json.SetRoot(config);
  return {name, json.ToCompactString() + std::string(1, '\0') + test::FloatSvmBytes(spec.svm)};
}

}  // namespace

std::vector<Seed> Seeds() {
  test::LandmarkClassifierSpec spec;
  spec.meanShape = {{"left_eye_center", 30, 30}, {"right_eye_center", 70, 30}, {"nose_center", 50, 55},
                    {"mouth_left", 38, 75}, {"mouth_right", 62, 75}};
  spec.landmarkIds = {2, 5};
  spec.svm = test::SingleFeatureSvm(2 * test::PatchFeatureLength(spec), 31 + 27, 0.5f);
  std::vector<Seed> seeds = {MakeSeed("two_patches", spec)};

  test::LandmarkClassifierSpec tilted = spec;
  tilted.meanShape[2] = {"right_eye_center", 70, 50};
  seeds.push_back(MakeSeed("tilted", tilted));

  test::LandmarkClassifierSpec wide = spec;
  wide.rectWidth = 32;
  wide.landmarkIds = {2, 5, 8, 10, 11};
  wide.svm = test::SingleFeatureSvm(5 * test::PatchFeatureLength(wide), 0, -1.0f);
  seeds.push_back(MakeSeed("five_patches", wide));

  test::LandmarkClassifierSpec meeting = spec;
  meeting.landmarkIds = {5, 5};
  seeds.push_back(MakeSeed("points_meet", meeting));

  test::LandmarkClassifierSpec shortSvm = spec;
  shortSvm.svm.weights.resize(31);
  seeds.push_back(MakeSeed("short_svm", shortSvm));
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
