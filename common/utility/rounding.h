// Named rounding and narrowing rules. Each conversion is defined for every
// input: out-of-range values saturate and NaN becomes 0, so no float-to-int
// conversion is undefined.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tavri {

inline int ClampToInt(int64_t v) {
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

inline unsigned ClampToUnsigned(int64_t v) {
  if (v < 0) return 0u;
  if (v > int64_t(std::numeric_limits<unsigned>::max())) return std::numeric_limits<unsigned>::max();
  return static_cast<unsigned>(v);
}

// Truncation towards zero, saturated to int.
inline int TruncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

// Truncation towards zero, saturated to [0, UINT_MAX].
inline unsigned TruncateToUnsigned(double v) {
  if (!(v > 0.0)) return 0u;
  if (v >= double(std::numeric_limits<unsigned>::max())) return std::numeric_limits<unsigned>::max();
  return static_cast<unsigned>(v);
}

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3).
inline int RoundHalfAwayFromZero(double v) { return TruncateToInt(std::round(v)); }

// Nearest integer, halves up (2.5 -> 3, -2.5 -> -2): floor(v + 0.5).
inline int RoundHalfUp(double v) { return TruncateToInt(std::floor(v + 0.5)); }

}  // namespace tavri
