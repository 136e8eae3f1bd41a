// The model JSON of the landmark-based face classifier, with its SVM file
// written beside it by the SVM writers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <json/value.h>

#include "testsupport/svm_model_writer.h"

namespace tavri {
namespace test {

struct MeanShapePoint {
  std::string name;
  double x, y;
};

struct LandmarkClassifierRecipe {
  int rectWidth = 24;
  int rectHeight = 24;
  int binSize = 8;
  double radius = 10.0;
  std::vector<MeanShapePoint> meanShape;
  std::vector<int> landmarkIds;
  FloatSvm svm;
};

// HOG values per patch of the recipe: (rectWidth / binSize - 2) x
// (rectHeight / binSize - 2) x 31.
size_t PatchFeatureLength(const LandmarkClassifierRecipe& recipe);

// A float SVM (labels 1, -1) of dimension weights with weight 1.0 at index
// and the given rho: it scores feature[index] - rho.
FloatSvm SingleFeatureSvm(size_t dimension, size_t index, float rho);

// Writes recipe.svm to dir/svmFile and returns the model configuration with
// "common_path" dir and "svm_model_file" "/" + svmFile.
Json::Value LandmarkClassifierModelJson(const LandmarkClassifierRecipe& recipe, const std::string& dir,
                                        const std::string& svmFile = "landmark_classifier_svm.bin");

}  // namespace test
}  // namespace tavri
