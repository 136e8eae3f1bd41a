// Camera configurations in the harness's input layout: small valid ones for
// every rotation, with margins and mirroring, and a few sizes anywhere in int.
#include <cstdint>

#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {
namespace {

void Put(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(char((value >> (8 * i)) & 0xFF));
}

// Small form: frame W x H, target, percent and offset as shares in [0, 1],
// rotation in degrees, margin, exact length.
std::string Small(int w, int h, int tw, int th, double percent, double offset, int rotation,
                  int margin, bool flip) {
  std::string s(1, char(flip ? 2 : 0));
  Put(&s, uint64_t(w / 2), 2);
  Put(&s, uint64_t(h / 2), 2);
  Put(&s, uint64_t(tw + 1), 2);
  Put(&s, uint64_t(th + 1), 2);
  Put(&s, uint64_t((percent + 0.5) / 2.5 * 65535.0 + 0.5), 2);
  Put(&s, uint64_t((offset + 0.5) / 2.0 * 65535.0 + 0.5), 2);
  Put(&s, uint64_t(rotation / 90 + 1), 1);
  Put(&s, uint64_t(margin + 1), 1);
  Put(&s, 3, 1);  // the exact length
  return s;
}

std::string Anywhere(int32_t w, int32_t h, int32_t tw, int32_t th, int32_t rotation,
                     int32_t margin, int32_t length) {
  std::string s(1, char(1));
  for (int32_t v : {w, h, tw, th}) Put(&s, uint32_t(v), 4);
  Put(&s, 0x3F800000u, 4);  // percent 1.0f
  Put(&s, 0, 4);            // offset 0.0f
  for (int32_t v : {rotation, margin, length}) Put(&s, uint32_t(v), 4);
  return s;
}

}  // namespace

std::vector<Seed> Seeds() {
  return {
      {"straight", Small(64, 48, 32, 24, 1.0, 0.0, 0, 0, false)},
      {"quarter", Small(640, 480, 360, 480, 1.0, 0.0, 90, 0, false)},
      {"half_flip", Small(320, 240, 120, 90, 0.8, 0.1, 180, 4, true)},
      {"three_quarters", Small(128, 96, 60, 100, 0.5, 0.25, 270, 8, false)},
      {"upscale", Small(16, 12, 200, 150, 1.0, 0.0, 90, 2, true)},
      {"wrapping_size", Anywhere(131072, 65536, 32, 24, 0, 0, 4608)},
      {"largest_even", Anywhere(INT32_MAX - 1, INT32_MAX - 1, 32, 24, 270, 0, 4608)},
      {"negative", Anywhere(-64, 48, 32, -24, 90, -1, -1)},
  };
}

}  // namespace fuzz
}  // namespace tavri
