/*
 * Fills a crop of a scaled image by looking up each output pixel directly in the source, so no
 * scaled image is built. The arguments are checked first, then out is sized, and a column table is
 * computed once and reused for every row and channel. Pixels are read and written plane by plane,
 * one channel after another.
 */
#include "common/image/scaled_crop.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/image/image_base.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"

namespace tavri {

int GetScaledCrop(const ImageBase<unsigned char>& image, double factor, const Rect& rect,
                  ImageBase<unsigned char>* out) {
  if (out == nullptr || out == &image) return status::kInvalidInput;
  const uint64_t width = image.GetWidth(), height = image.GetHeight();
  const unsigned channels = image.GetChannels();
  const uint64_t scaledWidth = TruncateToUnsigned(std::round(double(width) * factor));
  const uint64_t scaledHeight = TruncateToUnsigned(std::round(double(height) * factor));
  if (width == 0 || height == 0 || channels == 0 || scaledWidth == 0 || scaledHeight == 0 ||
      rect.width == 0 || rect.height == 0) {
    return out->Clear();
  }
  const int code = out->Create(rect.width, rect.height, channels);
  if (code != 0) return code;

  // Source column of every output column inside the scaled image, -1 outside.
  std::vector<int64_t> columns(rect.width);
  for (uint64_t i = 0; i < rect.width; ++i) {
    const int64_t X = int64_t(rect.x) + int64_t(i);
    // The sign is tested before the cast, which would turn a negative X into a huge value. With
    // width 10 and scaledWidth 4, X = 3 gives 30 / 4 = 7.
    columns[i] = X >= 0 && uint64_t(X) < scaledWidth ? int64_t(uint64_t(X) * width / scaledWidth) : -1;
  }
  const unsigned char* src = image.GetData();
  unsigned char* dst = out->GetData();
  const size_t plane = size_t(width * height), outPlane = size_t(rect.width) * rect.height;
  for (unsigned c = 0; c < channels; ++c) {
    for (uint64_t j = 0; j < rect.height; ++j) {
      const int64_t Y = int64_t(rect.y) + int64_t(j);
      if (Y < 0 || uint64_t(Y) >= scaledHeight) continue;  // stays 0
      // Dividing before multiplying by width keeps the offset at a row start.
      const unsigned char* row = src + c * plane + size_t(uint64_t(Y) * height / scaledHeight * width);
      unsigned char* o = dst + c * outPlane + size_t(j) * rect.width;
      for (uint64_t i = 0; i < rect.width; ++i) {
        if (columns[i] >= 0) o[i] = row[columns[i]];
      }
    }
  }
  return status::kOk;
}

}  // namespace tavri
