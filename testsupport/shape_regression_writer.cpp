/*
 * Serialises recipes for two kinds of shape model and generates seeded random ones. HSR models
 * become a single little-endian byte string; LBF models become text plus one binary weight string
 * per stage. The random builders fill in dimensions, weights and flags that agree with each other,
 * while the writers emit the recipe's declared dimensions without comparing them with the vectors.
 * Field order is the format itself, so a reordered write changes the file's meaning.
 */
#include "testsupport/shape_regression_writer.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

#include <json/value.h>

#include "common/config/json_config_helper.h"
#include "common/utility/file_utility.h"

namespace tavri {
namespace test {
namespace {

// Shifting the value, rather than copying its memory, puts the low byte first on any host.
void U32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(char(uint8_t(v >> (8 * i))));
}
void I32(std::string* out, int32_t v) { U32(out, uint32_t(v)); }
void I16(std::string* out, int16_t v) {
  out->push_back(char(uint8_t(uint16_t(v))));
  out->push_back(char(uint8_t(uint16_t(v) >> 8)));
}
void F32(std::string* out, float v) {
  // memcpy takes the bit pattern without breaking the aliasing rules a pointer cast would.
  uint32_t u;
  std::memcpy(&u, &v, sizeof(u));
  U32(out, u);
}
void F64(std::string* out, double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof(u));
  // The low half goes first so that all eight bytes come out in little-endian order.
  U32(out, uint32_t(u));
  U32(out, uint32_t(u >> 32));
}

std::string ModelJson(const std::string& commonPath, const std::string& model, bool binary) {
  Json::Value root(Json::objectValue);
  root["common_path"] = commonPath;
  root["is_binary_model"] = binary;
  root["model"] = model;
  JsonConfigHelper helper;
  helper.SetRoot(root);
  return helper.ToCompactString();
}

// Numbers in a form that reads back exactly.
std::string Text(double v) {
  // Seventeen significant digits identify any finite double. The longest such text, with sign and
  // three-digit exponent, has 24 characters and fits the buffer.
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.17g", v);
  return buffer;
}
std::string Text(float v) {
  // Nine digits are enough for a float: 0.2f is written as 0.200000003.
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.9g", double(v));
  return buffer;
}

}  // namespace

// A 24 x 24 patch with bins of 8 has 3 bins each way and gives (3 - 2) * (3 - 2) * 22 = 22
// columns. The integer division drops a partial bin at the edge.
int32_t HsrPatchFeatureLength(int32_t patchWidth, int32_t patchHeight, int32_t binSize) {
  return (patchWidth / binSize - 2) * (patchHeight / binSize - 2) * 22;
}

HsrStageRecipe HsrHogStage(int pointCount, int32_t patchWidth, int32_t patchHeight, int32_t binSize,
                         float halfSize, double scale) {
  HsrStageRecipe stage;
  stage.featureType = 1;
  stage.halfSize = halfSize;
  stage.binSize = binSize;
  stage.patchWidth = patchWidth;
  stage.patchHeight = patchHeight;
  stage.scale = scale;
  // Five points with 24 x 24 patches and bins of 8 give 110 columns, 10 rows and 1100 weights.
  stage.columns = pointCount * HsrPatchFeatureLength(patchWidth, patchHeight, binSize);
  stage.rows = 2 * pointCount;
  stage.weights.assign(size_t(stage.columns) * size_t(stage.rows), 0);
  return stage;
}

std::string WriteHsrModel(const HsrModelRecipe& model) {
  std::string out;
  I32(&out, int32_t(model.stages.size()));
  // The point count takes 16 bits, unlike the other counts, so meanShape must hold no more than
  // 32767 points.
  I16(&out, int16_t(model.meanShape.size()));
  for (const Point2Df& p : model.meanShape) {
    F64(&out, p.x);
    F64(&out, p.y);
  }
  for (const HsrStageRecipe& stage : model.stages) {
    I32(&out, stage.featureType);
    if (stage.featureType == 1) {
      F32(&out, stage.halfSize);
      I32(&out, stage.binSize);
      // Height comes before width in the file, the reverse of the parameter order of HsrHogStage.
      I32(&out, stage.patchHeight);
      I32(&out, stage.patchWidth);
    }
    I32(&out, stage.compressed);
    F64(&out, stage.scale);
    I32(&out, stage.columns);
    I32(&out, stage.rows);
    // No weight count precedes these bytes; columns and rows alone describe their number, so a
    // recipe whose vector has another size shifts everything after it.
    for (int8_t w : stage.weights) out.push_back(char(uint8_t(w)));
  }
  return out;
}

HsrModelRecipe RandomHsrModel(const std::vector<Point2Df>& meanShape, int stages, int32_t patchSize,
                            int32_t binSize, float halfSize, double keepFraction, double scale,
                            uint32_t seed) {
  // One engine feeds every stage, so the same seed and arguments repeat the model. The standard
  // leaves the distributions' algorithms open, so another standard library may draw other values.
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> keep(0.0, 1.0);
  std::uniform_int_distribution<int> value(-127, 127);
  HsrModelRecipe model;
  model.meanShape = meanShape;
  for (int t = 0; t < stages; ++t) {
    HsrStageRecipe stage = HsrHogStage(int(meanShape.size()), patchSize, patchSize, binSize, halfSize, scale);
    // A value is drawn only for a kept weight, so changing keepFraction also changes the later
    // draws. As keep lies in [0, 1), a fraction of 1 keeps all and 0 keeps none. A kept weight may
    // itself be 0.
    for (int8_t& w : stage.weights) w = keep(engine) < keepFraction ? int8_t(value(engine)) : int8_t(0);
    model.stages.push_back(std::move(stage));
  }
  return model;
}

std::string HsrModelJson(const std::string& commonPath, const std::string& model) {
  return ModelJson(commonPath, model, true);
}

std::string WriteLbfModelText(const LbfModelRecipe& model) {
  std::ostringstream out;
  // The first two counts come from the vectors, but flagCount is a separate field and must match
  // the length of each stage's flags, which are written without a count.
  out << model.stages.size() << ' ' << model.meanShape.size() << ' ' << model.flagCount << '\n';
  for (const Point2Df& p : model.meanShape) out << Text(p.x) << ' ' << Text(p.y) << '\n';
  for (const LbfStageRecipe& stage : model.stages) {
    out << stage.tag << ' ' << stage.trees.size() << '\n';
    for (const LbfTreeRecipe& tree : stage.trees) {
      out << tree.ignored << ' ' << tree.nodes.size() << '\n';
      for (const LbfTreeNodeRecipe& n : tree.nodes) {
        // Leaves and inner nodes write the same nine fields, so the line layout doesn't depend on
        // the node's kind.
        out << (n.leaf ? 1 : 0) << ' ' << Text(n.offset1X) << ' ' << Text(n.offset1Y) << ' ' << Text(n.offset2X)
            << ' ' << Text(n.offset2Y) << ' ' << n.threshold << ' ' << Text(n.shiftX) << ' ' << Text(n.shiftY)
            << ' ' << n.landmark << '\n';
      }
    }
    // The count is written even when there are no ferns; without it the flags would stand in its
    // place.
    out << stage.ferns.size() << '\n';
    for (const LbfFernRecipe& fern : stage.ferns) {
      out << fern.nodes.size() << '\n';
      for (const LbfFernNodeRecipe& n : fern.nodes) {
        out << n.landmarkA << ' ' << Text(n.offsetAX) << ' ' << Text(n.offsetAY) << ' ' << n.landmarkB << ' '
            << Text(n.offsetBX) << ' ' << Text(n.offsetBY) << ' ' << Text(n.threshold) << '\n';
      }
      out << fern.leaves.size() << '\n';
      for (const std::vector<double>& leaf : fern.leaves) {
        for (double v : leaf) out << Text(v) << ' ';
        out << '\n';
      }
    }
    for (int flag : stage.flags) out << flag << ' ';
    out << '\n';
  }
  return out.str();
}

std::string WriteLbfWeights(const LbfStageRecipe& stage) {
  std::string out;
  // Columns go before rows, then the doubles: 8 + 8 * weights.size() bytes in all.
  I32(&out, stage.columns);
  I32(&out, stage.rows);
  for (double w : stage.weights) F64(&out, w);
  return out;
}

bool WriteLbfModelFiles(const LbfModelRecipe& model, const std::string& path) {
  // Stops at the first failure and leaves the files written so far in place.
  if (WriteStringToFile(path, WriteLbfModelText(model)) != 0) return false;
  for (size_t s = 0; s < model.stages.size(); ++s) {
    if (WriteStringToFile(path + "." + std::to_string(s), WriteLbfWeights(model.stages[s])) != 0) return false;
  }
  return true;
}

LbfModelRecipe RandomLbfModel(const std::vector<Point2Df>& meanShape, int stages, int treesPerPoint,
                            int nodesPerTree, double maxOffset, double maxWeight, uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> offset(float(-maxOffset), float(maxOffset));
  std::uniform_int_distribution<int> threshold(-40, 40);
  std::uniform_real_distribution<double> weight(-maxWeight, maxWeight);
  const int n = int(meanShape.size());
  // In a complete binary tree just over half the nodes are leaves: 7 nodes have 4.
  const int leaves = (nodesPerTree + 1) / 2;
  LbfModelRecipe model;
  model.meanShape = meanShape;
  // Matches the single flag each stage gets below.
  model.flagCount = 1;
  for (int s = 0; s < stages; ++s) {
    LbfStageRecipe stage;
    stage.tag = s;
    stage.flags = {0};
    for (int p = 0; p < n; ++p) {
      for (int t = 0; t < treesPerPoint; ++t) {
        LbfTreeRecipe tree;
        tree.nodes.resize(size_t(nodesPerTree));
        for (int k = 0; k < nodesPerTree; ++k) {
          LbfTreeNodeRecipe& node = tree.nodes[size_t(k)];
          // Nodes are in level order, with the children of k at 2k + 1 and 2k + 2. With 7 nodes, k
          // = 2 has its last child at 6 and is an inner node; k = 3 would need 8 and is a leaf.
          node.leaf = 2 * k + 2 >= nodesPerTree;
          node.landmark = p;
          // Leaves draw nothing from the engine and keep their zero offsets and threshold.
          if (!node.leaf) {
            node.offset1X = offset(engine);
            node.offset1Y = offset(engine);
            node.offset2X = offset(engine);
            node.offset2Y = offset(engine);
            node.threshold = threshold(engine);
          }
        }
        stage.trees.push_back(std::move(tree));
      }
    }
    stage.rows = 2 * n;
    // One column per leaf over all trees: 5 points with 2 trees of 7 nodes make 10 trees and 40
    // columns, and with 10 rows 400 weights.
    stage.columns = int32_t(stage.trees.size()) * leaves;
    stage.weights.resize(size_t(stage.rows) * size_t(stage.columns));
    for (double& w : stage.weights) w = weight(engine);
    model.stages.push_back(std::move(stage));
  }
  return model;
}

std::string LbfModelJson(const std::string& commonPath, const std::string& model) {
  return ModelJson(commonPath, model, false);
}

}  // namespace test
}  // namespace tavri
