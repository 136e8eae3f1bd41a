// Byte strings for face_record_text_fuzzer: nothing, every part enabled with
// small fields, every part with fields of all ones, and a free object.
#include <string>

#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  const std::string freeObject =
      R"({"dark_result": {"confidence": 0.75, "is_positive": true}, // kept
          "scores": [0.5, 1e300, -0.0, {}, [], null, "\u00e9"]})";
  return {
      {"empty", ""},
      {"small_fields", std::string(1, '\xff') + std::string(600, '\x02') + freeObject},
      {"all_ones", std::string(700, '\xff')},
      {"landmark_names", std::string(1, '\x84') + std::string(8, '\0') + std::string(1, '\x07') +
                             std::string(1, char(152)) + std::string(17, '\x01') +
                             std::string(1, char(153)) + std::string(300, '\x03')},
  };
}

}  // namespace fuzz
}  // namespace tavri
