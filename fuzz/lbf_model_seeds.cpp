// LBF models from the writers, framed as the harness reads them: a tree and
// a fern over three points, and a random model of two stages.
#include <cstdint>

#include "fuzz/fuzz_seeds.h"
#include "testsupport/shape_regression_writer.h"

namespace tavri {
namespace fuzz {
namespace {

void Block(std::string* out, const std::string& bytes) {
  const uint32_t length = uint32_t(bytes.size());
  for (int i = 0; i < 4; ++i) out->push_back(char(uint8_t(length >> (8 * i))));
  out->append(bytes);
}

std::string Framed(const test::LbfModelRecipe& model) {
  std::string out;
  Block(&out, test::WriteLbfModelText(model));
  for (const test::LbfStageRecipe& stage : model.stages) Block(&out, test::WriteLbfWeights(stage));
  return out;
}

}  // namespace

std::vector<Seed> Seeds() {
  const std::vector<Point2Df> three = {{0.2, 0.3}, {0.8, 0.3}, {0.5, 0.8}};
  test::LbfModelRecipe fixture;
  fixture.meanShape = three;
  fixture.flagCount = 1;
  test::LbfStageRecipe stage;
  test::LbfTreeNodeRecipe split;
  split.leaf = false;
  split.offset2X = 0.2f;
  split.threshold = 50;
  stage.trees = {{0, {split, {}, {}}}};
  test::LbfFernRecipe fern;
  fern.nodes = {{0, 0.0, 0.0, 1, 0.1, 0.0, 10.0}, {2, 0.0, 0.1, 0, 0.0, 0.0, -5.0}};
  fern.leaves.assign(4, std::vector<double>(6, 0.25));
  stage.ferns = {fern};
  stage.flags = {1};
  stage.rows = 6;
  stage.columns = 8;
  stage.weights.assign(48, 0.0);
  stage.weights[1] = 0.0625;
  stage.weights[8 + 6] = -0.03;
  fixture.stages = {stage};
  return {
      {"fixture", Framed(fixture)},
      {"random", Framed(test::RandomLbfModel(three, 2, 2, 7, 0.1, 0.01, 3))},
  };
}

}  // namespace fuzz
}  // namespace tavri
