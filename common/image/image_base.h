// The abstract image interface and the drawing colour.
//
// Pixels are planar: element (x, y, c) of a width x height image is at
// GetData()[x + y*width + c*width*height]; colour images hold R, G, B in
// channels 0, 1, 2. Operations named Get... leave the image unchanged and
// deliver their result into an output image; every operation that returns
// int returns 0 on success and a status code otherwise, and none of them
// throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/utility/geometry.h"
#include "common/utility/matrix.h"

namespace cimg_library {
template <typename T>
struct CImg;
}  // namespace cimg_library

namespace tavri {

template <typename T>
class ImageBaseCImg;

// Colour argument of the drawing helpers.
class CImgColor {
 public:
  CImgColor() = default;
  CImgColor(unsigned char red, unsigned char green, unsigned char blue) : r(red), g(green), b(blue) {}
  virtual ~CImgColor() = default;
  CImgColor(const CImgColor&) = default;
  CImgColor& operator=(const CImgColor&) = default;

  unsigned char r = 0;
  unsigned char g = 0;
  unsigned char b = 0;
};

inline const CImgColor kColorBlack(0, 0, 0);
inline const CImgColor kColorRed(255, 0, 0);
inline const CImgColor kColorGreen(0, 255, 0);
inline const CImgColor kColorBlue(0, 0, 255);
inline const CImgColor kColorSkyBlue(0, 191, 255);
inline const CImgColor kColorMagenta(255, 0, 255);
inline const CImgColor kColorYellow(255, 255, 0);
inline const CImgColor kColorWhite(255, 255, 255);
inline const CImgColor kColorViolet(212, 111, 249);
inline const CImgColor kColorGrey(150, 150, 150);
inline const CImgColor kColorOrange(255, 127, 0);
// A second red, initialised from kColorRed (defined before it in every file).
inline const CImgColor kColorRed2(kColorRed);

// The image interface; ImageBaseCImg<T> is its implementation. Images are
// never deleted through this interface (no virtual destructor).
template <typename T>
class ImageBase {
 public:
  using CImgType = cimg_library::CImg<T>;

  // 1-8: files, storage.
  // Reads a BMP, JPEG or PNG file chosen by the extension (any case); -105
  // for anything else or any read error, image unchanged.
  virtual int Load(const std::string& path) = 0;
  // Decoding from memory is not supported: -105, image unchanged.
  virtual int LoadFromBuffer(const std::string& encoded) = 0;
  virtual int LoadFromBuffer(const unsigned char* encoded, size_t length) = 0;
  virtual int UnsupportedOperation1() = 0;
  virtual int UnsupportedOperation2() = 0;
  // ".jpg" at the end: JPEG at quality (1..100); ".bmp" / ".png" (any
  // case): BMP / PNG; -104 for anything else or any write error.
  virtual int Save(const std::string& path, int quality) = 0;
  virtual int Clear() = 0;
  // Depth 1, every value 0.
  virtual int Create(unsigned width, unsigned height, unsigned channels) = 0;

  // 9-16: pixels and sizes.
  // First element of the planar buffer, null when empty.
  virtual T* GetData() = 0;
  // Contract: x < width, y < height, channel < channels. The value at the
  // linear index x + y*width + channel*width*height; an index at or beyond
  // the element count (or an empty image) reads nothing and gives 0.
  virtual T GetPixel(unsigned x, unsigned y, unsigned channel) const = 0;
  // Writes one value; coordinates outside the image are ignored.
  virtual void SetPixel(unsigned x, unsigned y, unsigned channel, T value) = 0;
  virtual unsigned GetChannels() const = 0;
  virtual unsigned GetWidth() const = 0;
  // Elements per row of the buffer: the width.
  virtual unsigned GetWidthStep() const = 0;
  virtual unsigned GetHeight() const = 0;
  virtual unsigned GetDepth() const = 0;

  // 17-25: in-place conversions and transforms.
  // One channel: unchanged. Three: one channel of the rounded grey value.
  // Other counts: -10031.
  virtual int ConvertToGray() = 0;
  // Grey value (truncated for 8-bit images) written to three channels.
  virtual int ConvertToGrayRGB() = 0;
  virtual int UnsupportedOperation3() = 0;
  // interpolation: the image library's code (-1 raw, 0 none, 1 nearest,
  // 2 moving average, 3 linear, 4 grid, 5 cubic, 6 Lanczos); a negative
  // size is a percentage of the current one.
  virtual int Resize(int width, int height, int interpolation) = 0;
  // Left-right flip.
  virtual int Mirror() = 0;
  // The image placed at the top-left of a zero canvas of the new size.
  virtual int ResizeCanvas(unsigned width, unsigned height) = 0;
  virtual int UnsupportedOperation4() = 0;
  // Stretches the value range to [minValue, maxValue]; -110 unless
  // 0 <= minValue and maxValue < 256.
  virtual int Normalize(int minValue, int maxValue) = 0;
  // One value per pixel chosen by name ("gray", "channel_0".."channel_2",
  // "RGB_64_Bin", "RGB_32_Bin", "RGB_16_Bin", "gradient_x", "gradient_y",
  // "gradient_x_abs", "gradient_y_abs", "gradient", "gradient_direction").
  virtual int GetFeatureMap(DoubleMatrix* out, const std::string& name) const = 0;

  // 26-30: creation and copies.
  virtual int CreateUninitialized(unsigned width, unsigned height, unsigned channels) = 0;
  // Copies width*height*channels planar elements of T from data; -10031 for
  // a zero size or null data, image unchanged.
  virtual int CreateFromData(const void* data, unsigned width, unsigned height, unsigned channels) = 0;
  // Deep copies.
  virtual ImageBaseCImg<T>& Assign(const ImageBaseCImg<T>& other) = 0;
  virtual ImageBaseCImg<T>& Assign(const CImgType& image) = 0;
  // Exchanges sizes and buffers.
  virtual int Swap(ImageBaseCImg<T>& other) = 0;

  // 31-49: results delivered into out (null out: -10000).
  // One channel: a copy. Three: the grey value (8-bit truncated, double
  // exact). Other counts: -10031, out unchanged.
  virtual int GetGray(ImageBase<T>* out) const = 0;
  virtual int UnsupportedOperation5() = 0;
  // interpolation: 0 nearest (column floor(i*W/width)), 1 linear, 2 cubic,
  // 3 grid, 4 Lanczos, other v: the image library's code v - 20000.
  virtual int GetResized(unsigned width, unsigned height, ImageBase<T>* out, int interpolation) const = 0;
  // GetResized to (round(width*factor), round(height*factor)).
  virtual int GetScaled(ImageBase<T>* out, int interpolation, double factor) const = 0;
  virtual int GetMirrored(ImageBase<T>* out) const = 0;
  // The region with top-left pixel (x, y); pixels outside the image are 0.
  virtual int GetCrop(ImageBase<T>* out, int x, int y, unsigned width, unsigned height) const = 0;
  virtual int GetCrop(ImageBase<T>* out, const Rect& rect) const = 0;
  // angle in radians. Quarter turns are exact remaps; other angles sample
  // bicubically about center. outRect's non-zero width/height must equal
  // the image's (-10001 otherwise); the output has the image's size.
  virtual int GetRotated(ImageBase<T>* out, const Point2Df& center, Rect outRect, double angle) const = 0;
  virtual int GetRotated(ImageBase<T>* out, const Point2Di& center, Rect outRect, double angle) const = 0;
  // src's pixel (0, 0) lands on (x, y); clipped to this image and to src.
  // -103 for different channel counts, -10031 for an empty clipped area.
  virtual int Paste(const ImageBase<T>& src, int x, int y, unsigned width, unsigned height) = 0;
  virtual int Paste(const ImageBase<T>& src, const Rect& rect) = 0;
  virtual int UnsupportedOperation6() = 0;
  virtual int UnsupportedOperation7() = 0;
  // Blocks row by row; a step of 0 means the block size; the last column
  // and row take the rest of the image. An empty image gives no blocks.
  virtual int SplitIntoBlocks(std::vector<ImageBaseCImg<T>>* blocks, unsigned blockWidth,
                              unsigned blockHeight, unsigned stepX, unsigned stepY) const = 0;
  // The images stacked top to bottom (left-aligned) / side by side
  // (top-aligned) on a zero canvas; -103 unless the non-empty images share
  // one channel count.
  virtual int ConcatenateVertically(const std::vector<ImageBaseCImg<T>>& images) = 0;
  virtual int ConcatenateHorizontally(const std::vector<ImageBaseCImg<T>>& images) = 0;
  // Rows of images no wider than maxRowWidth (a wider image sits alone).
  virtual int Montage(const std::vector<ImageBaseCImg<T>>& images, int maxRowWidth,
                      std::vector<Rect>* placements) = 0;
  virtual int Montage(const std::vector<ImageBaseCImg<T>>& images, int maxRowWidth) = 0;
  // Linear resize keeping the aspect ratio, fitting inside box.
  virtual int GetResizedToFit(const Rect& box, ImageBase<T>* out) const = 0;

  // Non-virtual helpers over the interface.
  const T* GetData() const { return const_cast<ImageBase*>(this)->GetData(); }
  Rect GetRect() const { return Rect(0, 0, GetWidth(), GetHeight()); }

  // 8-bit images only (defined for unsigned char).
  // Every value, channel outermost, then x, then y innermost; 0.
  int GetPixelVector(std::vector<unsigned char>* out) const;
  // Deep copy of src's sizes and values.
  int CopyFrom(const ImageBase<unsigned char>& src);
  // One channel: CopyFrom. Three: one channel of the truncated grey value.
  // Other counts: -10031.
  int GetGrayImage(ImageBase<unsigned char>* out) const;
  // Bilinear sample of channel at (x, y); 0 outside [0, width) x [0, height)
  // or for a missing channel. Rounded half away from zero, low 8 bits kept.
  unsigned char GetBilinearPixel(unsigned channel, double x, double y) const;

 protected:
  ImageBase() = default;
  ImageBase(const ImageBase&) = default;
  ImageBase& operator=(const ImageBase&) = default;
  ~ImageBase() = default;
};

template <>
int ImageBase<unsigned char>::GetPixelVector(std::vector<unsigned char>* out) const;
template <>
int ImageBase<unsigned char>::CopyFrom(const ImageBase<unsigned char>& src);
template <>
int ImageBase<unsigned char>::GetGrayImage(ImageBase<unsigned char>* out) const;
template <>
unsigned char ImageBase<unsigned char>::GetBilinearPixel(unsigned channel, double x, double y) const;

// out := width x height of image, every element from the given channel;
// -10031 for a missing channel, the matrix's code when it cannot be made.
template <typename T>
int CopyChannelToMatrix(const ImageBase<T>& image, DoubleMatrix* out, unsigned channel);

extern template int CopyChannelToMatrix<unsigned char>(const ImageBase<unsigned char>&, DoubleMatrix*, unsigned);
extern template int CopyChannelToMatrix<double>(const ImageBase<double>&, DoubleMatrix*, unsigned);

}  // namespace tavri
