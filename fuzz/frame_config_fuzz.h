// The fields of a frame configuration as the frame harnesses decode them: an
// input domain in which a short run reaches the frames that convert (small
// sizes, a turn the conversion knows) and also the sizes at and past the
// picture limits, which must be refused before anything is allocated.
#pragma once

#include <cstdint>
#include <limits>

#include "common/utility/input_limits.h"

namespace tavri {
namespace fuzz {

// A size: raw % small, except for one raw value in 16 (top nibble 7), which
// picks a size at or just past a limit (or int's largest).
inline int ConfiguredSize(int32_t raw, int small) {
  const uint32_t bits = uint32_t(raw);
  if ((bits >> 28) != 0x7) return raw % small;
  constexpr int side = limits::kMaxPictureSide;
  const int edges[] = {side,  side + 1, side + 2, side / 2, side / 2 + 1, 4096, 4098,
                       20000, std::numeric_limits<int>::max(), std::numeric_limits<int>::max() - 1};
  return edges[bits % (sizeof(edges) / sizeof(edges[0]))];
}

// A turn: 0, 90, 180 and 270 as they are; any other odd value as it is (the
// conversion refuses it); any other even value one of the four.
inline int ConfiguredRotation(int32_t raw) {
  if (raw == 0 || raw == 90 || raw == 180 || raw == 270 || (raw & 1) != 0) return raw;
  return 90 * ((raw >> 1) & 3);
}

}  // namespace fuzz
}  // namespace tavri
