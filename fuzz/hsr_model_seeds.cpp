// HSR models from the writers: one HOG stage over three points, a stage
// without features, and a random model of five points and two stages.
#include "fuzz/fuzz_seeds.h"
#include "testsupport/shape_regression_writer.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  const std::vector<Point2Df> three = {{0.2, 0.3}, {0.8, 0.3}, {0.5, 0.8}};
  test::HsrModelRecipe fixture;
  fixture.meanShape = three;
  fixture.stages = {test::HsrHogStage(3, 24, 24, 8, 0.2f, 1.0)};
  for (size_t c = 0; c < 22; ++c) fixture.stages[0].weights[c] = 100;
  fixture.stages[0].weights[22 * 3 + 5] = -4;

  test::HsrModelRecipe featureless = fixture;
  featureless.stages[0].featureType = 0;
  featureless.stages[0].columns = 4;
  featureless.stages[0].weights.assign(24, 9);
  featureless.stages.push_back(fixture.stages[0]);

  const std::vector<Point2Df> five = {{0.2, 0.3}, {0.8, 0.3}, {0.5, 0.55}, {0.3, 0.8}, {0.7, 0.8}};
  return {
      {"fixture", test::WriteHsrModel(fixture)},
      {"featureless_stage", test::WriteHsrModel(featureless)},
      {"random", test::WriteHsrModel(test::RandomHsrModel(five, 2, 24, 8, 0.15f, 0.3, 0.002, 1))},
      {"random_cells_6", test::WriteHsrModel(test::RandomHsrModel(three, 1, 18, 6, 0.2f, 0.5, 0.002, 2))},
  };
}

}  // namespace fuzz
}  // namespace tavri
