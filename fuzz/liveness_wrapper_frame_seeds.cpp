// Position-coded camera frames behind each configuration header the
// application uses, with frame index and timestamp, saved and not.
#include <cstring>

#include "fuzz/fuzz_seeds.h"
#include "testsupport/nv21_frame.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  const test::PositionCodedNv21Frame frame(64, 48);
  std::vector<Seed> seeds;
  for (int32_t rotation : {0, 90, 180, 270}) {
    for (int save = 0; save < 2; ++save) {
      const bool quarter = rotation % 180 != 0;
      std::string bytes;
      // A quarter turn swaps the target sides, 32 x 24 becoming 24 x 32.
      for (int32_t v : {64, 48, quarter ? 24 : 32, quarter ? 32 : 24}) Append(&bytes, v);
      Append(&bytes, save ? 0.8f : 1.0f);
      Append(&bytes, save ? 0.1f : 0.0f);
      Append(&bytes, rotation);
      Append(&bytes, int32_t(save ? 4 : 0));
      // Bytes 32 to 35: flip, save, face position, face size. The harness reads 0x23 (35) as x =
      // 35 % 16 = 3 and y = 35 / 16 = 2, and 9 as a side of 1 + 9 = 10.
      const unsigned char tail[4] = {(unsigned char)save, (unsigned char)save, 0x23, 9};
      bytes.append(reinterpret_cast<const char*>(tail), 4);
      Append(&bytes, int32_t(7));
      // The cast fixes the field at 8 bytes, so the frame starts at byte 48, where the harness
      // expects it.
      Append(&bytes, int64_t(save ? -1500 : 1700000000123));
      bytes.append(reinterpret_cast<const char*>(frame.Data()), size_t(frame.Length()));
      seeds.push_back({"frame_" + std::to_string(rotation) + (save ? "_saved" : ""), bytes});
    }
  }
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
