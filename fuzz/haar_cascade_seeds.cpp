// Cascades of each file form from the cascade writers.
#include "fuzz/fuzz_seeds.h"
#include "face/algorithm/detector/haar_cascade_writer.h"

namespace tavri {
namespace fuzz {

// Builds two plain cascades and one compact one, then puts before each file the byte by which the
// harness picks the form: 0 plain, 1 compact, 2 mirrored, the last two over the same bytes.
std::vector<Seed> Seeds() {
  PlainCascade plain;
  // Rectangles are left, top, right, bottom, weight: here 576 pixels at -1 and 144 at 4 cancel on
  // a flat picture.
  plain.stages = {{1.5f,
                   {{0, {{0, 0, 24, 24, -1}, {6, 6, 18, 18, 4}}, -10.0f, 1.0f, 0.1f},
                    {0, {{0, 0, 24, 24, -1}, {6, 6, 18, 18, 1}}, -10.0f, 1.0f, -0.3f}}},
                  {-1.0f, {{0, {{0, 0, 12, 24, 1}, {12, 0, 24, 24, -1}}, -1.0f, 1.0f, 0.0f}}}};
  // The stages are replaced along with the size, since the copied rectangles reach 24, past an 8 x
  // 6 window.
  PlainCascade small = plain;
  small.width = 8;
  small.height = 6;
  small.stages = {{0.0f, {{0, {{0, 0, 4, 6, 1}, {4, 0, 8, 6, -1}}, -1.0f, 1.0f, 0.0f}}}};
  CompactCascade compact;
  compact.stages = {{-2.0f, -1.0f, 1.0f, -4.0f, 8.0f,
                     {{2, 0, 4, 5, 3, 6, 0, 65535, 0.5f}, {6, 0, 1, 1, 2, 3, 32768, 1, -0.5f}}},
                    {0.5f, -1.0f, 1.0f, -1.0f, 1.0f, {{0, 0, 0, 0, 8, 8, 100, 60000, 0.0f}}}};
  const std::string compactBytes = WriteCompactCascade(compact);
  return {
      {"plain", std::string(1, '\0') + WritePlainCascade(plain)},
      {"plain_small", std::string(1, '\0') + WritePlainCascade(small)},
      {"compact", std::string(1, '\1') + compactBytes},
      {"compact_mirrored", std::string(1, '\2') + compactBytes},
  };
}

}  // namespace fuzz
}  // namespace tavri
