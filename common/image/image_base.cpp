// Non-virtual helpers of ImageBase over the planar buffer.
#include "common/image/image_base.h"

#include <cmath>
#include <cstring>

#include "common/image/image_detail.h"

namespace tavri {

// Implements the 8-bit helpers on top of the interface's size, GetData and Create calls, so they
// depend only on the planar layout. Copying and grey conversion first create the destination at
// the needed size, then fill its buffer, and return any creation error before writing pixels. Grey
// conversion of a one-channel image is handed to CopyFrom.
template <>
int ImageBase<unsigned char>::GetPixelVector(std::vector<unsigned char>* out) const {
  if (out == nullptr) return status::kInvalidInput;
  out->clear();
  const size_t width = GetWidth();
  const size_t height = GetHeight();
  const size_t channels = GetChannels();
  const unsigned char* data = GetData();
  // An empty image is a success that leaves out cleared.
  if (data == nullptr) return status::kOk;
  out->reserve(width * height * channels);
  // Channel outermost, then x, then y innermost.
  for (size_t c = 0; c < channels; ++c) {
    const unsigned char* plane = data + c * width * height;
    for (size_t x = 0; x < width; ++x) {
      // Walks down columns although rows are contiguous: a 2x2 plane stored as a, b, c, d comes
      // out as a, c, b, d.
      for (size_t y = 0; y < height; ++y) out->push_back(plane[y * width + x]);
    }
  }
  return status::kOk;
}

template <>
int ImageBase<unsigned char>::CopyFrom(const ImageBase<unsigned char>& src) {
  // Must come before Create, which zeroes every value and would wipe the source in a self-copy.
  if (&src == this) return status::kOk;
  const int rtn = Create(src.GetWidth(), src.GetHeight(), src.GetChannels());
  if (rtn != 0) return rtn;
  unsigned char* dst = GetData();
  if (dst != nullptr) {
    std::memcpy(dst, src.GetData(), size_t(GetWidth()) * GetHeight() * GetChannels());
  }
  return status::kOk;
}

template <>
int ImageBase<unsigned char>::GetGrayImage(ImageBase<unsigned char>* out) const {
  if (out == nullptr) return status::kInvalidInput;
  const unsigned channels = GetChannels();
  if (channels == 1) return out->CopyFrom(*this);
  if (channels != 3) return status::kInvalidValue;
  image_detail::OutputImage<unsigned char> result(*this, out);
  const int rtn = result.Create(GetWidth(), GetHeight(), 1, true);
  if (rtn != 0) return rtn;
  // Also the distance between channels: a 4x2 image has R at 0, G at 8 and B at 16.
  const size_t plane = size_t(GetWidth()) * GetHeight();
  const unsigned char* r = GetData();
  const unsigned char* g = r + plane;
  const unsigned char* b = g + plane;
  unsigned char* dst = result.Data();
  for (size_t i = 0; i < plane; ++i) dst[i] = image_detail::GrayWeighted(r[i], g[i], b[i]);
  return result.Finish();
}

template <>
unsigned char ImageBase<unsigned char>::GetBilinearPixel(unsigned channel, double x, double y) const {
  const unsigned width = GetWidth();
  const unsigned height = GetHeight();
  // Written so that NaN coordinates fall outside as well.
  if (!(x >= 0.0 && x < double(width) && y >= 0.0 && y < double(height)) || channel >= GetChannels()) return 0;
  const unsigned fx = unsigned(std::floor(x));
  const unsigned fy = unsigned(std::floor(y));
  // The last column serves as its own right neighbour: with width 4 and x = 3.5, both are column
  // 3, so no read passes the row end.
  const unsigned right = fx + 1 < width ? fx + 1 : fx;
  const unsigned lower = fy + 1 < height ? fy + 1 : fy;
  const double dx = x - fx;
  const double dy = y - fy;
  const unsigned char* p = GetData() + size_t(channel) * width * height;
  const size_t w = width;
  // The four weights sum to 1; dx = 0.25 and dy = 0.5 give 0.375, 0.125, 0.375 and 0.125.
  const double v = (1 - dx) * (1 - dy) * p[fy * w + fx] + dx * (1 - dy) * p[fy * w + right] +
                   (1 - dx) * dy * p[lower * w + fx] + dx * dy * p[lower * w + right];
  return static_cast<unsigned char>(RoundHalfAwayFromZero(v) & 0xff);
}

}  // namespace tavri
