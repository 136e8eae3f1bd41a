// Rectangle pairs in the harness's JSON layout, from ToJson of boxes at the
// edges of the int and unsigned ranges.
#include <climits>

#include "common/config/json_config_helper.h"
#include "common/utility/geometry.h"
#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  struct Pair {
    Rect a, b;
    double scale, f;
  };
  const Pair pairs[] = {
      {{0, 0, 10, 10}, {9, 9, 5, 5}, 1.0, 0.5},
      {{-5, -5, 3, 3}, {-4, -2, 10, 10}, 0.5, 2.0},
      {{0, 0, UINT_MAX, UINT_MAX}, {INT_MAX, INT_MIN, UINT_MAX, 1}, 1.0, 1e9},
      {{INT_MIN, INT_MIN, 1, UINT_MAX}, {0, 0, 0, 0}, 1.5, -3.0},
  };
  std::vector<Seed> seeds;
  for (size_t i = 0; i < sizeof(pairs) / sizeof(pairs[0]); ++i) {
    JsonConfigHelper helper;
    Json::Value& root = helper.GetRoot();
    pairs[i].a.ToJson(&root["a"]);
    pairs[i].b.ToJson(&root["b"]);
    root["scale"] = pairs[i].scale;
    root["f"] = pairs[i].f;
    seeds.push_back({"pair_" + std::to_string(i), helper.ToCompactString()});
  }
  seeds.push_back({"fractions", R"({"a": {"x": 1.25, "y": -2.5, "w": 10.2, "h": 0.4},
      "b": {"x": 1e9, "y": 2, "w": 3e9, "h": 4}, "scale": 2.0})"});
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
