// Position-coded camera frames behind each configuration header the
// application uses, with frame index and timestamp, saved and not, and a few
// configurations at the limits.
#include <cstring>
#include <limits>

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
      for (int32_t v : {64, 48, quarter ? 24 : 32, quarter ? 32 : 24}) Append(&bytes, v);
      Append(&bytes, save ? 0.8f : 1.0f);
      Append(&bytes, save ? 0.1f : 0.0f);
      Append(&bytes, rotation);
      Append(&bytes, int32_t(save ? 4 : 0));
      const unsigned char tail[4] = {(unsigned char)save, (unsigned char)save, 0x23, 9};
      bytes.append(reinterpret_cast<const char*>(tail), 4);
      Append(&bytes, int32_t(7));
      Append(&bytes, int64_t(save ? -1500 : 1700000000123));
      // The chin's x and the confidence: ordinary values, and ones that are
      // not finite.
      Append(&bytes, rotation == 90 ? std::numeric_limits<float>::quiet_NaN() : 10.0f);
      Append(&bytes, rotation == 270 ? std::numeric_limits<float>::infinity() : 0.5f);
      bytes.append(reinterpret_cast<const char*>(frame.Data()), size_t(frame.Length()));
      seeds.push_back({"frame_" + std::to_string(rotation) + (save ? "_saved" : ""), bytes});
    }
  }
  // At and past the limits, and shares that are not usable.
  const struct {
    const char* name;
    int32_t targetWidth, targetHeight;
    float percent, offset;
  } edges[] = {{"huge_target", 0x7fffffff, 1, 1.0f, 0.0f},
               {"target_20000", 20000, 20000, 1.0f, 0.0f},
               {"offset_3.4e37", 24, 32, 1.0f, 3.4e37f},
               {"percent_nan", 24, 32, std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const auto& e : edges) {
    std::string bytes;
    for (int32_t v : {64, 48, e.targetWidth, e.targetHeight}) Append(&bytes, v);
    Append(&bytes, e.percent);
    Append(&bytes, e.offset);
    Append(&bytes, int32_t(90));
    Append(&bytes, int32_t(0));
    const unsigned char tail[4] = {0, 1, 0x23, 9};
    bytes.append(reinterpret_cast<const char*>(tail), 4);
    Append(&bytes, int32_t(7));
    Append(&bytes, int64_t(1700000000123));
    Append(&bytes, 10.0f);
    Append(&bytes, 0.5f);
    bytes.append(reinterpret_cast<const char*>(frame.Data()), size_t(frame.Length()));
    seeds.push_back({std::string("edge_") + e.name, bytes});
  }
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
