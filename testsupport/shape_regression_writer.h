// Writers for the shape-regression model files: the HSR binary form and the
// LBF text form with its per-stage weight files, and seeded random models of
// a given shape. Used by the tests and the benchmark (no test framework).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/utility/geometry.h"

namespace tavri {
namespace test {

// ---- HSR ----

struct HsrStageRecipe {
  int32_t featureType = 1;
  // Written only for feature type 1.
  float halfSize = 0.2f;
  int32_t binSize = 8;
  int32_t patchHeight = 24;
  int32_t patchWidth = 24;
  int32_t compressed = 1;
  double scale = 1.0;
  int32_t columns = 0;  // C
  int32_t rows = 0;     // R
  std::vector<int8_t> weights;  // dense, row-major; written as given
};

struct HsrModelRecipe {
  std::vector<Point2Df> meanShape;
  std::vector<HsrStageRecipe> stages;
};

// A stage of type 1 sized for pointCount points: C = n x (A/c - 2) x (B/c - 2)
// x 22, R = 2n, all weights 0.
HsrStageRecipe HsrHogStage(int pointCount, int32_t patchWidth, int32_t patchHeight, int32_t binSize,
                         float halfSize, double scale);
// Columns of one point's patch features in a type-1 stage.
int32_t HsrPatchFeatureLength(int32_t patchWidth, int32_t patchHeight, int32_t binSize);

std::string WriteHsrModel(const HsrModelRecipe& model);

// Weights uniform in [-127, 127] where a draw below keepFraction keeps them,
// 0 elsewhere (in [-3, 3] they would be dropped anyway).
HsrModelRecipe RandomHsrModel(const std::vector<Point2Df>& meanShape, int stages, int32_t patchSize,
                            int32_t binSize, float halfSize, double keepFraction, double scale,
                            uint32_t seed);

// {"common_path": commonPath, "is_binary_model": true, "model": model}.
std::string HsrModelJson(const std::string& commonPath, const std::string& model);

// ---- LBF ----

struct LbfTreeNodeRecipe {
  bool leaf = true;
  float offset1X = 0, offset1Y = 0, offset2X = 0, offset2Y = 0;
  int threshold = 0;
  float shiftX = 0, shiftY = 0;
  int landmark = 0;
};

struct LbfTreeRecipe {
  int ignored = 0;
  std::vector<LbfTreeNodeRecipe> nodes;
};

struct LbfFernNodeRecipe {
  int landmarkA = 0;
  double offsetAX = 0, offsetAY = 0;
  int landmarkB = 0;
  double offsetBX = 0, offsetBY = 0;
  double threshold = 0;
};

struct LbfFernRecipe {
  std::vector<LbfFernNodeRecipe> nodes;
  std::vector<std::vector<double>> leaves;  // 2n values each
};

struct LbfStageRecipe {
  int tag = 0;
  std::vector<LbfTreeRecipe> trees;
  std::vector<LbfFernRecipe> ferns;
  std::vector<int> flags;  // K values closing the stage
  int32_t columns = 0;     // C
  int32_t rows = 0;        // R
  std::vector<double> weights;  // R x C, row-major; written as given
};

struct LbfModelRecipe {
  std::vector<Point2Df> meanShape;
  int flagCount = 1;  // K
  std::vector<LbfStageRecipe> stages;
};

std::string WriteLbfModelText(const LbfModelRecipe& model);
std::string WriteLbfWeights(const LbfStageRecipe& stage);
// path holds the text, path + "." + s the weights of stage s. False on a write failure.
bool WriteLbfModelFiles(const LbfModelRecipe& model, const std::string& path);

// treesPerPoint complete trees of nodesPerTree nodes (2^d - 1) per point,
// offsets within maxOffset, thresholds in [-40, 40], weights uniform in
// [-maxWeight, maxWeight].
LbfModelRecipe RandomLbfModel(const std::vector<Point2Df>& meanShape, int stages, int treesPerPoint,
                            int nodesPerTree, double maxOffset, double maxWeight, uint32_t seed);

// {"common_path": commonPath, "is_binary_model": false, "model": model}.
std::string LbfModelJson(const std::string& commonPath, const std::string& model);

}  // namespace test
}  // namespace tavri
