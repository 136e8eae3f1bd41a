// Classifier configurations of the tests' form with SVM files from the SVM
// writers, one consistent and a few that the checks must refuse.
#include <json/value.h>

#include "common/config/json_config_helper.h"
#include "fuzz/fuzz_seeds.h"
#include "testsupport/landmark_classifier_writer.h"

namespace tavri {
namespace fuzz {
namespace {

// The harness splits its input at the first NUL, so the JSON goes first and NULs within the SVM
// bytes do no harm. "common_path" is left out because the harness sets it.
Seed MakeSeed(const std::string& name, const test::LandmarkClassifierRecipe& recipe) {
  Json::Value config(Json::objectValue);
  config["rect_width"] = recipe.rectWidth;
  config["rect_height"] = recipe.rectHeight;
  config["bin_size"] = recipe.binSize;
  config["radius"] = recipe.radius;
  for (const test::MeanShapePoint& p : recipe.meanShape) {
    config["mean_shape"][p.name]["x"] = p.x;
    config["mean_shape"][p.name]["y"] = p.y;
  }
  for (int id : recipe.landmarkIds) config["landmark_ids"].append(id);
  config["svm_model_file"] = "/svm.bin";
  JsonConfigHelper json;
  json.SetRoot(config);
  // The separator is built by count, since appending a plain "\0" literal would add nothing.
  return {name, json.ToCompactString() + std::string(1, '\0') + test::FloatSvmBytes(recipe.svm)};
}

}  // namespace

std::vector<Seed> Seeds() {
  test::LandmarkClassifierRecipe recipe;
  recipe.meanShape = {{"left_eye_center", 30, 30}, {"right_eye_center", 70, 30}, {"nose_center", 50, 55},
                    {"mouth_left", 38, 75}, {"mouth_right", 62, 75}};
  recipe.landmarkIds = {2, 5};
  // The model check wants landmark count times features per patch, hence the factor 2 for ids 2
  // and 5.
  recipe.svm = test::SingleFeatureSvm(2 * test::PatchFeatureLength(recipe), 31 + 27, 0.5f);
  std::vector<Seed> seeds = {MakeSeed("two_patches", recipe)};

  test::LandmarkClassifierRecipe tilted = recipe;
  tilted.meanShape[2] = {"right_eye_center", 70, 50};
  seeds.push_back(MakeSeed("tilted", tilted));

  test::LandmarkClassifierRecipe wide = recipe;
  wide.rectWidth = 32;
  wide.landmarkIds = {2, 5, 8, 10, 11};
  // Rebuilt after the width and ids change, because the copied SVM is sized for two patches of the
  // old width.
  wide.svm = test::SingleFeatureSvm(5 * test::PatchFeatureLength(wide), 0, -1.0f);
  seeds.push_back(MakeSeed("five_patches", wide));

  test::LandmarkClassifierRecipe meeting = recipe;
  // Still two ids, so the SVM dimension keeps matching although both name one landmark.
  meeting.landmarkIds = {5, 5};
  seeds.push_back(MakeSeed("points_meet", meeting));

  test::LandmarkClassifierRecipe shortSvm = recipe;
  // Even the smallest patch, 3 x 3 cells, gives 31 features, so two landmarks need at least 62
  // weights.
  shortSvm.svm.weights.resize(31);
  seeds.push_back(MakeSeed("short_svm", shortSvm));
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
