// PrepareImageFromAndroidCameraToRGB with every ImageForVerifyConf field and
// the frame length taken from the input, over a frame buffer exactly as long
// as that length says. Input: a flag byte (bit 0: fields anywhere in int,
// as little-endian int32/float32, then the length; else small, mostly valid
// fields from 16- and 8-bit values and a length within 3 bytes of the frame's,
// over a position-coded frame so that every converted pixel must name a frame
// pixel; bit 1: mirror; bit 2: odd frame width), then the frame's bytes. A
// configuration CheckFrameConfiguration refuses gets its status; a refusal
// leaves both outputs untouched; a conversion has the configured size and
// white margins.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/image/image_base_cimg.h"
#include "common/image/image_helper.h"
#include "common/utility/status.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/input_reader.h"
#include "testsupport/nv21_frame.h"

namespace {

using Image = tavri::ImageBaseCImg<unsigned char>;

constexpr int64_t kMaxFrameBytes = int64_t(1) << 22;
constexpr int64_t kMaxOutputPixels = int64_t(1) << 20;
constexpr unsigned char kUntouched = 42;

Image Sentinel(unsigned channels) {
  Image image;
  TAVRI_FUZZ_CHECK(image.Create(3, 2, channels) == 0);
  for (size_t i = 0; i < size_t(6) * channels; ++i) image.GetData()[i] = kUntouched;
  return image;
}

bool IsSentinel(const Image& image, unsigned channels) {
  if (image.GetWidth() != 3 || image.GetHeight() != 2 || image.GetChannels() != channels) {
    return false;
  }
  for (size_t i = 0; i < size_t(6) * channels; ++i) {
    if (image.GetData()[i] != kUntouched) return false;
  }
  return true;
}

// The position-coded frame of the last size asked for, kept between runs.
struct CodedFrame {
  CodedFrame(int width, int height) : frame(width, height), decodable(frame.IsDecodable()) {}
  tavri::test::PositionCodedNv21Frame frame;
  bool decodable;
};

const CodedFrame& Coded(int width, int height) {
  static std::unique_ptr<CodedFrame> last;
  if (!last || last->frame.Width() != width || last->frame.Height() != height) {
    last = std::make_unique<CodedFrame>(width, height);
  }
  return *last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavri::fuzz::InputReader in(data, size);
  const uint8_t flags = in.U8();
  const bool anywhere = (flags & 1) != 0;
  ImageForVerifyConf c;
  c.shouldFlip = (flags & 2) != 0;
  int lengthChange = 0;
  if (anywhere) {
    c.imgWidth = in.I32();
    c.imgHeight = in.I32();
    c.targetWidth = in.I32();
    c.targetHeight = in.I32();
    c.horizontalPercent = in.F32();
    c.verticalOffset = in.F32();
    c.preRotationDegree = in.I32();
    c.horizontalMargin = in.I32();
  } else {
    c.imgWidth = 2 * (in.U16() % 481) - ((flags >> 2) & 1);
    c.imgHeight = 2 * (in.U16() % 361);
    c.targetWidth = int(in.U16() % 722) - 1;
    c.targetHeight = int(in.U16() % 722) - 1;
    c.horizontalPercent = -0.5f + 2.5f * float(in.U16()) / 65535.0f;
    c.verticalOffset = -0.5f + 2.0f * float(in.U16()) / 65535.0f;
    c.preRotationDegree = 90 * (int(in.U8() % 6) - 1);
    c.horizontalMargin = int(in.U8() % 66) - 1;
    lengthChange = int(in.U8() % 7) - 3;
  }
  const int64_t lumaBytes = int64_t(c.imgWidth) * int64_t(c.imgHeight);
  const int64_t needed = lumaBytes + lumaBytes / 2;
  int length;
  if (anywhere) {
    length = in.I32();
  } else {
    const int64_t wanted = needed + lengthChange;
    length = int(wanted < 0 ? -1 : (wanted > INT32_MAX ? INT32_MAX : wanted));
  }
  if (length > kMaxFrameBytes) return 0;  // too large a buffer to build
  const double outputPixels =
      (double(c.targetWidth) + 2.0 * double(c.horizontalMargin)) * double(c.targetHeight);
  // A large picture that converts is an allocation, not a parse; one beyond
  // the limits must be refused before anything is allocated.
  const int refused = tavri::CheckFrameConfiguration(c);
  if (refused == 0 && outputPixels > double(kMaxOutputPixels)) return 0;

  // The frame: position-coded where that is possible, then the input's bytes.
  const bool coded = !anywhere && c.imgWidth > 0 && c.imgHeight > 0 && c.imgWidth % 2 == 0 &&
                     lumaBytes / 4 <= tavri::test::PositionCodedNv21Frame::kMaxBlocks;
  std::vector<unsigned char> frame(size_t(length > 0 ? length : 0));
  size_t filled = 0;
  const CodedFrame* source = coded ? &Coded(c.imgWidth, c.imgHeight) : nullptr;
  if (source != nullptr) {
    filled = std::min(frame.size(), source->frame.Bytes().size());
    std::copy(source->frame.Data(), source->frame.Data() + filled, frame.begin());
  }
  const std::vector<unsigned char> rest = in.Rest();
  for (size_t i = filled; i < frame.size() && !rest.empty(); ++i) frame[i] = rest[i % rest.size()];

  Image rgb = Sentinel(3);
  Image gray = Sentinel(1);
  const int rtn = tavri::PrepareImageFromAndroidCameraToRGB(
      frame.data(), length, &rgb, &gray, c.imgWidth, c.imgHeight, c.targetWidth, c.targetHeight,
      c.horizontalPercent, c.verticalOffset, c.preRotationDegree, c.horizontalMargin,
      c.shouldFlip);
  if (refused != 0) TAVRI_FUZZ_CHECK(rtn == refused);
  if (rtn != 0) {
    if (rtn != tavri::status::kObjectMissing) {
      TAVRI_FUZZ_CHECK(IsSentinel(rgb, 3));
      TAVRI_FUZZ_CHECK(IsSentinel(gray, 1));
    }
    return 0;
  }

  TAVRI_FUZZ_CHECK(int64_t(length) >= needed);
  const unsigned width = unsigned(c.targetWidth + 2 * c.horizontalMargin);
  const unsigned height = unsigned(c.targetHeight);
  TAVRI_FUZZ_CHECK(rgb.GetWidth() == width && rgb.GetHeight() == height && rgb.GetChannels() == 3);
  TAVRI_FUZZ_CHECK(gray.GetWidth() == width && gray.GetHeight() == height &&
                   gray.GetChannels() == 1);
  const size_t plane = size_t(width) * height;
  const unsigned char* r = rgb.GetData();
  const unsigned char* g = gray.GetData();
  // Every row's margins, and a sample of the converted pixels.
  const size_t step = plane / 4096 + 1;
  for (unsigned y = 0; y < height; ++y) {
    for (int m = 0; m < c.horizontalMargin; ++m) {
      for (const size_t x : {size_t(m), size_t(width) - 1 - size_t(m)}) {
        const size_t i = size_t(y) * width + x;
        TAVRI_FUZZ_CHECK(r[i] == 255 && r[i + plane] == 255 && r[i + 2 * plane] == 255 &&
                         g[i] == 255);
      }
    }
  }
  if (source != nullptr && source->decodable) {
    for (size_t i = 0; i < plane; i += step) {
      const size_t x = i % width;
      if (x < size_t(c.horizontalMargin) || x >= size_t(c.horizontalMargin + c.targetWidth)) continue;
      tavri::Point2Di at;
      TAVRI_FUZZ_CHECK(source->frame.Decode(r[i], r[i + plane], r[i + 2 * plane], g[i], &at));
    }
  }
  return 0;
}
