// Position-coded camera frames behind each configuration header the
// application uses, with dump subDirs and storage suffixes plain and hostile.
#include <cstring>

#include "fuzz/fuzz_seeds.h"
#include "testsupport/nv21_frame.h"

namespace tavri {
namespace fuzz {
namespace {

// Packs each input in the order and widths the harness reads, with no separators, so one field of
// another size would shift all that follow. Four rotations times six path pairs give 24 frames.
void AppendText(std::string* out, const std::string& text) {
  // The harness takes this byte modulo 16, so only texts under 16 bytes are read back whole.
  out->push_back(char(text.size()));
  out->append(text);
}

}  // namespace

std::vector<Seed> Seeds() {
  const test::PositionCodedNv21Frame frame(64, 48);
  const struct {
    const char* subDir;
    const char* suffix;
  } paths[] = {{"front", ""}, {"back", "a/b"}, {"..", ""}, {"x/y", ""}, {"d", "../up"}, {"...", "."}};
  std::vector<Seed> seeds;
  int k = 0;
  for (int32_t rotation : {0, 90, 180, 270}) {
    for (const auto& p : paths) {
      const bool quarter = rotation % 180 != 0;
      std::string bytes;
      // A quarter turn swaps the target sides: 24 x 32 at 90 and 270, otherwise 32 x 24.
      for (int32_t v : {64, 48, quarter ? 24 : 32, quarter ? 32 : 24}) Append(&bytes, v);
      // Six pairs per rotation make k % 2 and k % 3 repeat, so a pair keeps these settings at
      // every rotation.
      Append(&bytes, k % 2 ? 0.8f : 1.0f);
      Append(&bytes, k % 2 ? 0.1f : 0.0f);
      Append(&bytes, rotation);
      Append(&bytes, int32_t(k % 3 == 0 ? 4 : 0));
      Append(&bytes, int32_t(k % 2));
      Append(&bytes, int32_t(12));
      Append(&bytes, int64_t(k % 2 ? -1500 : 1700000000123));
      AppendText(&bytes, p.subDir);
      AppendText(&bytes, p.suffix);
      bytes.append(reinterpret_cast<const char*>(frame.Data()), size_t(frame.Length()));
      seeds.push_back({"frame_" + std::to_string(k++), bytes});
    }
  }
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
