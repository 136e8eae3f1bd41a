// The starting corpus of a harness, written by <name>_seeds at build time.
// Each harness's seed source defines Seeds(), built from the project's own
// writers and testdata, so no input file is kept in the repository.
#pragma once

#include <string>
#include <vector>

#include "common/config/json_config_helper.h"

namespace tavri {
namespace fuzz {

struct Seed {
  std::string name;   // file name within the corpus directory
  std::string bytes;  // the input as the harness receives it
};

std::vector<Seed> Seeds();

// Appends the bytes of a fixed-width value (as a harness reads them back).
template <typename T>
void Append(std::string* out, const T& value) {
  out->append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Every text as the seed "<prefix>_<i>", and byte-complemented (the second
// reading of a JSON text) as "encoded_<i>".
inline std::vector<Seed> PlainAndEncodedSeeds(const std::string& prefix,
                                              const std::vector<std::string>& texts) {
  std::vector<Seed> seeds;
  for (size_t i = 0; i < texts.size(); ++i) {
    seeds.push_back({prefix + "_" + std::to_string(i), texts[i]});
    std::string encoded;
    InvertBytes(texts[i], &encoded);
    seeds.push_back({"encoded_" + std::to_string(i), encoded});
  }
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
