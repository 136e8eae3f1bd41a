// Internal to the image classes: the buffer-level implementations behind
// ImageBaseCImg's operations, shared by its source files. They work on the
// planar buffers through the interface and never include CImg.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"

namespace tavri {
namespace image_detail {

// Grey weights, single-precision constants.
constexpr float kRedWeight = 0.299f;
constexpr float kGreenWeight = 0.587f;
constexpr float kBlueWeight = 0.114f;

// The weighted grey value of the truncating conversions: single precision
// and truncated for 8-bit pixels, double precision (with the single-precision
// weights) and not rounded for double pixels.
inline unsigned char GrayWeighted(unsigned char r, unsigned char g, unsigned char b) {
  const float v = r * kRedWeight + g * kGreenWeight + b * kBlueWeight;
  return static_cast<unsigned char>(v);
}
inline double GrayWeighted(double r, double g, double b) {
  return r * double(kRedWeight) + g * double(kGreenWeight) + b * double(kBlueWeight);
}

// The rounding grey value of the in-place conversion: the integer part of
// R*0.299 + 0.5 + G*0.587 + B*0.114, each product in the pixel's precision
// (single for 8-bit pixels), the sum in double precision.
template <typename T>
T GrayRounded(T r, T g, T b) {
  double sum = double(r * kRedWeight) + 0.5;
  sum += double(g * kGreenWeight);
  sum += double(b * kBlueWeight);
  return static_cast<T>(std::trunc(sum));
}

// Largest picture a file may declare: enough for every camera or card
// photo, small enough that a forged header cannot ask for gigabytes.
constexpr uint64_t kMaxFileSide = 32768;
constexpr uint64_t kMaxFilePixels = uint64_t(1) << 27;

inline bool PictureSizeAcceptable(uint64_t width, uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxFileSide && height <= kMaxFileSide &&
         width * height <= kMaxFilePixels;
}

// A decoded picture: interleaved 8-bit values, rows top to bottom.
struct DecodedPicture {
  unsigned width = 0;
  unsigned height = 0;
  unsigned channels = 0;
  std::vector<unsigned char> pixels;
  std::vector<unsigned char*> rows;
};

// In-process decoders (image_codec.cpp); false for any error or a picture
// larger than PictureSizeAcceptable allows. JPEG gives 1, 3 or 4 channels
// (grey, RGB, CMYK); PNG 1 to 4 (grey, grey + alpha, RGB, RGBA), palettes
// expanded to RGB and 16-bit values reduced to 8 bits.
bool DecodeJpeg(std::FILE* file, DecodedPicture* out);
bool DecodePng(std::FILE* file, DecodedPicture* out);

// The result of a Get... operation: written straight into out, or, when out
// is the source itself, into a temporary that is swapped in at the end.
template <typename T>
class OutputImage {
 public:
  OutputImage(const ImageBase<T>& source, ImageBase<T>* out) : mOut(out), mAliased(out == &source) {}

  int Create(unsigned width, unsigned height, unsigned channels, bool zero) {
    ImageBase<T>* target = Target();
    return zero ? target->Create(width, height, channels)
                : target->CreateUninitialized(width, height, channels);
  }
  T* Data() { return Target()->GetData(); }
  int Finish() { return mAliased ? mOut->Swap(mTemp) : status::kOk; }

 private:
  ImageBase<T>* Target() { return mAliased ? static_cast<ImageBase<T>*>(&mTemp) : mOut; }

  ImageBase<T>* mOut;
  bool mAliased;
  ImageBaseCImg<T> mTemp;
};

template <typename T>
int ConvertToGray(ImageBaseCImg<T>* image);
template <typename T>
int ConvertToGrayRGB(ImageBaseCImg<T>* image);
template <typename T>
int GetGray(const ImageBase<T>& image, ImageBase<T>* out);

template <typename T>
int ResizeNearest(const ImageBase<T>& image, unsigned width, unsigned height, ImageBase<T>* out);
template <typename T>
int Mirror(const ImageBase<T>& image, ImageBase<T>* out);
template <typename T>
int Crop(const ImageBase<T>& image, ImageBase<T>* out, int x, int y, unsigned width, unsigned height);
// Exact remaps for d = 0, 90, 180, 270 degrees.
template <typename T>
int QuarterTurn(const ImageBase<T>& image, ImageBase<T>* out, int degrees);
// Bicubic sampling about (cx, cy) by the angle in degrees (see GetRotated).
template <typename T>
int RotateBicubic(const ImageBase<T>& image, ImageBase<T>* out, float degrees, float cx, float cy);
template <typename T>
int Paste(ImageBase<T>* image, const ImageBase<T>& src, const Rect& rect);
template <typename T>
int ResizeCanvas(ImageBaseCImg<T>* image, unsigned width, unsigned height);
template <typename T>
int SplitIntoBlocks(const ImageBase<T>& image, std::vector<ImageBaseCImg<T>>* blocks, unsigned blockWidth,
                    unsigned blockHeight, unsigned stepX, unsigned stepY);
template <typename T>
int Concatenate(ImageBaseCImg<T>* image, const std::vector<ImageBaseCImg<T>>& images, bool horizontal);
template <typename T>
int Montage(ImageBaseCImg<T>* image, const std::vector<ImageBaseCImg<T>>& images, int maxRowWidth,
            std::vector<Rect>* placements);
template <typename T>
int Normalize(ImageBase<T>* image, int minValue, int maxValue);
template <typename T>
int GetFeatureMap(const ImageBase<T>& image, DoubleMatrix* out, const std::string& name);

}  // namespace image_detail
}  // namespace tavri
