/*
 * Turns a recipe into the configuration of a landmark classifier and the SVM file it names, with
 * helpers that size a patch's features and make an SVM looking at a single value.
 */
#include "testsupport/landmark_classifier_writer.h"

namespace tavri {
namespace test {

size_t PatchFeatureLength(const LandmarkClassifierRecipe& recipe) {
  // Integer division drops partial bins. The default recipe gives (24 / 8 - 2) x (24 / 8 - 2) x 31
  // = 31. Each side needs at least two bins: a single one gives -1, which wraps to a huge size_t.
  return size_t(recipe.rectWidth / recipe.binSize - 2) * size_t(recipe.rectHeight / recipe.binSize - 2) * 31;
}

FloatSvm SingleFeatureSvm(size_t dimension, size_t index, float rho) {
  FloatSvm svm;
  svm.rho = rho;
  svm.weights.assign(dimension, 0.0f);
  // at() throws std::out_of_range when index is not below dimension.
  svm.weights.at(index) = 1.0f;
  return svm;
}

Json::Value LandmarkClassifierModelJson(const LandmarkClassifierRecipe& recipe, const std::string& dir,
                                        const std::string& svmFile) {
  WriteFloatSvm(dir + "/" + svmFile, recipe.svm);
  Json::Value config(Json::objectValue);
  config["rect_width"] = recipe.rectWidth;
  config["rect_height"] = recipe.rectHeight;
  config["bin_size"] = recipe.binSize;
  config["radius"] = recipe.radius;
  Json::Value& mean = config["mean_shape"];
  mean = Json::Value(Json::objectValue);
  for (const MeanShapePoint& p : recipe.meanShape) {
    mean[p.name]["x"] = p.x;
    mean[p.name]["y"] = p.y;
  }
  // Set explicitly, so that a recipe without ids yields an empty array and not a missing member.
  config["landmark_ids"] = Json::Value(Json::arrayValue);
  for (const int id : recipe.landmarkIds) config["landmark_ids"].append(id);
  config["svm_model_file"] = "/" + svmFile;
  config["common_path"] = dir;
  return config;
}

}  // namespace test
}  // namespace tavri
