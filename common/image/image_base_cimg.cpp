// ImageBaseCImg: storage, files, pixel access and the operations that use
// CImg's own resampling. The only source file of the image classes that
// includes CImg; JPEG and PNG files are decoded in image_codec.cpp, the
// buffer-level operations are in image_transform.cpp, image_gray.cpp and
// image_feature_map.cpp.
#include "common/image/image_base_cimg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "common/image/cimg.h"
#include "common/image/image_detail.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

using cimg_library::CImg;

// Runs op and turns every exception into a status code: invalid arguments
// to CImg give -10031, anything else (allocation failures) -10008.
template <typename Op>
int Guarded(Op&& op) {
  try {
    // The code that op returns passes through unchanged, so op reports its own refusals that way
    // and only exceptions are translated. Methods below that hand work to CImg or to image_detail
    // run inside this, so an exception there reaches the caller as a return value.
    return op();
  } catch (const cimg_library::CImgArgumentException&) {
    return status::kInvalidValue;
  } catch (...) {
    return status::kObjectMissing;
  }
}

// kUnknown stands for every extension that is not handled. Load and Save test for it before they
// open anything, so such a path neither reads nor creates a file.
enum class FileFormat { kUnknown, kBmp, kJpeg, kPng };

// The format named by the extension after the last '.' of the file name,
// in any case.
FileFormat FormatOfPath(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder name: in "shots.png/raw" the dot is at 5 and
  // the slash at 9, so the file has no extension and no format.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileFormat::kUnknown;
  std::string ext = path.substr(dot + 1);
  // std::tolower is undefined for negative values other than EOF, and a plain char above 127 may
  // be negative, so each character goes through unsigned char first.
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (ext == "bmp") return FileFormat::kBmp;
  if (ext == "jpg" || ext == "jpeg") return FileFormat::kJpeg;
  if (ext == "png") return FileFormat::kPng;
  return FileFormat::kUnknown;
}

// Compares the case exactly, unlike FormatOfPath; Save relies on that to tell ".jpg" from ".JPG".
// The length test comes first because the subtraction would wrap for a text shorter than the
// suffix.
bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Closes the file when it goes out of scope.
class File {
 public:
  // A failed open leaves the pointer null, so callers test Get before they use the file.
  File(const std::string& path, const char* mode) : mFile(std::fopen(path.c_str(), mode)) {}
  // The result of Close is lost here. A writer that must know whether its data reached the file
  // calls Close itself beforehand.
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  std::FILE* Get() const { return mFile; }
  // false when the file could not be flushed and closed.
  bool Close() {
    // After one Close the pointer is null, so a second call, such as the one from the destructor,
    // does nothing and reports success.
    if (!mFile) return true;
    const bool ok = std::fclose(mFile) == 0;
    mFile = nullptr;
    return ok;
  }

 private:
  std::FILE* mFile;
};

// The 8-bit form written to files: double values are limited to [0, 255]
// and truncated (NaN gives 0), so that every codec sees valid bytes.
const CImg<unsigned char>& FileBytes(const CImg<unsigned char>& image, CImg<unsigned char>*) { return image; }
// The returned reference points to bytes here, so bytes must outlive it. The overload for byte
// images returns the image itself and leaves its second argument alone.
const CImg<unsigned char>& FileBytes(const CImg<double>& image, CImg<unsigned char>* bytes) {
  bytes->assign(image.width(), image.height(), image.depth(), image.spectrum());
  const double* src = image.data();
  unsigned char* dst = bytes->data();
  const size_t count = image.size();
  for (size_t i = 0; i < count; ++i) {
    const double v = src[i];
    // The comparisons come before the cast because converting a double outside the range of
    // unsigned char is undefined. NaN fails both comparisons and so ends at 0; 12.7 gives 12,
    // 300.0 gives 255 and -20.0 gives 0.
    dst[i] = v >= 255.0 ? 255 : (v > 0.0 ? static_cast<unsigned char>(v) : 0);
  }
  return *bytes;
}

// ---- checks of file headers before CImg reads them ----

uint32_t Le32(const unsigned char* p) {
  // The lowest byte comes first: 00 00 10 00 gives 0x10 << 16 = 1048576. Each byte is widened to
  // an unsigned type before the shift, since a shift by 24 could otherwise reach the sign bit of
  // int.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Leaves the file at its start, so the next read begins with the header. A failure gives -1, from
// a seek or from ftell itself, and BmpAcceptable catches that with its minimum length.
long FileLength(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long length = std::ftell(file);
  if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return length;
}

// An uncompressed bottom-up BMP whose pixel rows are all in the file. The
// header fields must be below 2^31 (CImg reads them into int).
bool BmpAcceptable(std::FILE* file) {
  const long length = FileLength(file);
  unsigned char h[54];
  if (length < 54 || std::fread(h, 1, sizeof(h), file) != sizeof(h)) return false;
  if (h[0] != 'B' || h[1] != 'M') return false;
  // In the BMP header these are the file size, pixel offset, header size, width, height,
  // compression and colour count. The byte at field + 3 is the highest of each, so 0x80 or more
  // there means that bit 31 is set. A top-down picture stores a negative height and is refused by
  // this test.
  for (int field : {0x02, 0x0A, 0x0E, 0x12, 0x16, 0x1E, 0x2E}) {
    if (h[field + 3] >= 0x80) return false;
  }
  const uint64_t offset = Le32(h + 0x0A);
  const uint64_t headerSize = Le32(h + 0x0E);
  const uint64_t width = Le32(h + 0x12);
  const uint64_t height = Le32(h + 0x16);
  const unsigned bpp = unsigned(h[0x1C]) | unsigned(h[0x1D]) << 8;
  const uint32_t compression = Le32(h + 0x1E);
  const uint64_t colours = Le32(h + 0x2E);
  // A header of less than 40 bytes does not have all the fields that were read above at these
  // offsets.
  if (headerSize < 40 || !image_detail::PictureSizeAcceptable(width, height)) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (compression != 0 && compression != 3) return false;
  // A pixel of bpp bits can select at most 2^bpp colours, so the palette may hold 2 entries at 1
  // bit and 256 at 8 bits. A count of 0 passes.
  if (bpp < 16 && colours > (uint64_t(1) << bpp)) return false;
  const uint64_t rowBytes = (width * bpp + 7) / 8;
  // Rows are padded to a multiple of 4 bytes. A width of 7 at 24 bits has 21 bytes and gets 3
  // more, giving 24; a row of 20 bytes stays at 20, because the outer % 4 turns a padding of 4
  // into 0.
  const uint64_t stride = rowBytes + (4 - rowBytes % 4) % 4;
  // Width and height are below 2^31 and bpp is at most 32, so this cannot overflow 64 bits. Five
  // rows of 24 bytes at offset 54 need a file of at least 54 + 120 = 174 bytes.
  return offset + stride * height <= uint64_t(length);
}

// A planar CImg image of the decoded picture.
template <typename T>
void ToPlanar(const image_detail::DecodedPicture& picture, CImg<T>* image) {
  image->assign(picture.width, picture.height, 1, picture.channels);
  const size_t plane = size_t(picture.width) * picture.height;
  const unsigned char* src = picture.pixels.data();
  T* dst = image->data();
  for (size_t i = 0; i < plane; ++i) {
    // The decoded bytes are interleaved pixel by pixel, while CImg keeps one whole plane per
    // channel. In a 2 x 1 picture of 3 channels, channel 1 of pixel 0 moves from index 1 to 1 * 2
    // + 0 = 2.
    for (size_t c = 0; c < picture.channels; ++c) dst[c * plane + i] = T(src[i * picture.channels + c]);
  }
}

// Image library codes of GetResized's interpolation codes 1 to 4.
constexpr int kCImgNearest = 1;
// GetResized maps its codes 1, 2, 3 and 4 to 3, 5, 4 and 6, so the order differs from CImg's.
// Resize does no such mapping and expects CImg's numbers directly.
constexpr int kCImgLinear = 3;
constexpr int kCImgGrid = 4;
constexpr int kCImgCubic = 5;
constexpr int kCImgLanczos = 6;
// GetResized subtracts this from codes outside 0 to 4, which gives access to CImg's own numbers:
// 20005 reaches CImg as 5, cubic.
constexpr int kLibraryCodeOffset = 20000;

// A Resize size: a negative value is a percentage of the current size (at
// least 1), computed without overflow; -1 when it does not fit an int.
int64_t ResizeTarget(int requested, unsigned current) {
  if (requested >= 0) return requested;
  // The request is negated in 64 bits because the negated minimum of int does not fit an int. A
  // request of -50 on a width of 7 gives 350 / 100 = 3; -1 gives 7 / 100 = 0, which is raised to
  // 1.
  const int64_t v = -int64_t(requested) * int64_t(current) / 100;
  if (v > std::numeric_limits<int>::max()) return -1;
  return v > 0 ? v : 1;
}

}  // namespace

template <typename T>
ImageBaseCImg<T>::ImageBaseCImg() noexcept = default;

// A constructor has no return code, so a caller sees a failure only as GetData returning null.
template <typename T>
ImageBaseCImg<T>::ImageBaseCImg(unsigned width, unsigned height, unsigned channels) {
  if (Create(width, height, channels) != 0) mImage.reset();
}

// Starts without storage and lets Assign copy. A failed allocation leaves the new image empty
// instead of throwing.
template <typename T>
ImageBaseCImg<T>::ImageBaseCImg(const ImageBaseCImg& other) : ImageBase<T>() {
  Assign(other);
}

// Takes over the CImg object, so the pixel buffer keeps its address and the source is left with a
// null pointer, which is the empty state.
template <typename T>
ImageBaseCImg<T>::ImageBaseCImg(ImageBaseCImg&& other) noexcept : mImage(std::move(other.mImage)) {}

template <typename T>
ImageBaseCImg<T>& ImageBaseCImg<T>::operator=(const ImageBaseCImg& other) {
  return Assign(other);
}

template <typename T>
ImageBaseCImg<T>& ImageBaseCImg<T>::operator=(ImageBaseCImg&& other) noexcept {
  if (this != &other) mImage = std::move(other.mImage);
  return *this;
}

// Defined here because deleting through the unique_ptr needs the complete CImg type, and the
// header does not include CImg.
template <typename T>
ImageBaseCImg<T>::~ImageBaseCImg() = default;

// ---- files ----

template <typename T>
int ImageBaseCImg<T>::Load(const std::string& path) {
  const FileFormat format = FormatOfPath(path);
  if (format == FileFormat::kUnknown) return status::kImageLoadFailed;
  try {
    File file(path, "rb");
    if (!file.Get()) return status::kImageLoadFailed;
    // The picture is built in a separate object and replaces mImage only after everything
    // succeeded, so a failed Load keeps the old pixels.
    std::unique_ptr<CImgType> loaded(new CImgType());
    image_detail::DecodedPicture picture;
    switch (format) {
      case FileFormat::kBmp:
        // BmpAcceptable has already read the header, and load_bmp reads from the current position,
        // so the file must go back to its start in between.
        if (!BmpAcceptable(file.Get()) || std::fseek(file.Get(), 0, SEEK_SET) != 0) return status::kImageLoadFailed;
        loaded->load_bmp(file.Get());
        break;
      case FileFormat::kJpeg:
        if (!image_detail::DecodeJpeg(file.Get(), &picture)) return status::kImageLoadFailed;
        ToPlanar(picture, loaded.get());
        break;
      case FileFormat::kPng:
        if (!image_detail::DecodePng(file.Get(), &picture)) return status::kImageLoadFailed;
        ToPlanar(picture, loaded.get());
        break;
      case FileFormat::kUnknown:
        return status::kImageLoadFailed;
    }
    // Storing an image without pixels would break the rule that a non-null mImage has some.
    if (loaded->is_empty()) return status::kImageLoadFailed;
    mImage = std::move(loaded);
    return status::kOk;
  } catch (...) {
    // A failed allocation is reported as a load failure too, not with the code that Guarded would
    // give. The file and the partly built image are released on the way out.
    return status::kImageLoadFailed;
  }
}

// Encoded pictures in memory are refused without being looked at, and the current image stays as
// it is.
template <typename T>
int ImageBaseCImg<T>::LoadFromBuffer(const std::string&) {
  return status::kImageLoadFailed;
}

template <typename T>
int ImageBaseCImg<T>::LoadFromBuffer(const unsigned char*, size_t) {
  return status::kImageLoadFailed;
}

template <typename T>
int ImageBaseCImg<T>::Save(const std::string& path, int quality) {
  if (path.size() < 4 || !mImage || mImage->is_empty()) return status::kImageSaveFailed;
  FileFormat format = FormatOfPath(path);
  // This value serves names such as "a.jpeg" and "a.JPG", which FormatOfPath also takes for JPEG;
  // only the lower-case ".jpg" makes use of the quality argument.
  unsigned jpegQuality = 100;
  if (EndsWith(path, ".jpg")) {
    format = FileFormat::kJpeg;
    // Limited to 1 to 100, so 0 becomes 1 and 150 becomes 100. BMP and PNG ignore the quality.
    jpegQuality = unsigned(std::min(std::max(quality, 1), 100));
  }
  if (format == FileFormat::kUnknown) return status::kImageSaveFailed;
  try {
    CImg<unsigned char> converted;
    // Converted before the file is opened, because opening with "wb" truncates: if this allocation
    // fails, an existing file is still intact. The result may refer to converted, which therefore
    // lives outside the switch.
    const CImg<unsigned char>& bytes = FileBytes(*mImage, &converted);
    File file(path, "wb");
    if (!file.Get()) return status::kImageSaveFailed;
    switch (format) {
      case FileFormat::kBmp:
        bytes.save_bmp(file.Get());
        break;
      case FileFormat::kJpeg:
        bytes.save_jpeg(file.Get(), jpegQuality);
        break;
      case FileFormat::kPng:
        bytes.save_png(file.Get());
        break;
      case FileFormat::kUnknown:
        return status::kImageSaveFailed;
    }
    // Buffered data may be written only by fclose, so a full disk can show up as late as here. The
    // destructor would drop that result.
    if (!file.Close()) return status::kImageSaveFailed;
    return status::kOk;
  } catch (...) {
    return status::kImageSaveFailed;
  }
}

// ---- storage ----

template <typename T>
int ImageBaseCImg<T>::Clear() {
  mImage.reset();
  return status::kOk;
}

template <typename T>
int ImageBaseCImg<T>::Create(unsigned width, unsigned height, unsigned channels) {
  const int rtn = CreateUninitialized(width, height, channels);
  // A zero size succeeds without a CImg object, so the return code alone does not prove that there
  // is something to fill.
  if (rtn == 0 && mImage) mImage->fill(T(0));
  return rtn;
}

template <typename T>
int ImageBaseCImg<T>::CreateUninitialized(unsigned width, unsigned height, unsigned channels) {
  // Here a zero size is a valid request for an empty image, whereas CreateFromData refuses it.
  if (width == 0 || height == 0 || channels == 0) {
    mImage.reset();
    return status::kOk;
  }
  try {
    if (!mImage) mImage.reset(new CImgType());
    // The values are unspecified after this; Create sets them to 0 and CreateFromData copies over
    // them all.
    mImage->assign(width, height, 1, channels);
    return status::kOk;
  } catch (...) {
    // CImg refuses sizes it cannot address and fails allocations alike.
    mImage.reset();
    return status::kObjectMissing;
  }
}

template <typename T>
int ImageBaseCImg<T>::CreateFromData(const void* data, unsigned width, unsigned height, unsigned channels) {
  // Refused before the storage is touched, so the image keeps its pixels. A failed allocation
  // further down leaves it empty instead.
  if (data == nullptr || width == 0 || height == 0 || channels == 0) return status::kInvalidValue;
  const int rtn = CreateUninitialized(width, height, channels);
  if (rtn != 0) return rtn;
  // data must hold width * height * channels values, plane after plane and without row padding. It
  // must not lie in this image's own buffer, which the call above may have released.
  std::memcpy(mImage->data(), data, mImage->size() * sizeof(T));
  return status::kOk;
}

template <typename T>
ImageBaseCImg<T>& ImageBaseCImg<T>::Assign(const ImageBaseCImg<T>& other) {
  if (this != &other) {
    if (!other.mImage) {
      mImage.reset();
    } else {
      Assign(*other.mImage);
    }
  }
  return *this;
}

template <typename T>
ImageBaseCImg<T>& ImageBaseCImg<T>::Assign(const CImgType& image) {
  // Copying an image onto itself would read from the buffer that is being assigned.
  if (mImage.get() == &image) return *this;
  if (image.is_empty()) {
    mImage.reset();
    return *this;
  }
  const int rtn = Guarded([&] {
    if (!mImage) mImage.reset(new CImgType());
    mImage->assign(image.data(), image.width(), image.height(), image.depth(), image.spectrum());
    return status::kOk;
  });
  // Assign has no return code. Callers such as GetResized recognise the failure by GetData
  // returning null.
  if (rtn != 0) mImage.reset();
  return *this;
}

template <typename T>
int ImageBaseCImg<T>::Swap(ImageBaseCImg<T>& other) {
  // Only the pointers change places: no pixel is copied, nothing can fail, and a pointer obtained
  // from GetData now belongs to the other image.
  mImage.swap(other.mImage);
  return status::kOk;
}

// ---- pixels and sizes ----

template <typename T>
T* ImageBaseCImg<T>::GetData() {
  return mImage ? mImage->data() : nullptr;
}

// Only the linear index is checked, not each coordinate, so an x beyond the width reads from a
// following row. In an image 4 wide, (4, 0, 0) is index 4, the same as (0, 1, 0).
template <typename T>
T ImageBaseCImg<T>::GetPixel(unsigned x, unsigned y, unsigned channel) const {
  if (!mImage) return T(0);
  const uint64_t w = mImage->width();
  const uint64_t h = mImage->height();
  const uint64_t index = x + y * w + channel * w * h;
  if (index >= mImage->size()) return T(0);
  return mImage->data()[index];
}

// Stricter than GetPixel: each coordinate must be in range, otherwise nothing is written. In a 3 x
// 2 image, (3, 0, 0) is ignored although index 3 exists.
template <typename T>
void ImageBaseCImg<T>::SetPixel(unsigned x, unsigned y, unsigned channel, T value) {
  if (!mImage || x >= unsigned(mImage->width()) || y >= unsigned(mImage->height()) ||
      channel >= unsigned(mImage->spectrum())) {
    return;
  }
  const size_t w = mImage->width();
  const size_t h = mImage->height();
  mImage->data()[x + y * w + channel * w * h] = value;
}

template <typename T>
unsigned ImageBaseCImg<T>::GetChannels() const {
  return mImage ? unsigned(mImage->spectrum()) : 0u;
}

template <typename T>
unsigned ImageBaseCImg<T>::GetWidth() const {
  return mImage ? unsigned(mImage->width()) : 0u;
}

// Counted in values, not bytes. Rows have no padding, so it equals the width.
template <typename T>
unsigned ImageBaseCImg<T>::GetWidthStep() const {
  return GetWidth();
}

template <typename T>
unsigned ImageBaseCImg<T>::GetHeight() const {
  return mImage ? unsigned(mImage->height()) : 0u;
}

template <typename T>
unsigned ImageBaseCImg<T>::GetDepth() const {
  return mImage ? unsigned(mImage->depth()) : 0u;
}

// ---- grey conversions (image_gray.cpp) ----

template <typename T>
int ImageBaseCImg<T>::ConvertToGray() {
  return Guarded([&] { return image_detail::ConvertToGray(this); });
}

template <typename T>
int ImageBaseCImg<T>::ConvertToGrayRGB() {
  return Guarded([&] { return image_detail::ConvertToGrayRGB(this); });
}

// out may be this image itself, which then becomes the grey one.
template <typename T>
int ImageBaseCImg<T>::GetGray(ImageBase<T>* out) const {
  if (out == nullptr) return status::kInvalidInput;
  return Guarded([&] { return image_detail::GetGray(*this, out); });
}

// ---- resizing ----

template <typename T>
int ImageBaseCImg<T>::Resize(int width, int height, int interpolation) {
  if (!mImage) return status::kOk;
  // Zero empties the image here, so ResizeTarget sees only non-zero sizes and its results are at
  // least 1 or the error value -1.
  if (width == 0 || height == 0) return Clear();
  const int64_t w = ResizeTarget(width, GetWidth());
  const int64_t h = ResizeTarget(height, GetHeight());
  if (w < 0 || h < 0) return status::kInvalidValue;
  return Guarded([&] {
    // CImg reads negative sizes as percentages, so -100 keeps depth and channels as they are.
    mImage->resize(int(w), int(h), -100, -100, interpolation);
    return status::kOk;
  });
}

template <typename T>
int ImageBaseCImg<T>::GetResized(unsigned width, unsigned height, ImageBase<T>* out, int interpolation) const {
  if (out == nullptr) return status::kInvalidInput;
  if (!mImage || width == 0 || height == 0) return out->Clear();
  // An unchanged size is a plain copy, whatever the interpolation code, even one that would be
  // refused below.
  if (width == GetWidth() && height == GetHeight()) {
    out->Assign(*this);
    return out->GetData() ? status::kOk : status::kObjectMissing;
  }
  if (interpolation == 0) {
    return Guarded([&] { return image_detail::ResizeNearest(*this, width, height, out); });
  }
  // CImg takes int sizes. A larger value would turn negative in the cast and be read as a
  // percentage.
  if (width > unsigned(std::numeric_limits<int>::max()) || height > unsigned(std::numeric_limits<int>::max())) {
    return status::kInvalidValue;
  }
  int code;
  switch (interpolation) {
    case 1:
      code = kCImgLinear;
      break;
    case 2:
      code = kCImgCubic;
      break;
    case 3:
      code = kCImgGrid;
      break;
    case 4:
      code = kCImgLanczos;
      break;
    default:
      // Below this limit the subtraction would overflow int.
      if (interpolation < std::numeric_limits<int>::min() + kLibraryCodeOffset) return status::kInvalidValue;
      code = interpolation - kLibraryCodeOffset;
      break;
  }
  return Guarded([&] {
    // The result is complete before out changes, so out may be this image.
    CImgType resized = mImage->get_resize(int(width), int(height), -100, -100, code);
    out->Assign(resized);
    return out->GetData() ? status::kOk : status::kObjectMissing;
  });
}

// Sizes are rounded, halves away from zero: a width of 5 at a factor of 0.5 gives 3. A side that
// rounds to 0 makes GetResized clear out, and GetResized also does the null check.
template <typename T>
int ImageBaseCImg<T>::GetScaled(ImageBase<T>* out, int interpolation, double factor) const {
  const unsigned width = TruncateToUnsigned(std::round(GetWidth() * factor));
  const unsigned height = TruncateToUnsigned(std::round(GetHeight() * factor));
  return GetResized(width, height, out, interpolation);
}

template <typename T>
int ImageBaseCImg<T>::GetResizedToFit(const Rect& box, ImageBase<T>* out) const {
  if (out == nullptr) return status::kInvalidInput;
  if (!mImage) return out->Clear();
  // The smaller ratio keeps the proportions and fits both sides. For 640 x 480 in a 100 x 100 box
  // the ratios are 0.15625 and about 0.208, so the result is 100 x 75. Small images are enlarged
  // in the same way.
  const double f = std::min(double(box.width) / GetWidth(), double(box.height) / GetHeight());
  return GetResized(TruncateToUnsigned(GetWidth() * f), TruncateToUnsigned(GetHeight() * f), out, 1);
}

// ---- mirroring, cropping, rotation ----

template <typename T>
int ImageBaseCImg<T>::Mirror() {
  return Guarded([&] { return image_detail::Mirror(*this, this); });
}

template <typename T>
int ImageBaseCImg<T>::GetMirrored(ImageBase<T>* out) const {
  if (out == nullptr) return status::kInvalidInput;
  return Guarded([&] { return image_detail::Mirror(*this, out); });
}

template <typename T>
int ImageBaseCImg<T>::GetCrop(ImageBase<T>* out, int x, int y, unsigned width, unsigned height) const {
  if (out == nullptr) return status::kInvalidInput;
  return Guarded([&] { return image_detail::Crop(*this, out, x, y, width, height); });
}

template <typename T>
int ImageBaseCImg<T>::GetCrop(ImageBase<T>* out, const Rect& rect) const {
  return GetCrop(out, rect.x, rect.y, rect.width, rect.height);
}

template <typename T>
int ImageBaseCImg<T>::GetRotated(ImageBase<T>* out, const Point2Df& center, Rect outRect, double angle) const {
  if (out == nullptr) return status::kInvalidInput;
  // Only the size of outRect counts, and it must be 0 or the image's own; the position is not
  // used.
  if ((outRect.width != 0 && outRect.width != GetWidth()) ||
      (outRect.height != 0 && outRect.height != GetHeight())) {
    return status::kNotSupported;
  }
  // Degrees with the sign reversed, reduced into [0, 360) in single precision.
  const float a = static_cast<float>(-angle * 180.0 / kPi);
  // An angle of kPi / 2 gives a = -90, floor(-0.25) = -1 and so d = 270.
  float d = a - 360.0f * std::floor(a / 360.0f);
  // A tiny negative a gives a sum that rounds to 360 in single precision, which would miss the
  // test for a quarter turn.
  if (d == 360.0f) d = 0.0f;
  // Right angles need no interpolation, and center plays no part in them.
  if (d == 0.0f || d == 90.0f || d == 180.0f || d == 270.0f) {
    return Guarded([&] { return image_detail::QuarterTurn(*this, out, int(d)); });
  }
  // An infinite or NaN angle ends here as NaN, because it equals none of the values above.
  if (!std::isfinite(d)) return status::kInvalidValue;
  return Guarded([&] { return image_detail::RotateBicubic(*this, out, d, float(center.x), float(center.y)); });
}

template <typename T>
int ImageBaseCImg<T>::GetRotated(ImageBase<T>* out, const Point2Di& center, Rect outRect, double angle) const {
  return GetRotated(out, Point2Df{double(center.x), double(center.y)}, outRect, angle);
}

// ---- pasting, canvas, collections, value range (image_transform.cpp) ----

template <typename T>
int ImageBaseCImg<T>::Paste(const ImageBase<T>& src, int x, int y, unsigned width, unsigned height) {
  return Paste(src, Rect(x, y, width, height));
}

template <typename T>
int ImageBaseCImg<T>::Paste(const ImageBase<T>& src, const Rect& rect) {
  return Guarded([&] { return image_detail::Paste<T>(this, src, rect); });
}

template <typename T>
int ImageBaseCImg<T>::ResizeCanvas(unsigned width, unsigned height) {
  return Guarded([&] { return image_detail::ResizeCanvas(this, width, height); });
}

template <typename T>
int ImageBaseCImg<T>::SplitIntoBlocks(std::vector<ImageBaseCImg<T>>* blocks, unsigned blockWidth,
                                      unsigned blockHeight, unsigned stepX, unsigned stepY) const {
  if (blocks == nullptr) return status::kInvalidInput;
  return Guarded([&] {
    return image_detail::SplitIntoBlocks(*this, blocks, blockWidth, blockHeight, stepX, stepY);
  });
}

// The last argument selects the direction: false stacks the images, true puts them side by side.
template <typename T>
int ImageBaseCImg<T>::ConcatenateVertically(const std::vector<ImageBaseCImg<T>>& images) {
  return Guarded([&] { return image_detail::Concatenate(this, images, false); });
}

template <typename T>
int ImageBaseCImg<T>::ConcatenateHorizontally(const std::vector<ImageBaseCImg<T>>& images) {
  return Guarded([&] { return image_detail::Concatenate(this, images, true); });
}

template <typename T>
int ImageBaseCImg<T>::Montage(const std::vector<ImageBaseCImg<T>>& images, int maxRowWidth,
                              std::vector<Rect>* placements) {
  return Guarded([&] { return image_detail::Montage(this, images, maxRowWidth, placements); });
}

template <typename T>
int ImageBaseCImg<T>::Montage(const std::vector<ImageBaseCImg<T>>& images, int maxRowWidth) {
  return Montage(images, maxRowWidth, nullptr);
}

template <typename T>
int ImageBaseCImg<T>::Normalize(int minValue, int maxValue) {
  return Guarded([&] { return image_detail::Normalize<T>(this, minValue, maxValue); });
}

template <typename T>
int ImageBaseCImg<T>::GetFeatureMap(DoubleMatrix* out, const std::string& name) const {
  if (out == nullptr) return status::kInvalidInput;
  return Guarded([&] { return image_detail::GetFeatureMap<T>(*this, out, name); });
}

// ---- operations without a use ----

template <typename T>
int ImageBaseCImg<T>::UnsupportedOperation1() {
  // None of these seven operations reads or changes the image.
  return status::kNotSupported;
}
template <typename T>
int ImageBaseCImg<T>::UnsupportedOperation2() {
  return status::kNotSupported;
}
template <typename T>
int ImageBaseCImg<T>::UnsupportedOperation3() {
  return status::kNotSupported;
}
template <typename T>
int ImageBaseCImg<T>::UnsupportedOperation4() {
  return status::kNotSupported;
}
template <typename T>
int ImageBaseCImg<T>::UnsupportedOperation5() {
  return status::kNotSupported;
}
template <typename T>
int ImageBaseCImg<T>::UnsupportedOperation6() {
  return status::kNotSupported;
}
template <typename T>
int ImageBaseCImg<T>::UnsupportedOperation7() {
  return status::kNotSupported;
}

// The member definitions exist only in this source file, so another pixel type needs a line here
// and a matching extern line in the header.
template class ImageBaseCImg<unsigned char>;
template class ImageBaseCImg<double>;

}  // namespace tavri
