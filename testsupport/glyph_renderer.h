// Characters of the identity number ('0'-'9', 'X') drawn with CImg's built-in
// font, as coverage masks whose ink fills exactly the requested box.
#pragma once

#include <cstddef>
#include <vector>

namespace tavri {
namespace test {

struct GlyphMask {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<float> coverage;  // row-major, 0 background .. 1 full ink

  float At(unsigned x, unsigned y) const { return coverage[std::size_t(y) * width + x]; }
};

// Width over height of the character's ink in the font; 0 for a character
// the font does not draw.
double GlyphAspect(char c);

// The character's ink scaled (area-averaged) to width x height; with
// blurred, smoothed once more by a [1 2 1] / 4 kernel in both directions.
// An empty mask for a character without ink or a zero size.
GlyphMask RenderGlyph(char c, unsigned width, unsigned height, bool blurred);

}  // namespace test
}  // namespace tavri
