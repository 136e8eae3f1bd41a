/*
 * Exercises the camera conversion, its configuration checks, the BGRA packing and the image swap
 * through their public functions. Most conversion tests use frames whose pixels decode back to a
 * position, so an output pixel can be traced to the place it was sampled from. Refusal tests fill
 * small images with a known value first and compare afterwards, which shows whether a refused call
 * left its outputs alone. Tables of named cases probe the limits, with the expected status codes
 * written as plain numbers.
 */
#include "common/image/image_helper.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/image_base_cimg.h"
#include "common/utility/input_limits.h"
#include "testsupport/log_capture.h"
#include "testsupport/nv21_frame.h"

namespace tavri {
namespace {

using Image = ImageBaseCImg<unsigned char>;
using test::PositionCodedNv21Frame;

// Spreads the configuration over the nine separate arguments. The length is passed apart from the
// frame so that a test can claim a wrong one, and either output may be null to test that refusal.
int Convert(const PositionCodedNv21Frame& frame, const ImageForVerifyConf& c, Image* rgb,
            Image* gray, int length) {
  return PrepareImageFromAndroidCameraToRGB(frame.Data(), length, rgb, gray, c.imgWidth,
                                            c.imgHeight, c.targetWidth, c.targetHeight,
                                            c.horizontalPercent, c.verticalOffset,
                                            c.preRotationDegree, c.horizontalMargin, c.shouldFlip);
}

// Filled with a value no conversion leaves in place of a refused call.
Image Sentinel(unsigned channels) {
  // The 3 x 2 size matters as much as the value: the tests that use it ask for other sizes, so a
  // recreated image shows up even if its pixels happened to match.
  Image image(3, 2, channels);
  for (unsigned c = 0; c < channels; ++c)
    for (unsigned y = 0; y < 2; ++y)
      for (unsigned x = 0; x < 3; ++x) image.SetPixel(x, y, c, 42);
  return image;
}

// The shape is compared first, so the pixel loop reads only positions that exist.
bool IsSentinel(const Image& image, unsigned channels) {
  if (image.GetWidth() != 3 || image.GetHeight() != 2 || image.GetChannels() != channels) {
    return false;
  }
  for (unsigned c = 0; c < channels; ++c)
    for (unsigned y = 0; y < 2; ++y)
      for (unsigned x = 0; x < 3; ++x)
        if (image.GetPixel(x, y, c) != 42) return false;
  return true;
}

TEST(PrepareImageFromAndroidCameraToRGBTest, WritesRgbPlanesAndLumaGrey) {
  const PositionCodedNv21Frame frame(640, 480);
  Image rgb, gray;
  const ImageForVerifyConf conf{640, 480, 320, 240, 1.0f, 0.0f, 0, 0, false};
  // Fatal assertions guard the result and the sizes, because the loops below index 320 x 240
  // pixels and would read outside a smaller image.
  ASSERT_EQ(Convert(frame, conf, &rgb, &gray, frame.Length()), 0);
  ASSERT_EQ(rgb.GetWidth(), 320u);
  ASSERT_EQ(rgb.GetHeight(), 240u);
  ASSERT_EQ(rgb.GetChannels(), 3u);
  ASSERT_EQ(gray.GetWidth(), 320u);
  ASSERT_EQ(gray.GetHeight(), 240u);
  ASSERT_EQ(gray.GetChannels(), 1u);
  for (unsigned i = 0; i < 240; ++i) {
    for (unsigned j = 0; j < 320; ++j) {
      // Starts at a position no pixel can have, so a Decode that left p unset could not pass the
      // comparisons below.
      Point2Di p{-1, -1};
      ASSERT_TRUE(frame.Decode(rgb.GetPixel(j, i, 0), rgb.GetPixel(j, i, 1), rgb.GetPixel(j, i, 2),
                               gray.GetPixel(j, i, 0), &p));
      // Halving 640 x 480 to 320 x 240 samples every second column and row: output pixel (319,
      // 239) comes from frame pixel (638, 478).
      ASSERT_EQ(p.x, int(2 * j));
      ASSERT_EQ(p.y, int(2 * i));
      // The grey plane holds the luma byte of the sampled pixel itself, not a grey value computed
      // from the RGB result.
      ASSERT_EQ(gray.GetPixel(j, i, 0), frame.Luma(2 * j, 2 * i));
    }
  }
}

TEST(PrepareImageFromAndroidCameraToRGBTest, MarginsWidenBothImages) {
  const PositionCodedNv21Frame frame(200, 100);
  Image rgb, gray;
  // The width becomes 100 + 2 * 10 = 120. Columns 0 to 9 and 110 to 119 are margin, and columns 10
  // to 109 hold the picture, here turned and mirrored.
  const ImageForVerifyConf conf{200, 100, 100, 50, 1.0f, 0.0f, 90, 10, true};
  ASSERT_EQ(Convert(frame, conf, &rgb, &gray, frame.Length()), 0);
  ASSERT_EQ(rgb.GetWidth(), 120u);
  ASSERT_EQ(gray.GetWidth(), 120u);
  for (unsigned y = 0; y < 50; ++y) {
    // The outermost and innermost column of each margin are checked, which catches a margin that
    // is one column too narrow.
    for (unsigned x : {0u, 9u, 110u, 119u}) {
      for (unsigned c = 0; c < 3; ++c) ASSERT_EQ(rgb.GetPixel(x, y, c), 255) << x << " " << y;
      ASSERT_EQ(gray.GetPixel(x, y, 0), 255) << x << " " << y;
    }
    // The first and last picture columns must already hold frame pixels, which catches a margin
    // that is one column too wide. Only decodability is asked for, not the position.
    for (unsigned x : {10u, 109u}) {
      Point2Di p;
      EXPECT_TRUE(frame.Decode(rgb.GetPixel(x, y, 0), rgb.GetPixel(x, y, 1), rgb.GetPixel(x, y, 2),
                               gray.GetPixel(x, y, 0), &p))
          << x << " " << y;
    }
  }
}

// One refused call: a configuration, a change to the true frame length, and whether the data
// pointer is replaced by null. A 64 x 48 frame has 4608 bytes, so a change of -4609 claims a
// length of -1.
struct RefusalCase {
  const char* name;
  ImageForVerifyConf conf;
  int lengthChange;  // added to the frame's length
  bool nullData;
  int expected;
};

// Every refusal leaves both outputs as they were.
TEST(PrepareImageFromAndroidCameraToRGBTest, RefusesBadConfigurationsWithOutputsUntouched) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const int big = std::numeric_limits<int>::max();
  const RefusalCase cases[] = {
      {"rotation 45", {64, 48, 32, 24, 1, 0, 45, 0, false}, 0, false, -10001},
      {"rotation -90", {64, 48, 32, 24, 1, 0, -90, 0, false}, 0, false, -10001},
      {"rotation 360", {64, 48, 32, 24, 1, 0, 360, 0, false}, 0, false, -10001},
      {"all zero", {}, 0, false, -10031},
      {"frame width 0", {0, 48, 32, 24, 1, 0, 0, 0, false}, 0, false, -10031},
      {"frame height negative", {64, -48, 32, 24, 1, 0, 0, 0, false}, 0, false, -10031},
      {"odd frame width", {63, 48, 32, 24, 1, 0, 0, 0, false}, 0, false, -10031},
      {"odd frame height", {64, 47, 32, 24, 1, 0, 90, 0, false}, 0, false, -10031},
      {"target width 0", {64, 48, 0, 24, 1, 0, 0, 0, false}, 0, false, -10031},
      {"target height negative", {64, 48, 32, -1, 1, 0, 270, 0, false}, 0, false, -10031},
      {"negative margin", {64, 48, 32, 24, 1, 0, 0, -1, false}, 0, false, -10031},
      {"margin beyond int", {64, 48, big, 24, 1, 0, 0, 1, false}, 0, false, -10031},
      {"percent NaN", {64, 48, 32, 24, nan, 0, 0, 0, false}, 0, false, -10031},
      {"offset infinite", {64, 48, 32, 24, 1, inf, 90, 0, false}, 0, false, -10031},
      {"length -1", {64, 48, 32, 24, 1, 0, 0, 0, false}, -(64 * 48 * 3 / 2) - 1, false, -101},
      {"one byte short", {64, 48, 32, 24, 1, 0, 0, 0, false}, -1, false, -101},
      {"null data", {64, 48, 32, 24, 1, 0, 0, 0, false}, 0, true, -101},
      // Frames whose byte count leaves int (W*H*3/2 = 3 * 2^32 is 0 in 32-bit
      // arithmetic) are beyond the frame limits, refused before their length
      // is looked at.
      {"frame beyond int", {65536, 65536, 32, 24, 1, 0, 0, 0, false}, 0, false, -10031},
      {"frame bytes wrap to 0", {131072, 65536, 32, 24, 1, 0, 0, 0, false}, 0, false, -10031},
      {"frame bytes wrap, turned", {131072, 65536, 32, 24, 1, 0, 90, 0, false}, 0, false, -10031},
      {"largest even frame", {big - 1, big - 1, 32, 24, 1, 0, 270, 0, false}, 0, false, -10031},
  };
  // The same small frame serves each case, even those whose configuration claims a far larger one.
  // That works because such configurations are refused before the data is read.
  const PositionCodedNv21Frame frame(64, 48);
  for (const RefusalCase& t : cases) {
    SCOPED_TRACE(t.name);
    // Fresh images for each case, so that one case writing to its outputs cannot make the
    // following ones fail.
    Image rgb = Sentinel(3);
    Image gray = Sentinel(1);
    const ImageForVerifyConf& c = t.conf;
    // Called directly and not through Convert, since the data pointer has to be null in one case.
    const int rtn = PrepareImageFromAndroidCameraToRGB(
        t.nullData ? nullptr : frame.Data(), frame.Length() + t.lengthChange, &rgb, &gray,
        c.imgWidth, c.imgHeight, c.targetWidth, c.targetHeight, c.horizontalPercent,
        c.verticalOffset, c.preRotationDegree, c.horizontalMargin, c.shouldFlip);
    EXPECT_EQ(rtn, t.expected);
    EXPECT_TRUE(IsSentinel(rgb, 3));
    EXPECT_TRUE(IsSentinel(gray, 1));
  }
}

// The limits of a frame configuration, at and past each one: a case either
// converts (sizes as asked) or is refused with -10031 before anything is
// allocated, outputs untouched. The frame of a case is only as large as the
// case needs: refusals come before the frame's bytes are looked at.
TEST(PrepareImageFromAndroidCameraToRGBTest, LimitsOfSizesAndShares) {
  constexpr int side = limits::kMaxPictureSide;
  constexpr int squareSide = 4096;  // squareSide^2 is the pixel limit
  // Ties the table to the library's limit: if the pixel limit changes, the build stops here
  // instead of cases quietly testing some other size.
  static_assert(int64_t(squareSide) * squareSide == limits::kMaxPicturePixels, "pixel limit");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const int big = std::numeric_limits<int>::max();
  // One configuration with the status that both the check alone and the whole conversion must
  // return for it.
  struct Case {
    const char* name;
    ImageForVerifyConf conf;
    int expected;
  };
  // The picture cases reach the limits through their margins. A target of side - 200 with margin
  // 100 is exactly side wide, and margin 101 makes it two columns too wide. Likewise 4094 + 2
  // columns by 4096 rows meet the pixel limit, while 4094 + 4 columns exceed it by 8192 pixels.
  const Case cases[] = {
      // The frame.
      {"frame side at the limit", {side, 2, 32, 24, 1, 0, 0, 0, false}, 0},
      {"frame side past the limit", {side + 2, 2, 32, 24, 1, 0, 0, 0, false}, -10031},
      {"frame height past the limit", {2, side + 2, 32, 24, 1, 0, 90, 0, false}, -10031},
      {"frame pixels at the limit", {squareSide, squareSide, 32, 24, 1, 0, 0, 0, false}, 0},
      {"frame pixels past the limit",
       {squareSide, squareSide + 2, 32, 24, 1, 0, 180, 0, false}, -10031},
      {"frame of int's largest even sides", {big - 1, big - 1, 32, 24, 1, 0, 0, 0, false}, -10031},
      // The picture: its width with both margins, its height, its pixels.
      {"picture width at the limit", {64, 48, side - 200, 2, 1, 0, 0, 100, false}, 0},
      {"picture width past the limit by a margin column",
       {64, 48, side - 200, 2, 1, 0, 0, 101, false}, -10031},
      {"target width past the limit", {64, 48, side + 1, 2, 1, 0, 270, 0, false}, -10031},
      {"target width of int's largest value", {64, 48, big, 1, 1, 0, 90, 0, false}, -10031},
      {"margin of int's largest value", {64, 48, 2, 2, 1, 0, 0, big, false}, -10031},
      {"picture height at the limit", {64, 48, 2, side, 1, 0, 90, 0, false}, 0},
      {"picture height past the limit", {64, 48, 2, side + 1, 1, 0, 0, 0, false}, -10031},
      {"picture pixels at the limit", {64, 48, squareSide - 2, squareSide, 1, 0, 0, 1, false}, 0},
      {"picture pixels past the limit by a margin",
       {64, 48, squareSide - 2, squareSide, 1, 0, 0, 2, false}, -10031},
      {"20000 x 20000 picture", {640, 480, 20000, 20000, 1, 0, 90, 0, true}, -10031},
      // The horizontal percent: finite and above 0; above 1 counts as 1.
      {"percent 0", {64, 48, 32, 24, 0.0f, 0, 0, 0, false}, -10031},
      {"percent -0", {64, 48, 32, 24, -0.0f, 0, 90, 0, false}, -10031},
      {"percent negative", {64, 48, 32, 24, -0.5f, 0, 0, 0, false}, -10031},
      {"percent NaN", {64, 48, 32, 24, nan, 0, 270, 0, false}, -10031},
      {"percent infinite", {64, 48, 32, 24, inf, 0, 0, 0, false}, -10031},
      {"percent minus infinity", {64, 48, 32, 24, -inf, 0, 180, 0, false}, -10031},
      {"smallest positive percent", {64, 48, 32, 24, std::numeric_limits<float>::denorm_min(), 0,
                                     0, 0, false}, 0},
      {"percent above 1", {64, 48, 32, 24, 3.4e38f, 0, 90, 0, false}, 0},
      // The vertical offset: finite and within [-1, 1].
      {"offset 1", {64, 48, 32, 24, 1, 1.0f, 0, 0, false}, 0},
      {"offset -1", {64, 48, 32, 24, 1, -1.0f, 270, 0, false}, 0},
      {"offset just above 1", {64, 48, 32, 24, 1, std::nextafter(1.0f, 2.0f), 0, 0, false}, -10031},
      {"offset just below -1", {64, 48, 32, 24, 1, std::nextafter(-1.0f, -2.0f), 90, 0, false},
       -10031},
      {"offset 3.4e37", {640, 480, 32, 24, 1, 3.4e37f, 90, 0, false}, -10031},
      {"offset NaN", {64, 48, 32, 24, 1, nan, 180, 0, false}, -10031},
      {"offset infinite", {64, 48, 32, 24, 1, inf, 0, 0, false}, -10031},
      {"offset minus infinity", {64, 48, 32, 24, 1, -inf, 270, 0, false}, -10031},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const ImageForVerifyConf& c = t.conf;
    // The check on its own and the conversion further down must agree, so a caller can rely on the
    // check before it allocates anything.
    EXPECT_EQ(CheckFrameConfiguration(c), t.expected);
    // A frame of the configured size only where the conversion reads it.
    std::vector<unsigned char> frame(
        t.expected == 0 ? size_t(c.imgWidth) * size_t(c.imgHeight) * 3 / 2 : 16, 128);
    Image rgb = Sentinel(3);
    Image gray = Sentinel(1);
    // A refused case passes only 16 bytes, too few for its configuration. Getting -10031 and not
    // -101 therefore also shows that the configuration is judged before the frame length.
    const int rtn = PrepareImageFromAndroidCameraToRGB(
        frame.data(), int(frame.size()), &rgb, &gray, c.imgWidth, c.imgHeight, c.targetWidth,
        c.targetHeight, c.horizontalPercent, c.verticalOffset, c.preRotationDegree,
        c.horizontalMargin, c.shouldFlip);
    EXPECT_EQ(rtn, t.expected);
    if (t.expected != 0) {
      EXPECT_TRUE(IsSentinel(rgb, 3));
      EXPECT_TRUE(IsSentinel(gray, 1));
    } else {
      // This sum cannot overflow int, because an accepted configuration has a picture width within
      // the side limit.
      EXPECT_EQ(rgb.GetWidth(), unsigned(c.targetWidth + 2 * c.horizontalMargin));
      EXPECT_EQ(rgb.GetHeight(), unsigned(c.targetHeight));
      EXPECT_EQ(gray.GetWidth(), rgb.GetWidth());
    }
  }
}

// Accepted shares out of the ordinary: a percent above 1 converts as 1, and
// offsets of -1 and 1 sample only frame pixels, at the frame's edge.
TEST(PrepareImageFromAndroidCameraToRGBTest, PercentAboveOneAndOffsetsAtTheEnds) {
  const PositionCodedNv21Frame frame(64, 48);
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    Image one, rgb, gray, oneGray;
    // The reference picture at exactly 1. Its offset of 0.25 is kept for the larger percents, so
    // the percent is the only thing that differs.
    ASSERT_EQ(Convert(frame, {64, 48, 32, 24, 1.0f, 0.25f, rotation, 0, false}, &one, &oneGray,
                      frame.Length()), 0);
    // The values go up to nearly the largest float. Multiplied by a frame side of 64, 3.4e38 would
    // become infinite, so the percent has to be capped before it is used.
    for (float percent : {1.5f, 1e30f, 3.4e38f}) {
      ASSERT_EQ(Convert(frame, {64, 48, 32, 24, percent, 0.25f, rotation, 0, false}, &rgb, &gray,
                        frame.Length()), 0);
      // Without margins the three planes take 32 * 24 * 3 = 2304 bytes, so this compares the whole
      // RGB image.
      EXPECT_EQ(std::vector<unsigned char>(rgb.GetData(), rgb.GetData() + 32 * 24 * 3),
                std::vector<unsigned char>(one.GetData(), one.GetData() + 32 * 24 * 3))
          << percent;
    }
    // On the unturned frame an offset of 1 skips all 48 rows, so the crop starts beyond row 47,
    // and an offset of -1 starts it 48 rows above the frame. Every output pixel must still decode
    // to a frame position.
    for (float offset : {-1.0f, 1.0f}) {
      ASSERT_EQ(Convert(frame, {64, 48, 32, 24, 0.5f, offset, rotation, 0, true}, &rgb, &gray,
                        frame.Length()), 0);
      for (unsigned y = 0; y < rgb.GetHeight(); ++y) {
        for (unsigned x = 0; x < rgb.GetWidth(); ++x) {
          Point2Di p;
          ASSERT_TRUE(frame.Decode(rgb.GetPixel(x, y, 0), rgb.GetPixel(x, y, 1),
                                   rgb.GetPixel(x, y, 2), gray.GetPixel(x, y, 0), &p))
              << offset << " " << x << " " << y;
        }
      }
    }
  }
}

// The geometry check on its own, as the mapping back to the frame uses it
// (no rotation and any frame parity).
TEST(CheckFrameGeometryTest, SizesMarginAndShares) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // An odd frame such as 641 x 481 passes here, although CheckFrameConfiguration would refuse it.
  EXPECT_EQ(CheckFrameGeometry(641, 481, 320, 240, 0, 1.0f, 0.0f), 0);
  EXPECT_EQ(CheckFrameGeometry(limits::kMaxPictureSide, 1, 1, 1, 0, 0.5f, -1.0f), 0);
  EXPECT_EQ(CheckFrameGeometry(limits::kMaxPictureSide + 1, 1, 1, 1, 0, 0.5f, 0.0f), -10031);
  EXPECT_EQ(CheckFrameGeometry(640, 480, 320, 240, -1, 1.0f, 0.0f), -10031);
  EXPECT_EQ(CheckFrameGeometry(640, 0, 320, 240, 0, 1.0f, 0.0f), -10031);
  EXPECT_EQ(CheckFrameGeometry(640, 480, 0, 240, 0, 1.0f, 0.0f), -10031);
  EXPECT_EQ(CheckFrameGeometry(640, 480, 320, 240, 0, nan, 0.0f), -10031);
  // Changing the sign of a NaN leaves it a NaN, so it is refused like the plain one.
  EXPECT_EQ(CheckFrameGeometry(640, 480, 320, 240, 0, 1.0f, -nan), -10031);
  // The margins alone push this over: 1 + 2 * (limit / 2) is one more than an even limit, although
  // the target is a single column wide.
  EXPECT_EQ(CheckFrameGeometry(640, 480, 1, 240, limits::kMaxPictureSide / 2, 1.0f, 0.0f),
            -10031);
}

TEST(PrepareImageFromAndroidCameraToRGBTest, RefusesMissingOrSharedOutputs) {
  const PositionCodedNv21Frame frame(64, 48);
  const ImageForVerifyConf conf{64, 48, 32, 24, 1, 0, 0, 0, false};
  Image image = Sentinel(3);
  // The configuration and the frame are valid in all three calls, so the output pointers are the
  // only reason left to refuse.
  EXPECT_EQ(Convert(frame, conf, &image, nullptr, frame.Length()), -10008);
  EXPECT_EQ(Convert(frame, conf, nullptr, &image, frame.Length()), -10008);
  EXPECT_EQ(Convert(frame, conf, &image, &image, frame.Length()), -10031);
  // One look after the three calls is enough: had any of them recreated the image before checking
  // the other pointer, its 3 x 2 size would be gone.
  EXPECT_TRUE(IsSentinel(image, 3));
}

TEST(PrepareImageFromAndroidCameraToRGBTest, ShortFrameIsLoggedWithItsAddressAndLength) {
  const PositionCodedNv21Frame frame(64, 48);
  // Has to exist before the conversion runs, so that the message is captured.
  test::LogCapture log;
  Image rgb, gray;
  const ImageForVerifyConf conf{64, 48, 32, 24, 1, 0, 0, 0, false};
  EXPECT_EQ(Convert(frame, conf, &rgb, &gray, -1), -101);
  std::ostringstream address;
  // Printed through the same const void* cast as the log message, so the two texts agree however
  // the platform formats a pointer.
  address << static_cast<const void*>(frame.Data());
  EXPECT_TRUE(log.Contains("image data pointer is NULL or length mismatch, imgData = " +
                           address.str() + ", length = -1"));
  const std::vector<test::LogEntry> entries = log.Entries();
  // Fatal, because the next line indexes the first entry. Exactly one entry also means the refusal
  // is not logged twice.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].priority, 6);  // error
}

// A frame of exactly W*H*3/2 bytes and length: under the sanitizer build any
// read past it fails. The quarter turns at offset 0 are where the first
// sampled column lies one past the row.
TEST(PrepareImageFromAndroidCameraToRGBTest, ExactSizedFramesForEveryRotationAndFlip) {
  // The two sides differ, so a turn that mixes up width and height cannot go unnoticed as it could
  // with a square frame.
  const PositionCodedNv21Frame frame(96, 64);
  for (int rotation : {0, 90, 180, 270}) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(std::to_string(rotation) + (flip ? " flip" : ""));
      // True for 90 and 270 degrees. The target sides are then exchanged to 64 x 96, which keeps
      // the scale at one frame pixel per output pixel and makes the sampling reach the frame's
      // edges.
      const bool quarter = rotation % 180 != 0;
      const ImageForVerifyConf conf{96, 64, quarter ? 64 : 96, quarter ? 96 : 64, 1.0f, 0.0f,
                                    rotation, 0, flip};
      Image rgb, gray;
      ASSERT_EQ(Convert(frame, conf, &rgb, &gray, frame.Length()), 0);
      for (unsigned y = 0; y < rgb.GetHeight(); ++y) {
        for (unsigned x = 0; x < rgb.GetWidth(); ++x) {
          Point2Di p;
          ASSERT_TRUE(frame.Decode(rgb.GetPixel(x, y, 0), rgb.GetPixel(x, y, 1),
                                   rgb.GetPixel(x, y, 2), gray.GetPixel(x, y, 0), &p));
        }
      }
    }
  }
}

TEST(ConvertImageToBGRATest, PacksBlueGreenRedOpaque) {
  // A single pixel with three different values, so any exchange of two channels changes the
  // result.
  Image image(1, 1, 3);
  image.SetPixel(0, 0, 0, 10);
  image.SetPixel(0, 0, 1, 20);
  image.SetPixel(0, 0, 2, 30);
  unsigned char out[4] = {0, 0, 0, 0};
  ASSERT_EQ(ConvertImageToBGRA(image, 0, out), 0);
  EXPECT_EQ(out[0], 30);
  EXPECT_EQ(out[1], 20);
  EXPECT_EQ(out[2], 10);
  EXPECT_EQ(out[3], 255);
  uint32_t argb = 0;
  // Copying the bytes avoids reading the char array through a uint32_t pointer, which alignment
  // and aliasing rules forbid. The bytes 30, 20, 10, 255 are 1E, 14, 0A, FF in hexadecimal, lowest
  // byte first.
  std::memcpy(&argb, out, 4);
  EXPECT_EQ(argb, 0xFF0A141Eu);  // little-endian, as Java reads it
}

TEST(ConvertImageToBGRATest, RowByRowAndMarginsSkipped) {
  // Three planes of 2 rows of 4 bytes; margin 1 leaves columns 1 and 2.
  const unsigned char planar[24] = {
      0, 1, 2, 0, 0, 3, 4, 0,          // red
      0, 11, 12, 0, 0, 13, 14, 0,      // green
      0, 21, 22, 0, 0, 23, 24, 0,      // blue
  };
  unsigned char out[16];
  // The size passed here is the inner one, 2 x 2. The function adds the margins itself to get rows
  // of 4 bytes and planes of 8, so the first pixel takes indexes 1, 9 and 17: red 1, green 11,
  // blue 21.
  ASSERT_EQ(ConvertPlanarRGBToBGRA(planar, 2, 2, 1, out), 0);
  const unsigned char expected[16] = {21, 11, 1, 255, 22, 12, 2, 255,
                                      23, 13, 3, 255, 24, 14, 4, 255};
  EXPECT_EQ(std::vector<unsigned char>(out, out + 16),
            std::vector<unsigned char>(expected, expected + 16));

  Image image;
  // The image is created with its full width of 4, margins included. ConvertImageToBGRA subtracts
  // them again, 4 - 2 * 1 = 2, and must give the same 16 bytes as the direct call.
  ASSERT_EQ(image.CreateFromData(planar, 4, 2, 3), 0);
  unsigned char fromImage[16];
  ASSERT_EQ(ConvertImageToBGRA(image, 1, fromImage), 0);
  EXPECT_EQ(std::vector<unsigned char>(fromImage, fromImage + 16),
            std::vector<unsigned char>(expected, expected + 16));
}

TEST(ConvertImageToBGRATest, RefusesWhatItCannotPack) {
  unsigned char out[64];
  EXPECT_EQ(ConvertImageToBGRA(Image(2, 2, 1), 0, out), -103);
  // An empty image is reported as having the wrong channel count, because that check comes before
  // the one on the remaining width.
  EXPECT_EQ(ConvertImageToBGRA(Image(), 0, out), -103);
  EXPECT_EQ(ConvertImageToBGRA(Image(4, 2, 3), 2, out), -10031);  // nothing left inside margins
  EXPECT_EQ(ConvertImageToBGRA(Image(4, 2, 3), -1, out), -10031);
  EXPECT_EQ(ConvertImageToBGRA(Image(4, 2, 3), 0, nullptr), -10031);
  EXPECT_EQ(ConvertPlanarRGBToBGRA(nullptr, 1, 1, 0, out), -10031);
  // Here out merely stands in as a non-null input. The zero width is refused before any byte of it
  // is read.
  EXPECT_EQ(ConvertPlanarRGBToBGRA(out, 0, 1, 0, out), -10031);
}

TEST(SwapImageTest, ExchangesSizesAndPixels) {
  // The two images differ in width, height and channel count, and each has its very last value
  // marked. A swap that exchanged only the sizes or only the buffers would fail one of the checks
  // below.
  Image a(2, 1, 3);
  a.SetPixel(1, 0, 2, 9);
  Image b(3, 4, 1);
  b.SetPixel(2, 3, 0, 5);
  ASSERT_EQ(SwapImage(a, b), 0);
  EXPECT_EQ(a.GetWidth(), 3u);
  EXPECT_EQ(a.GetHeight(), 4u);
  EXPECT_EQ(a.GetChannels(), 1u);
  EXPECT_EQ(a.GetPixel(2, 3, 0), 5);
  EXPECT_EQ(b.GetWidth(), 2u);
  EXPECT_EQ(b.GetChannels(), 3u);
  EXPECT_EQ(b.GetPixel(1, 0, 2), 9);
}

}  // namespace
}  // namespace tavri
