// Position-coded camera frames behind each configuration header the
// application uses: every rotation, with and without flip and margin.
#include <cstring>

#include "fuzz/fuzz_seeds.h"
#include "testsupport/nv21_frame.h"

namespace tavri {
namespace fuzz {
namespace {

// Copies the raw bytes in the machine's own order, which is how the harness reads them back with
// memcpy.
void Append(std::string* out, const void* p, size_t n) { out->append(static_cast<const char*>(p), n); }

}  // namespace

std::vector<Seed> Seeds() {
  const test::PositionCodedNv21Frame frame(64, 48);
  std::vector<Seed> seeds;
  for (int32_t rotation : {0, 90, 180, 270}) {
    for (int flip = 0; flip < 2; ++flip) {
      // A quarter turn swaps the target sides: 32 x 24 at 0 and 180 degrees, 24 x 32 at 90 and
      // 270.
      const bool quarter = rotation % 180 != 0;
      const int32_t fields[4] = {64, 48, quarter ? 24 : 32, quarter ? 32 : 24};
      const float shares[2] = {flip ? 0.8f : 1.0f, flip ? 0.1f : 0.0f};
      const int32_t margin = flip ? 8 : 0;
      std::string bytes;
      Append(&bytes, fields, sizeof(fields));
      Append(&bytes, shares, sizeof(shares));
      Append(&bytes, &rotation, sizeof(rotation));
      Append(&bytes, &margin, sizeof(margin));
      // Flip, face x, face y and face size end the header at 16 + 8 + 4 + 4 + 4 = 36 bytes. Size
      // 21 gives a face box 1 + 21 % 64 = 22 wide, and being odd it also sets newFanpaiClsFrame.
      const unsigned char tail[4] = {(unsigned char)flip, 6, 5, 21};
      Append(&bytes, tail, sizeof(tail));
      Append(&bytes, frame.Data(), size_t(frame.Length()));
      seeds.push_back({"frame_" + std::to_string(rotation) + (flip ? "_flip" : ""), bytes});
    }
  }
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
