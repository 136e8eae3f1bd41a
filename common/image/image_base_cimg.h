// The image class of the library: ImageBase<T> over a CImg image, for
// T = unsigned char and T = double (explicitly instantiated).
//
// The CImg object lives behind a pointer so that this header does not pull
// in CImg; an empty image holds no CImg object at all. Copies are deep.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/image/image_base.h"

namespace tavri {

// Methods with an out image leave this one unchanged unless it is passed as out; the others work
// in place. Failures are reported by status codes, or by an empty image where a method has no code
// to return.
template <typename T>
class ImageBaseCImg : public ImageBase<T> {
 public:
  using typename ImageBase<T>::CImgType;
  using ImageBase<T>::GetData;

  ImageBaseCImg() noexcept;
  // A zero-filled image; empty when it cannot be made.
  ImageBaseCImg(unsigned width, unsigned height, unsigned channels);
  // When memory runs out the copy is empty and nothing is thrown.
  ImageBaseCImg(const ImageBaseCImg& other);
  // The source is left empty and can be used again.
  ImageBaseCImg(ImageBaseCImg&& other) noexcept;
  ImageBaseCImg& operator=(const ImageBaseCImg& other);
  ImageBaseCImg& operator=(ImageBaseCImg&& other) noexcept;
  ~ImageBaseCImg();

  // On failure the current image stays as it was. The extension alone selects the decoder.
  int Load(const std::string& path) override;
  // Both overloads fail for any input and keep the image.
  int LoadFromBuffer(const std::string& encoded) override;
  int LoadFromBuffer(const unsigned char* encoded, size_t length) override;
  int UnsupportedOperation1() override;
  int UnsupportedOperation2() override;
  int Save(const std::string& path, int quality) override;
  int Clear() override;
  int Create(unsigned width, unsigned height, unsigned channels) override;

  // Values are planar: (x, y, c) is at x + y * width + c * width * height. The pointer is null for
  // an empty image and must be fetched again after a call that changes the storage.
  T* GetData() override;
  T GetPixel(unsigned x, unsigned y, unsigned channel) const override;
  void SetPixel(unsigned x, unsigned y, unsigned channel, T value) override;
  unsigned GetChannels() const override;
  unsigned GetWidth() const override;
  unsigned GetWidthStep() const override;
  unsigned GetHeight() const override;
  unsigned GetDepth() const override;

  int ConvertToGray() override;
  int ConvertToGrayRGB() override;
  int UnsupportedOperation3() override;
  // Negative sizes are percentages of the current ones. The interpolation is CImg's own number
  // here: 1 means nearest, while in GetResized 1 means linear and 0 nearest.
  int Resize(int width, int height, int interpolation) override;
  int Mirror() override;
  int ResizeCanvas(unsigned width, unsigned height) override;
  int UnsupportedOperation4() override;
  int Normalize(int minValue, int maxValue) override;
  int GetFeatureMap(DoubleMatrix* out, const std::string& name) const override;

  // The values must be written before they are read. A failure empties the image.
  int CreateUninitialized(unsigned width, unsigned height, unsigned channels) override;
  int CreateFromData(const void* data, unsigned width, unsigned height, unsigned channels) override;
  ImageBaseCImg<T>& Assign(const ImageBaseCImg<T>& other) override;
  ImageBaseCImg<T>& Assign(const CImgType& image) override;
  int Swap(ImageBaseCImg<T>& other) override;

  int GetGray(ImageBase<T>* out) const override;
  int UnsupportedOperation5() override;
  int GetResized(unsigned width, unsigned height, ImageBase<T>* out, int interpolation) const override;
  int GetScaled(ImageBase<T>* out, int interpolation, double factor) const override;
  int GetMirrored(ImageBase<T>* out) const override;
  int GetCrop(ImageBase<T>* out, int x, int y, unsigned width, unsigned height) const override;
  int GetCrop(ImageBase<T>* out, const Rect& rect) const override;
  // The angle is in radians. The width and height of outRect must each be 0 or equal to this
  // image's.
  int GetRotated(ImageBase<T>* out, const Point2Df& center, Rect outRect, double angle) const override;
  int GetRotated(ImageBase<T>* out, const Point2Di& center, Rect outRect, double angle) const override;
  int Paste(const ImageBase<T>& src, int x, int y, unsigned width, unsigned height) override;
  int Paste(const ImageBase<T>& src, const Rect& rect) override;
  int UnsupportedOperation6() override;
  int UnsupportedOperation7() override;
  int SplitIntoBlocks(std::vector<ImageBaseCImg<T>>* blocks, unsigned blockWidth, unsigned blockHeight,
                      unsigned stepX, unsigned stepY) const override;
  int ConcatenateVertically(const std::vector<ImageBaseCImg<T>>& images) override;
  int ConcatenateHorizontally(const std::vector<ImageBaseCImg<T>>& images) override;
  int Montage(const std::vector<ImageBaseCImg<T>>& images, int maxRowWidth,
              std::vector<Rect>* placements) override;
  // Passes null for placements to the overload above.
  int Montage(const std::vector<ImageBaseCImg<T>>& images, int maxRowWidth) override;
  int GetResizedToFit(const Rect& box, ImageBase<T>* out) const override;

  // The CImg image itself (null when empty), for code that uses CImg directly.
  const CImgType* GetCImg() const { return mImage.get(); }

 private:
  // Either null or an image with pixels, never a CImg object without any. The size getters return
  // 0 for null, and GetResizedToFit divides by the sizes on the strength of this rule.
  std::unique_ptr<CImgType> mImage;
};

// Files that include this header do not instantiate the class again but link to the two
// instantiations in the source file.
extern template class ImageBaseCImg<unsigned char>;
extern template class ImageBaseCImg<double>;

}  // namespace tavri
