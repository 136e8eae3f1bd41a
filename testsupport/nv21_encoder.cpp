/*
 * Builds the frame by inverse lookup: for each frame pixel it finds the picture pixel shown there,
 * so no frame byte stays unset whatever the rotation. Pixels are visited in 2 x 2 blocks, each
 * giving four luma bytes and, after them, one averaged V, U pair. Bad arguments are refused before
 * out is touched.
 */
#include "testsupport/nv21_encoder.h"

#include <algorithm>
#include <cmath>

#include "common/utility/status.h"

namespace tavri {
namespace test {
namespace {

// Rounds before clamping; the bounds are long because std::clamp needs one type for all three
// arguments.
unsigned char ToByte(double v) { return (unsigned char)std::clamp(std::lround(v), 0L, 255L); }

}  // namespace

int EncodeNv21(const ImageBaseCImg<unsigned char>& picture, int rotation, bool flip,
               EncodedNv21* out) {
  // Both sides must be even because one chroma pair serves a full 2 x 2 block.
  if (out == nullptr || picture.GetChannels() != 3 || picture.GetWidth() == 0 ||
      picture.GetWidth() % 2 != 0 || picture.GetHeight() == 0 || picture.GetHeight() % 2 != 0 ||
      (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)) {
    return status::kInvalidValue;
  }
  const bool quarter = rotation == 90 || rotation == 270;
  const int pw = int(picture.GetWidth()), ph = int(picture.GetHeight());
  const int w = quarter ? ph : pw;
  const int h = quarter ? pw : ph;

  // The picture pixel (u, v) that frame pixel (x, y) becomes.
  auto source = [&](int x, int y, int* u, int* v) {
    switch (rotation) {
      case 0:
        *u = flip ? w - 1 - x : x;
        *v = y;
        break;
      case 180:
        *u = flip ? x : w - 1 - x;
        *v = h - 1 - y;
        break;
      // Here w is the picture's height and h its width, so y runs along u. For a 64 x 48 picture
      // without flip, frame pixel (0, 0) shows picture pixel (0, 47).
      case 90:
        *u = flip ? h - 1 - y : y;
        *v = w - 1 - x;
        break;
      default:  // 270
        *u = flip ? y : h - 1 - y;
        *v = x;
        break;
    }
  };

  out->width = w;
  out->height = h;
  out->bytes.assign(size_t(w) * h * 3 / 2, 0);
  unsigned char* luma = out->bytes.data();
  unsigned char* chroma = luma + size_t(w) * h;
  for (int by = 0; by < h; by += 2) {
    for (int bx = 0; bx < w; bx += 2) {
      double du = 0.0, dv = 0.0;
      for (int k = 0; k < 4; ++k) {
        const int x = bx + (k & 1), y = by + (k >> 1);
        int u = 0, v = 0;
        source(x, y, &u, &v);
        const double r = picture.GetPixel(unsigned(u), unsigned(v), 0);
        const double g = picture.GetPixel(unsigned(u), unsigned(v), 1);
        const double b = picture.GetPixel(unsigned(u), unsigned(v), 2);
        // The differences below use this rounded byte, the one a converter reads, not the exact
        // luma. Plain red gives yy = 76 and a mean dv of 179 * 8 / 11 = 130.2, so V clamps to 255.
        const unsigned char yy = ToByte(0.299 * r + 0.587 * g + 0.114 * b);
        luma[size_t(y) * w + x] = yy;
        // YuvToRgb: r = y + 11/8 v', b = y + 887/512 u'.
        dv += (r - yy) * 8.0 / 11.0;
        du += (b - yy) * 512.0 / 887.0;
      }
      unsigned char* pair = chroma + size_t(by / 2) * w + bx;
      pair[0] = ToByte(128.0 + dv / 4.0);  // V
      pair[1] = ToByte(128.0 + du / 4.0);  // U
    }
  }
  return status::kOk;
}

}  // namespace test
}  // namespace tavri
