/*
 * Checks a camera frame configuration, converts the frame to planar RGB plus grey, and packs
 * planar RGB into four-byte pixels. Control runs from the configuration check through the frame
 * length and pointer checks to allocating both images, and only then does nv21::Convert write into
 * their raw planes. On the packing side an image-level entry validates the shape and hands over to
 * the buffer-level one. Refusals come back as status codes, and no state is kept between calls.
 */
#include "common/image/image_helper.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "common/image/image_base_cimg.h"
#include "common/image/nv21_sampling.h"
#include "common/utility/input_limits.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

// Recreates image as width x height x channels; every value is written by the
// caller. -10008 when the image cannot be allocated.
int RecreateForOverwrite(ImageBase<unsigned char>* image, unsigned width, unsigned height,
                         unsigned channels) {
  // An exception thrown while allocating becomes the same status as a missing buffer, so the
  // caller handles only return codes.
  try {
    const int rtn = image->CreateUninitialized(width, height, channels);
    if (rtn != 0) return rtn;
  } catch (...) {
    return status::kObjectMissing;
  }
  // The caller writes through raw pointers computed from the requested size, so the image must
  // really have that shape. A zero return from the interface is not taken as proof of it.
  if (image->GetData() == nullptr || image->GetWidth() != width || image->GetHeight() != height ||
      image->GetChannels() != channels) {
    return status::kObjectMissing;
  }
  return status::kOk;
}

// Both limits are inclusive. The sides are compared before the product is formed, so the
// multiplication cannot leave int64.
bool WithinPictureLimits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= limits::kMaxPictureSide &&
         height <= limits::kMaxPictureSide && width * height <= limits::kMaxPicturePixels;
}

}  // namespace

int CheckFrameGeometry(int frameWidth, int frameHeight, int targetWidth, int targetHeight,
                       int horizontalMargin, float horizontalPercent, float verticalOffset) {
  if (horizontalMargin < 0 || targetWidth <= 0) return status::kInvalidValue;
  // The margins are added in 64 bits: a target width of INT_MAX with margin 1 gives 2147483649 and
  // is refused, where int arithmetic would overflow.
  if (!WithinPictureLimits(frameWidth, frameHeight) ||
      !WithinPictureLimits(int64_t(targetWidth) + 2 * int64_t(horizontalMargin), targetHeight)) {
    return status::kInvalidValue;
  }
  // Zero of either sign is refused here, since -0.0f does not compare greater than zero.
  if (!std::isfinite(horizontalPercent) || !(horizontalPercent > 0.0f)) return status::kInvalidValue;
  if (!std::isfinite(verticalOffset) || verticalOffset < -1.0f || verticalOffset > 1.0f) {
    return status::kInvalidValue;
  }
  return status::kOk;
}

int CheckFrameConfiguration(const ImageForVerifyConf& conf) {
  if (conf.preRotationDegree != 0 && conf.preRotationDegree != 90 &&
      conf.preRotationDegree != 180 && conf.preRotationDegree != 270) {
    return status::kNotSupported;
  }
  // NV21 stores one V, U pair for each 2 x 2 block of luma. The parity rule sits here because
  // CheckFrameGeometry also accepts odd frames.
  if ((conf.imgWidth % 2) != 0 || (conf.imgHeight % 2) != 0) return status::kInvalidValue;
  return CheckFrameGeometry(conf.imgWidth, conf.imgHeight, conf.targetWidth, conf.targetHeight,
                            conf.horizontalMargin, conf.horizontalPercent, conf.verticalOffset);
}

int PrepareImageFromAndroidCameraToRGB(const unsigned char* nv21, int length,
                                       ImageBase<unsigned char>* rgb,
                                       ImageBase<unsigned char>* gray, int imgWidth,
                                       int imgHeight, int targetWidth, int targetHeight,
                                       float horizontalPercent, float verticalOffset,
                                       int preRotationDegree, int horizontalMargin,
                                       bool shouldFlip) {
  // The configuration comes from the application: sizes, margin and shares are
  // checked before any arithmetic or allocation depends on them.
  const int checked = CheckFrameConfiguration(
      ImageForVerifyConf{imgWidth, imgHeight, targetWidth, targetHeight, horizontalPercent,
                         verticalOffset, preRotationDegree, horizontalMargin, shouldFlip});
  if (checked != 0) return checked;
  const int64_t outputWidth = int64_t(targetWidth) + 2 * int64_t(horizontalMargin);
  // W*H*3/2 as W*H + W*H/2: W*H*3 leaves int64 for sizes near INT_MAX.
  const int64_t lumaBytes = int64_t(imgWidth) * int64_t(imgHeight);
  // Both sides are even by now, so the halving is exact: 64 x 48 gives 3072 + 1536 = 4608 bytes.
  const int64_t frameBytes = lumaBytes + lumaBytes / 2;
  // A longer buffer is accepted. This is the last use of length; the conversion itself is not
  // given it.
  if (nv21 == nullptr || length < 0 || int64_t(length) < frameBytes) {
    TAVRI_LOG(kLogError) << "image data pointer is NULL or length mismatch, imgData = "
                         << static_cast<const void*>(nv21) << ", length = " << length;
    return status::kCameraFrameMissing;
  }
  if (rgb == nullptr || gray == nullptr) return status::kObjectMissing;
  // One image cannot serve as both outputs: the second recreation would replace the three planes
  // with a single one.
  if (rgb == gray) return status::kInvalidValue;

  int rtn = RecreateForOverwrite(rgb, unsigned(outputWidth), unsigned(targetHeight), 3);
  if (rtn != 0) return rtn;
  rtn = RecreateForOverwrite(gray, unsigned(outputWidth), unsigned(targetHeight), 1);
  if (rtn != 0) return rtn;

  const nv21::Config config{imgWidth,       imgHeight,         targetWidth,
                            targetHeight,   horizontalPercent, verticalOffset,
                            preRotationDegree, horizontalMargin, shouldFlip};
  // The colour planes lie back to back in one buffer, so green starts at planeSize and blue at
  // twice that.
  unsigned char* planes = rgb->GetData();
  const size_t planeSize = size_t(outputWidth) * size_t(targetHeight);
  try {
    nv21::Convert(nv21, config,
                  nv21::Planes{planes, planes + planeSize, planes + 2 * planeSize, gray->GetData()});
  } catch (const std::bad_alloc&) {  // the sampling tables
    return status::kObjectMissing;
  }
  return status::kOk;
}

int ConvertPlanarRGBToBGRA(const unsigned char* planar, int width, int height, int margin,
                           unsigned char* out) {
  if (planar == nullptr || out == nullptr || width <= 0 || height <= 0 || margin < 0) {
    return status::kInvalidValue;
  }
  const size_t stride = size_t(width) + 2 * size_t(margin);
  const size_t planeSize = stride * size_t(height);
  const unsigned char* red = planar;
  const unsigned char* green = planar + planeSize;
  const unsigned char* blue = planar + 2 * planeSize;
  for (size_t y = 0; y < size_t(height); ++y) {
    // With width 2 and margin 1 the stride is 4, so row 1 starts at index 5 of each plane. The
    // output has no margins and starts that row at byte 8.
    const size_t row = y * stride + size_t(margin);
    unsigned char* pixel = out + y * size_t(width) * 4;
    for (size_t x = 0; x < size_t(width); ++x) {
      pixel[0] = blue[row + x];
      pixel[1] = green[row + x];
      pixel[2] = red[row + x];
      pixel[3] = 255;
      pixel += 4;
    }
  }
  return status::kOk;
}

int ConvertImageToBGRA(const ImageBase<unsigned char>& image, int margin, unsigned char* out) {
  if (image.GetChannels() != 3) return status::kWrongChannelCount;
  if (out == nullptr || margin < 0) return status::kInvalidValue;
  // Signed 64-bit arithmetic lets an oversized margin go negative instead of wrapping: width 4
  // with margin 3 gives -2, which is refused below.
  const int64_t width = int64_t(image.GetWidth()) - 2 * int64_t(margin);
  if (width <= 0 || width > INT32_MAX || image.GetHeight() > unsigned(INT32_MAX)) {
    return status::kInvalidValue;
  }
  return ConvertPlanarRGBToBGRA(image.GetData(), int(width), int(image.GetHeight()), margin, out);
}

int SwapImage(ImageBase<unsigned char>& a, ImageBase<unsigned char>& b) {
  // Swap takes the concrete class, while a may be any implementation. The address of a reference
  // is not null, so a null result means b has another type.
  auto* other = dynamic_cast<ImageBaseCImg<unsigned char>*>(&b);
  if (other == nullptr) return status::kInvalidValue;
  return a.Swap(*other);
}

}  // namespace tavri
