// Small 68-point predictors serialised by dlib itself (two stages of two
// trees of depth 2 over eight feature pixels), one cut short and one of
// another format version.
#include <random>
#include <sstream>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  std::mt19937 engine(34);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f), shift(-0.01f, 0.01f), thresh(-40.0f, 40.0f);
  dlib::matrix<float, 0, 1> initial(136);
  for (long i = 0; i < initial.size(); ++i) initial(i) = unit(engine);
  std::vector<std::vector<dlib::impl::regression_tree>> forests(2);
  std::vector<std::vector<dlib::vector<float, 2>>> pixels(2);
  for (int s = 0; s < 2; ++s) {
    for (int p = 0; p < 8; ++p) pixels[size_t(s)].push_back(dlib::vector<float, 2>(unit(engine), unit(engine)));
    for (int t = 0; t < 2; ++t) {
      dlib::impl::regression_tree tree;
      for (unsigned long k = 0; k < 3; ++k)
        tree.splits.push_back({(k * 3 + unsigned(t)) % 8, (k * 5 + 1) % 8, thresh(engine)});
      for (int leaf = 0; leaf < 4; ++leaf) {
        dlib::matrix<float, 0, 1> values(136);
        for (long i = 0; i < values.size(); ++i) values(i) = shift(engine);
        tree.leaf_values.push_back(values);
      }
      forests[size_t(s)].push_back(tree);
    }
  }
  const dlib::shape_predictor predictor(initial, forests, pixels);
  std::ostringstream out;
  dlib::serialize(predictor, out);
  const std::string bytes = out.str();
  std::string version2 = bytes;
  version2[1] = 2;  // dlib's integer form: a control byte, then the value's bytes
  return {{"predictor", bytes}, {"cut", bytes.substr(0, bytes.size() / 2)}, {"version2", version2}};
}

}  // namespace fuzz
}  // namespace tavri
