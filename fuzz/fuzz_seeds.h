// The starting corpus of a harness, written by <name>_seeds at build time.
// Each harness's seed source defines Seeds(), built from the project's own
// writers and testdata, so no input file is kept in the repository.
#pragma once

#include <string>
#include <vector>

namespace tavri {
namespace fuzz {

struct Seed {
  std::string name;   // file name within the corpus directory
  std::string bytes;  // the input as the harness receives it
};

std::vector<Seed> Seeds();

}  // namespace fuzz
}  // namespace tavri
