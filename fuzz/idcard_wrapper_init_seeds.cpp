// Initialisation texts of the shapes the application sends, for the front
// (side 1) and the back (side 2), plain and complemented.
#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  const std::vector<std::string> texts = {
      R"({"sdcard_path": "/sdcard/app", "model_path": "/data/models/idcard"})",
      R"({"sdcard_path": "", "model_path": "", "extra": [1, 2, {"a": null}]})",
      R"({"sdcard_path": "/s"})",
      R"({"sdcard_path": {"x": 1}, "model_path": "/m"})",
      R"(["sdcard_path", "model_path"])",
  };
  std::vector<Seed> seeds;
  for (char side : {char(1), char(2)}) {
    for (const Seed& s : PlainAndEncodedSeeds("init", texts)) {
      seeds.push_back({"side" + std::to_string(int(side)) + "_" + s.name, std::string(1, side) + s.bytes});
    }
  }
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
