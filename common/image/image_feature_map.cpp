// Feature maps of an image: one double per pixel, chosen by name.
#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

#include "common/image/image_detail.h"

namespace tavri {

// The checks run in a fixed order: null out, empty image, then channel index. An empty image
// therefore succeeds whatever channel is asked for, and a channel past the end is refused before
// out is touched.
template <typename T>
int CopyChannelToMatrix(const ImageBase<T>& image, DoubleMatrix* out, unsigned channel) {
  if (out == nullptr) return status::kInvalidInput;
  const unsigned width = image.GetWidth();
  const unsigned height = image.GetHeight();
  // An empty image has an empty map; the matrix's codes are left for a
  // failure to create a real one.
  if (width == 0 || height == 0) {
    out->Release();
    return status::kOk;
  }
  if (channel >= image.GetChannels()) return status::kInvalidValue;
  const int rtn = out->Create(width, height);
  if (rtn != 0) return rtn;
  // Widening before the multiplication keeps the product out of 32-bit unsigned arithmetic, where
  // a large image would wrap.
  const size_t count = size_t(width) * height;
  // Planes lie one after another, each count values in row order; channel 2 of a 3 x 2 image
  // starts at 2 * 6 = 12.
  const T* src = image.GetData() + channel * count;
  double* dst = out->GetData();
  for (size_t i = 0; i < count; ++i) dst[i] = double(src[i]);
  return status::kOk;
}

// The template body lives in this source file, so other translation units can link only to the
// pixel types instantiated here.
template int CopyChannelToMatrix<unsigned char>(const ImageBase<unsigned char>&, DoubleMatrix*, unsigned);
template int CopyChannelToMatrix<double>(const ImageBase<double>&, DoubleMatrix*, unsigned);

namespace image_detail {
namespace {

// The kX and kY maps are capped at 255, while kXAbs and kYAbs keep the full absolute response.
enum class GradientMap { kNone, kX, kY, kXAbs, kYAbs, kMagnitude, kDirection };

// The comparison is exact and case-sensitive. kNone is not an error: GetFeatureMap answers it with
// success and no map.
GradientMap GradientMapOf(const std::string& name) {
  if (name == "gradient_x") return GradientMap::kX;
  if (name == "gradient_y") return GradientMap::kY;
  if (name == "gradient_x_abs") return GradientMap::kXAbs;
  if (name == "gradient_y_abs") return GradientMap::kYAbs;
  if (name == "gradient") return GradientMap::kMagnitude;
  if (name == "gradient_direction") return GradientMap::kDirection;
  return GradientMap::kNone;
}

// Integer part of value / bin width: integer division for 8-bit values.
inline double BinOf(unsigned char value, unsigned binWidth) { return double(value / binWidth); }
// Truncating makes a fractional value share the bin of its integer part: 128.9 / 64 = 2.01 gives
// 2, as the byte 128 does.
inline double BinOf(double value, unsigned binWidth) { return std::trunc(value / binWidth); }

// Joins the three bin numbers into one code, like digits in base levels with red the most
// significant. It reads three planes and divides by binWidth, so the caller must have checked for
// three channels and a non-zero width.
template <typename T>
int ColourBins(const ImageBase<T>& image, DoubleMatrix* out, unsigned binWidth) {
  const unsigned width = image.GetWidth();
  const unsigned height = image.GetHeight();
  const int rtn = out->Create(width, height);
  if (rtn != 0) return rtn;
  // Bins per channel: width 64 gives 4, so (100, 40, 200) has bins 1, 0, 3 and the code 1*16 + 0*4
  // + 3 = 19.
  const double levels = double(256 / binWidth);
  const size_t count = size_t(width) * height;
  const T* r = image.GetData();
  const T* g = r + count;
  const T* b = g + count;
  double* dst = out->GetData();
  for (size_t i = 0; i < count; ++i) {
    dst[i] = BinOf(r[i], binWidth) * levels * levels + BinOf(g[i], binWidth) * levels + BinOf(b[i], binWidth);
  }
  return status::kOk;
}

// A Sobel response as the image type holds it: double images keep it with
// its sign; 8-bit images compute it in single precision and store it as an
// 8-bit value, negative responses becoming 0 and large ones 255.
inline double StoredResponse(float v, const unsigned char*) {
  return double(static_cast<unsigned char>(std::min(std::max(v, 0.0f), 255.0f)));
}
inline double StoredResponse(double v, const double*) { return v; }

// Works out both Sobel responses for each pixel of the first plane and then derives the chosen map
// from them. The map sees the responses only after StoredResponse, so for 8-bit images a negative
// slope is already 0 before any absolute value is taken.
template <typename T>
int Gradients(const ImageBase<T>& image, DoubleMatrix* out, GradientMap map) {
  using Acc = typename std::conditional<std::is_same<T, unsigned char>::value, float, double>::type;
  const unsigned width = image.GetWidth();
  const unsigned height = image.GetHeight();
  if (width == 0 || height == 0 || image.GetChannels() == 0) {
    out->Release();
    return status::kOk;
  }
  const int rtn = out->Create(width, height);
  if (rtn != 0) return rtn;
  const T* p = image.GetData();
  double* dst = out->GetData();
  const size_t w = width;
  for (size_t y = 0; y < height; ++y) {
    // Replicated borders: neighbours outside the image repeat the edge.
    const T* up = p + (y > 0 ? y - 1 : 0) * w;
    const T* mid = p + y * w;
    // On the last row this is the row itself. In an image one row high all three pointers
    // coincide, so the y response is 0.
    const T* down = p + (y + 1 < height ? y + 1 : y) * w;
    for (size_t x = 0; x < w; ++x) {
      const size_t l = x > 0 ? x - 1 : 0;
      const size_t r = x + 1 < w ? x + 1 : x;
      // Right column minus left with weights 1, 2, 1: positive when values grow to the right. The
      // weights add up to 4, so bytes give at most 4 * 255 = 1020 either way, which float holds
      // exactly.
      const Acc rawX = (Acc(up[r]) + Acc(2) * Acc(mid[r]) + Acc(down[r])) -
                       (Acc(up[l]) + Acc(2) * Acc(mid[l]) + Acc(down[l]));
      // Lower row minus upper row, so the response is positive when values grow downwards.
      const Acc rawY = (Acc(down[l]) + Acc(2) * Acc(down[x]) + Acc(down[r])) -
                       (Acc(up[l]) + Acc(2) * Acc(up[x]) + Acc(up[r]));
      // The pointer p only selects the overload for the pixel type; its data is not read there.
      const double gx = StoredResponse(rawX, p);
      const double gy = StoredResponse(rawY, p);
      double v = 0.0;
      switch (map) {
        case GradientMap::kX:
          v = std::min(std::fabs(gx), 255.0);
          break;
        case GradientMap::kY:
          v = std::min(std::fabs(gy), 255.0);
          break;
        case GradientMap::kXAbs:
          v = std::fabs(gx);
          break;
        case GradientMap::kYAbs:
          v = std::fabs(gy);
          break;
        case GradientMap::kMagnitude:
          // Not capped: two stored responses of 255 give about 360.6.
          v = std::sqrt(gx * gx + gy * gy);
          break;
        case GradientMap::kDirection:
          v = Point2Df{gx, gy}.GetAngle(false);
          break;
        case GradientMap::kNone:
          break;
      }
      dst[y * w + x] = v;
    }
  }
  return status::kOk;
}

}  // namespace

// The search for "gradient" comes first, so a name containing it never reaches the kInvalidValue
// below, even when it selects no map.
template <typename T>
int GetFeatureMap(const ImageBase<T>& image, DoubleMatrix* out, const std::string& name) {
  if (name.find("gradient") != std::string::npos) {
    const GradientMap map = GradientMapOf(name);
    // Other names containing "gradient" select no map.
    if (map == GradientMap::kNone) return status::kOk;
    return Gradients(image, out, map);
  }
  if (name == "gray" || name == "channel_0") return CopyChannelToMatrix(image, out, 0);
  if (name == "channel_1") return CopyChannelToMatrix(image, out, 1);
  if (name == "channel_2") return CopyChannelToMatrix(image, out, 2);
  unsigned binWidth = 0;
  if (name == "RGB_64_Bin") binWidth = 64;
  if (name == "RGB_32_Bin") binWidth = 32;
  if (name == "RGB_16_Bin") binWidth = 16;
  // Unknown names arrive here with binWidth still 0. They and colour bins on an image without
  // exactly three channels are refused before out is touched.
  if (binWidth == 0 || image.GetChannels() != 3) return status::kInvalidValue;
  return ColourBins(image, out, binWidth);
}

template int GetFeatureMap<unsigned char>(const ImageBase<unsigned char>&, DoubleMatrix*, const std::string&);
template int GetFeatureMap<double>(const ImageBase<double>&, DoubleMatrix*, const std::string&);

}  // namespace image_detail
}  // namespace tavri
