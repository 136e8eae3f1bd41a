// Grey conversions of ImageBaseCImg on the planar buffers.
#include "common/image/image_detail.h"

#include <algorithm>
#include <cstring>

#include "common/image/vector_clones.h"

namespace tavri {
namespace image_detail {
namespace {

// dst[i] = grey of (r[i], g[i], b[i]); dst does not overlap the sources. A
// plain counted loop over the three planes, which the compiler vectorises.
TAVRI_VECTOR_CLONES
void GrayPlane(unsigned char* __restrict dst, const unsigned char* __restrict r,
               const unsigned char* __restrict g, const unsigned char* __restrict b, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = GrayWeighted(r[i], g[i], b[i]);
}

// Overload for double pixels; GetGray picks between the two by its pixel type. The same rule holds
// here: dst must not overlap the sources.
void GrayPlane(double* __restrict dst, const double* __restrict r, const double* __restrict g,
               const double* __restrict b, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = GrayWeighted(r[i], g[i], b[i]);
}

}  // namespace

// Works in a second image and swaps it in at the end, so a failed allocation leaves the original
// as it was. It uses GrayRounded, whereas the other two conversions use GrayWeighted.
template <typename T>
int ConvertToGray(ImageBaseCImg<T>* image) {
  const unsigned channels = image->GetChannels();
  if (channels == 1) return status::kOk;
  // An image with no channels is refused here too, just like one with two or four.
  if (channels != 3) return status::kInvalidValue;
  const size_t plane = size_t(image->GetWidth()) * image->GetHeight();
  ImageBaseCImg<T> gray;
  const int rtn = gray.CreateUninitialized(image->GetWidth(), image->GetHeight(), 1);
  if (rtn != 0) return rtn;
  const T* r = image->GetData();
  // The planes follow one another without gaps, so each starts plane values after the one before.
  const T* g = r + plane;
  const T* b = g + plane;
  T* dst = gray.GetData();
  for (size_t i = 0; i < plane; ++i) dst[i] = GrayRounded(r[i], g[i], b[i]);
  return image->Swap(gray);
}

// The result has three equal planes. A one-channel image needs a larger buffer and goes through a
// new image; a three-channel one is overwritten in place.
template <typename T>
int ConvertToGrayRGB(ImageBaseCImg<T>* image) {
  const unsigned channels = image->GetChannels();
  if (channels != 1 && channels != 3) return status::kInvalidValue;
  const size_t plane = size_t(image->GetWidth()) * image->GetHeight();
  if (channels == 1) {
    ImageBaseCImg<T> rgb;
    const int rtn = rgb.CreateUninitialized(image->GetWidth(), image->GetHeight(), 3);
    if (rtn != 0) return rtn;
    T* dst = rgb.GetData();
    for (int c = 0; c < 3; ++c) std::memcpy(dst + c * plane, image->GetData(), plane * sizeof(T));
    return image->Swap(rgb);
  }
  T* r = image->GetData();
  T* g = r + plane;
  T* b = g + plane;
  for (size_t i = 0; i < plane; ++i) {
    // The grey value is computed before any of the three planes is written, because the writes
    // below destroy its inputs.
    const T v = GrayWeighted(r[i], g[i], b[i]);
    r[i] = v;
    g[i] = v;
    b[i] = v;
  }
  return status::kOk;
}

// Leaves the source unchanged unless out is the same image. A one-channel source is copied as it
// is, without weighting.
template <typename T>
int GetGray(const ImageBase<T>& image, ImageBase<T>* out) {
  const unsigned channels = image.GetChannels();
  if (channels == 1) {
    // The image is already its own grey version, and copying it would hand the image its own
    // buffer as the source.
    if (out == &image) return status::kOk;
    return out->CreateFromData(image.GetData(), image.GetWidth(), image.GetHeight(), 1);
  }
  if (channels != 3) return status::kInvalidValue;
  const size_t plane = size_t(image.GetWidth()) * image.GetHeight();
  // GrayPlane needs a destination apart from its sources, and out may be the image itself, so the
  // pixels go through OutputImage and not straight into out.
  OutputImage<T> result(image, out);
  const int rtn = result.Create(image.GetWidth(), image.GetHeight(), 1, false);
  if (rtn != 0) return rtn;
  const T* r = image.GetData();
  const T* g = r + plane;
  const T* b = g + plane;
  GrayPlane(result.Data(), r, g, b, plane);
  return result.Finish();
}

// Instantiates the three conversions for one pixel type; the template bodies are in this source
// file, so a further type needs its own line here.
#define TAVRI_INSTANTIATE_GRAY(T)                           \
  template int ConvertToGray<T>(ImageBaseCImg<T>*);         \
  template int ConvertToGrayRGB<T>(ImageBaseCImg<T>*);      \
  template int GetGray<T>(const ImageBase<T>&, ImageBase<T>*);
TAVRI_INSTANTIATE_GRAY(unsigned char)
TAVRI_INSTANTIATE_GRAY(double)
#undef TAVRI_INSTANTIATE_GRAY

}  // namespace image_detail
}  // namespace tavri
