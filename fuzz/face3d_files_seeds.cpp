// Mapping files of 2 x 2 crops (whole and cut short) and triangle lists,
// from the test writers.
#include <string>

#include "fuzz/fuzz_seeds.h"
#include "testsupport/face3d_writer.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  const test::MappingRecord a{{1, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8}};
  const test::MappingRecord b{{-1, 0, 7}, {0.5f, -0.5f, 0, 0, 1e30f, 0, 0, 1}};
  const std::string mapping = test::MappingBytes({a, b});
  const std::string crop2x2 = std::string(1, '\0') + std::string(1, '\2') + std::string(1, '\2');
  return {
      {"mapping", crop2x2 + mapping},
      {"mapping_cut", crop2x2 + mapping.substr(0, 60)},
      {"triangles", "\1" "1 2 3\n4 5 6\n-7 8 2147483647\n"},
      {"triangles_bad", "\1" "1 2 3 4 x 5 6\n"},
  };
}

}  // namespace fuzz
}  // namespace tavri
