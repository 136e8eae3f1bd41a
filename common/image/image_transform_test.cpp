/*
 * Geometry and value-range operations of the image class are checked here against results worked
 * out by hand, by a plain reference loop or by the underlying library. Many inputs encode each
 * pixel's position in its value, so a wrong source pixel shows up as a wrong number; constant
 * images serve where sizes or zero filling matter. Outputs are often filled beforehand so that
 * clearing them can be seen. The tests are independent of each other and share just the small
 * builders and a function that flattens an image for comparison.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

using Image = ImageBaseCImg<unsigned char>;
using DoubleImage = ImageBaseCImg<double>;

// Element (x, y, c) holds c*100 + y*10 + x (for images up to 10 x 10 x 2).
template <typename T = unsigned char>
ImageBaseCImg<T> Coded(unsigned w, unsigned h, unsigned c) {
  // The largest code for two channels is 199, which fits a byte. A third channel would exceed 255
  // in its later rows, and the cast would wrap.
  ImageBaseCImg<T> image(w, h, c);
  for (unsigned k = 0; k < c; ++k) {
    for (unsigned y = 0; y < h; ++y) {
      for (unsigned x = 0; x < w; ++x) image.SetPixel(x, y, k, static_cast<T>(k * 100 + y * 10 + x));
    }
  }
  return image;
}

Image Filled(unsigned w, unsigned h, unsigned c, unsigned char value) {
  Image image(w, h, c);
  // The size_t conversion comes first, so the whole product is formed in that type.
  for (size_t i = 0; i < size_t(w) * h * c; ++i) image.GetData()[i] = value;
  return image;
}

// Lists the elements in storage order: x fastest, then y, then the channel. Expected vectors in
// the tests are written the same way.
template <typename T>
std::vector<T> Values(const ImageBaseCImg<T>& image) {
  const T* data = image.GetData();
  return std::vector<T>(data, data + size_t(image.GetWidth()) * image.GetHeight() * image.GetChannels());
}

// ---------------- resizing ----------------

TEST(ImageResizeTest, NearestCodeZeroTakesFloorOfScaledIndex) {
  const Image image = Coded(4, 3, 2);
  Image out;
  ASSERT_EQ(image.GetResized(2, 3, &out, 0), 0);
  ASSERT_EQ(out.GetWidth(), 2u);
  for (unsigned c = 0; c < 2; ++c) {
    for (unsigned y = 0; y < 3; ++y) {
      EXPECT_EQ(out.GetPixel(0, y, c), image.GetPixel(0, y, c));
      // From 4 to 2 columns, floor(i * 4 / 2) gives 0 and 2, so column 1 of the result is source
      // column 2.
      EXPECT_EQ(out.GetPixel(1, y, c), image.GetPixel(2, y, c));
    }
  }
  // 5 -> 3 columns: floor(i*5/3) = 0, 1, 3; 3 -> 7 rows: floor(j*3/7) = 0 0 0 1 1 2 2.
  const Image wide = Coded(5, 3, 1);
  ASSERT_EQ(wide.GetResized(3, 7, &out, 0), 0);
  const unsigned columns[3] = {0, 1, 3};
  const unsigned rows[7] = {0, 0, 0, 1, 1, 2, 2};
  for (unsigned j = 0; j < 7; ++j) {
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(out.GetPixel(i, j, 0), wide.GetPixel(columns[i], rows[j], 0));
  }
}

TEST(ImageResizeTest, NearestCodeZeroAgreesWithTheLibrarysNearest) {
  // The library's nearest neighbour (its code 1, reached as 20001) makes the same choice.
  Image image(37, 23, 3);
  // Since 251 is prime, 251 consecutive elements are all different and a neighbouring pixel cannot
  // pass for the right one.
  for (size_t i = 0; i < size_t(37) * 23 * 3; ++i) image.GetData()[i] = static_cast<unsigned char>(i * 31 % 251);
  // Mixes even and uneven factors, enlarging, changes of a single axis and the reduction to one
  // pixel.
  const unsigned sizes[][2] = {{18, 11}, {12, 7}, {74, 46}, {50, 30}, {37, 5}, {3, 23}, {1, 1}};
  for (const auto& size : sizes) {
    Image ours, library;
    ASSERT_EQ(image.GetResized(size[0], size[1], &ours, 0), 0);
    ASSERT_EQ(image.GetResized(size[0], size[1], &library, 20001), 0);
    EXPECT_EQ(Values(ours), Values(library)) << size[0] << " x " << size[1];
  }
}

TEST(ImageResizeTest, SystemCodesMapToLibraryMethods) {
  Image image(9, 7, 1);
  // 37 is odd, so the 63 values are all different modulo 256 and the methods have real contrast to
  // work on.
  for (size_t i = 0; i < 63; ++i) image.GetData()[i] = static_cast<unsigned char>((i * 37) % 256);
  // 1 linear (library 3), 2 cubic (5), 3 grid (4), 4 Lanczos (6).
  const int pairs[][2] = {{1, 20003}, {2, 20005}, {3, 20004}, {4, 20006}};
  // Codes above 20000 reach the library's own numbering: 20003 stands for its method 3.
  for (const auto& pair : pairs) {
    Image a, b;
    // The width grows from 9 to 14 while the height shrinks from 7 to 5, so both directions are
    // covered in one call.
    ASSERT_EQ(image.GetResized(14, 5, &a, pair[0]), 0);
    ASSERT_EQ(image.GetResized(14, 5, &b, pair[1]), 0);
    EXPECT_EQ(Values(a), Values(b)) << pair[0];
  }
  // An unknown library code is refused, out empty or unchanged but no throw.
  Image out;
  EXPECT_NE(image.GetResized(14, 5, &out, 20099), 0);
}

TEST(ImageResizeTest, LinearResamplingIsCloseToTheRamp) {
  // A horizontal ramp 0, 10, ..., 70 stretched to 15 columns stays a ramp
  // from 0 to 70, non-decreasing, within a step of the straight line.
  DoubleImage ramp(8, 2, 1);
  for (unsigned y = 0; y < 2; ++y) {
    for (unsigned x = 0; x < 8; ++x) ramp.SetPixel(x, y, 0, 10.0 * x);
  }
  DoubleImage out;
  ASSERT_EQ(ramp.GetResized(15, 2, &out, 1), 0);
  ASSERT_EQ(out.GetWidth(), 15u);
  // The two ends of the source must be reproduced exactly; between them the test below is looser.
  EXPECT_NEAR(out.GetPixel(0, 0, 0), 0.0, 1e-9);
  EXPECT_NEAR(out.GetPixel(14, 0, 0), 70.0, 1e-9);
  for (unsigned x = 1; x < 15; ++x) {
    EXPECT_GE(out.GetPixel(x, 0, 0), out.GetPixel(x - 1, 0, 0));
    // The straight line rises by 70 / 14 = 5 per column, so column 7 should be near 35; the
    // tolerance is one source step of 10.
    EXPECT_NEAR(out.GetPixel(x, 1, 0), x * 70.0 / 14.0, 10.0);
  }
  // A constant image stays constant under every method.
  const Image flat = Filled(6, 6, 3, 77);
  for (int code : {1, 2, 4}) {  // grid (3) leaves the pixels between grid points 0
    Image resized;
    ASSERT_EQ(flat.GetResized(11, 4, &resized, code), 0);
    // One grey level is allowed for the conversion back to bytes.
    for (unsigned char v : Values(resized)) EXPECT_NEAR(v, 77, 1) << code;
  }
}

TEST(ImageResizeTest, EmptyAndSameSize) {
  const Image image = Coded(4, 3, 1);
  // Given content first, so that a null buffer afterwards proves the call cleared it.
  Image out = Coded(2, 2, 1);
  ASSERT_EQ(image.GetResized(0, 3, &out, 1), 0);
  EXPECT_EQ(out.GetData(), nullptr);
  out = Coded(2, 2, 1);
  ASSERT_EQ(Image().GetResized(5, 5, &out, 0), 0);
  EXPECT_EQ(out.GetData(), nullptr);
  ASSERT_EQ(image.GetResized(4, 3, &out, 2), 0);
  // With the size unchanged, even the cubic method must return the pixels as they are.
  EXPECT_EQ(Values(out), Values(image));
  EXPECT_EQ(image.GetResized(4, 3, nullptr, 2), status::kInvalidInput);
}

TEST(ImageResizeTest, IntoItself) {
  Image image = Coded(4, 2, 1);
  ASSERT_EQ(image.GetResized(2, 2, &image, 0), 0);
  ASSERT_EQ(image.GetWidth(), 2u);
  // Column 1 of the halved width reads source column 2, and the row is unchanged: 10 + 2 = 12.
  EXPECT_EQ(image.GetPixel(1, 1, 0), 12);
}

TEST(ImageResizeTest, InPlaceResizeUsesLibraryCodes) {
  // Resize(.., 1) is the library's nearest neighbour, GetResized(.., 1) linear.
  Image image(2, 1, 1);
  image.SetPixel(0, 0, 0, 0);
  image.SetPixel(1, 0, 0, 200);
  // Copied because Resize changes the image itself, and the original is needed again for the
  // linear case.
  Image nearest = image;
  ASSERT_EQ(nearest.Resize(4, 1, 1), 0);
  // floor(i * 2 / 4) gives columns 0, 0, 1, 1.
  EXPECT_EQ(Values(nearest), (std::vector<unsigned char>{0, 0, 200, 200}));
  Image linear;
  ASSERT_EQ(image.GetResized(4, 1, &linear, 1), 0);
  ASSERT_EQ(linear.GetWidth(), 4u);
  EXPECT_NE(Values(linear), Values(nearest));

  Image face = Coded(10, 10, 2);
  ASSERT_EQ(face.Resize(300, 300, 1), 0);
  EXPECT_EQ(face.GetWidth(), 300u);
  EXPECT_EQ(face.GetChannels(), 2u);
  // The last pixel must come from source pixel (9, 9) of channel 1: 100 + 90 + 9 = 199.
  EXPECT_EQ(face.GetPixel(299, 299, 1), 199);
  EXPECT_EQ(face.GetPixel(0, 0, 0), 0);

  // Negative sizes are percentages; 0 or an empty image give an empty image.
  Image half = Coded(10, 4, 1);
  ASSERT_EQ(half.Resize(-50, -50, 1), 0);
  EXPECT_EQ(half.GetWidth(), 5u);
  EXPECT_EQ(half.GetHeight(), 2u);
  ASSERT_EQ(half.Resize(0, 7, 1), 0);
  EXPECT_EQ(half.GetData(), nullptr);
  Image empty;
  ASSERT_EQ(empty.Resize(300, 300, 1), 0);
  EXPECT_EQ(empty.GetData(), nullptr);
  // The smallest int counts as a percentage of about 2.1 billion, which makes each side of the
  // result tens of millions of pixels long.
  Image huge = Coded(4, 4, 1);
  // A size no buffer can hold fails without throwing; the image stays.
  EXPECT_NE(huge.Resize(std::numeric_limits<int>::min(), std::numeric_limits<int>::min(), 1), 0);
  EXPECT_EQ(huge.GetWidth(), 4u);
}

TEST(ImageResizeTest, ScaledRoundsHalvesAwayFromZero) {
  const Image image = Coded(5, 3, 1);
  Image out;
  ASSERT_EQ(image.GetScaled(&out, 0, 0.5), 0);
  // 5 * 0.5 = 2.5 becomes 3 and 3 * 0.5 = 1.5 becomes 2; rounding halves to even would give 2 for
  // both.
  EXPECT_EQ(out.GetWidth(), 3u);
  EXPECT_EQ(out.GetHeight(), 2u);
  ASSERT_EQ(image.GetScaled(&out, 1, 2.0), 0);
  EXPECT_EQ(out.GetWidth(), 10u);
  ASSERT_EQ(image.GetScaled(&out, 0, -1.0), 0);
  // The output was 10 pixels wide from the call before, so a null buffer means that it was
  // cleared.
  EXPECT_EQ(out.GetData(), nullptr);
}

TEST(ImageResizeTest, ResizedToFitKeepsTheAspectRatio) {
  const Image image = Coded(40, 20, 1);
  Image out;
  // The width is the tighter limit here: 10 / 40 = 0.25 against 10 / 20 = 0.5, which gives 10 x 5.
  ASSERT_EQ(image.GetResizedToFit(Rect(0, 0, 10, 10), &out), 0);
  EXPECT_EQ(out.GetWidth(), 10u);
  EXPECT_EQ(out.GetHeight(), 5u);
  // Now the height limits: 30 / 20 = 1.5 against 100 / 40 = 2.5, which gives 60 x 30. The
  // rectangle's position has no influence.
  ASSERT_EQ(image.GetResizedToFit(Rect(5, 5, 100, 30), &out), 0);
  EXPECT_EQ(out.GetWidth(), 60u);
  EXPECT_EQ(out.GetHeight(), 30u);
  // An empty image gives an empty out (no division by zero).
  out = Coded(2, 2, 1);
  ASSERT_EQ(Image().GetResizedToFit(Rect(0, 0, 10, 10), &out), 0);
  EXPECT_EQ(out.GetData(), nullptr);
}

// ---------------- mirroring, cropping ----------------

TEST(ImageMirrorTest, LeftRightFlip) {
  const Image image = Coded(3, 2, 2);
  Image out;
  ASSERT_EQ(image.GetMirrored(&out), 0);
  Image inPlace = image;
  // GetMirrored writes to another image and Mirror works in place; these take different paths and
  // must agree.
  ASSERT_EQ(inPlace.Mirror(), 0);
  for (unsigned c = 0; c < 2; ++c) {
    for (unsigned y = 0; y < 2; ++y) {
      for (unsigned x = 0; x < 3; ++x) {
        EXPECT_EQ(out.GetPixel(x, y, c), image.GetPixel(2 - x, y, c));
        EXPECT_EQ(inPlace.GetPixel(x, y, c), image.GetPixel(2 - x, y, c));
      }
    }
  }
  Image empty;
  EXPECT_EQ(empty.Mirror(), 0);
}

TEST(ImageCropTest, NegativeOriginFillsOutsideWithZero) {
  // No pixel is 0, so a 0 in the crop can only come from outside the image.
  const Image image = Filled(6, 5, 3, 9);
  Image out;
  ASSERT_EQ(image.GetCrop(&out, -2, -2, 4, 4), 0);
  ASSERT_EQ(out.GetWidth(), 4u);
  ASSERT_EQ(out.GetHeight(), 4u);
  ASSERT_EQ(out.GetChannels(), 3u);
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned y = 0; y < 4; ++y) {
      // The region starts two pixels before the image, so output (2, 2) is image pixel (0, 0).
      for (unsigned x = 0; x < 4; ++x) EXPECT_EQ(out.GetPixel(x, y, c), (x >= 2 && y >= 2) ? 9 : 0);
    }
  }
}

TEST(ImageCropTest, RegionsTable) {
  // The second channel has values from 100 up, so there a zero-filled pixel cannot be mistaken for
  // one copied from the image.
  const Image image = Coded(6, 5, 2);
  struct Case {
    int x, y;
    unsigned w, h;
  };
  const Case cases[] = {
      {1, 1, 3, 2},    // inside
      {0, 0, 6, 5},    // the whole image
      {4, 3, 5, 5},    // over the bottom-right edge
      {-3, 2, 4, 2},   // over the left edge
      {10, 10, 2, 2},  // wholly outside
      {-1, -1, 8, 7},  // larger than the image on every side
  };
  for (const Case& c : cases) {
    Image out;
    ASSERT_EQ(image.GetCrop(&out, Rect(c.x, c.y, c.w, c.h)), 0);
    ASSERT_EQ(out.GetWidth(), c.w);
    ASSERT_EQ(out.GetHeight(), c.h);
    for (unsigned k = 0; k < 2; ++k) {
      for (unsigned y = 0; y < c.h; ++y) {
        for (unsigned x = 0; x < c.w; ++x) {
          // The expected value is worked out pixel by pixel from the region's origin,
          // independently of the clipping the implementation does.
          const int sx = c.x + int(x);
          const int sy = c.y + int(y);
          const bool inside = sx >= 0 && sy >= 0 && sx < 6 && sy < 5;
          EXPECT_EQ(out.GetPixel(x, y, k), inside ? image.GetPixel(sx, sy, k) : 0)
              << c.x << "," << c.y << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(ImageCropTest, EmptyCropsAndIntoItself) {
  const Image image = Coded(6, 5, 1);
  Image out = Coded(2, 2, 1);
  // One zero side is enough to make the crop empty.
  ASSERT_EQ(image.GetCrop(&out, 0, 0, 0, 3), 0);
  EXPECT_EQ(out.GetData(), nullptr);
  ASSERT_EQ(Image().GetCrop(&out, 0, 0, 3, 3), 0);
  EXPECT_EQ(out.GetData(), nullptr);
  EXPECT_EQ(image.GetCrop(nullptr, 0, 0, 1, 1), status::kInvalidInput);

  Image self = Coded(6, 5, 1);
  ASSERT_EQ(self.GetCrop(&self, 2, 1, 3, 3), 0);
  ASSERT_EQ(self.GetWidth(), 3u);
  // Crop pixel (0, 0) is image pixel (2, 1), or 12, and (2, 2) is (4, 3), or 34.
  EXPECT_EQ(self.GetPixel(0, 0, 0), 12);
  EXPECT_EQ(self.GetPixel(2, 2, 0), 34);
}

TEST(ImageCropTest, ExtremeOriginsDoNotOverflow) {
  const Image image = Coded(6, 5, 1);
  Image out;
  // The largest int plus a width of 3 does not fit an int. The region must simply count as outside
  // the image and give zeros of the requested size.
  ASSERT_EQ(image.GetCrop(&out, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 3, 2), 0);
  EXPECT_EQ(Values(out), std::vector<unsigned char>(6, 0));
  ASSERT_EQ(image.GetCrop(&out, std::numeric_limits<int>::min(), 0, 4, 1), 0);
  EXPECT_EQ(Values(out), std::vector<unsigned char>(4, 0));
}

// ---------------- pasting, canvas ----------------

TEST(ImagePasteTest, ClippedToTheImageAndToTheSource) {
  Image image = Filled(10, 10, 1, 1);
  const Image src = Coded(3, 3, 1);
  // Clipped twice: the image's edge leaves 2 x 2 of the 5 x 5 rectangle, so the source's third row
  // and column are not used.
  ASSERT_EQ(image.Paste(src, Rect(8, 8, 5, 5)), 0);
  for (unsigned y = 0; y < 10; ++y) {
    for (unsigned x = 0; x < 10; ++x) {
      const unsigned char expected = (x >= 8 && y >= 8) ? src.GetPixel(x - 8, y - 8, 0) : 1;
      EXPECT_EQ(image.GetPixel(x, y, 0), expected) << x << "," << y;
    }
  }
  // The rectangle lies right of the image.
  EXPECT_EQ(image.Paste(src, Rect(10, 0, 5, 5)), status::kInvalidValue);
  // A rectangle without width covers no pixel of the image, which is refused in the same way.
  EXPECT_EQ(image.Paste(src, Rect(0, 0, 0, 5)), status::kInvalidValue);
}

TEST(ImagePasteTest, SmallerSourceAndNegativeOrigin) {
  Image image = Filled(6, 6, 2, 1);
  const Image src = Coded(2, 2, 2);
  // A 4 x 4 rectangle: only the source's own 2 x 2 pixels are written.
  ASSERT_EQ(image.Paste(src, 1, 1, 4, 4), 0);
  for (unsigned c = 0; c < 2; ++c) {
    for (unsigned y = 0; y < 6; ++y) {
      for (unsigned x = 0; x < 6; ++x) {
        // The source fills columns and rows 1 and 2; the rest of the rectangle, up to 4, must keep
        // its old value.
        const bool written = x >= 1 && x < 3 && y >= 1 && y < 3;
        EXPECT_EQ(image.GetPixel(x, y, c), written ? src.GetPixel(x - 1, y - 1, c) : 1);
      }
    }
  }
  // A negative origin: this image's (0, 0) receives src's (1, 1).
  Image target = Filled(4, 4, 2, 1);
  const Image big = Coded(3, 3, 2);
  ASSERT_EQ(target.Paste(big, Rect(-1, -1, 3, 3)), 0);
  EXPECT_EQ(target.GetPixel(0, 0, 0), big.GetPixel(1, 1, 0));
  EXPECT_EQ(target.GetPixel(1, 1, 1), big.GetPixel(2, 2, 1));
  // Column 2 would need source column 3, which does not exist, so the old value stays.
  EXPECT_EQ(target.GetPixel(2, 0, 0), 1);
  EXPECT_EQ(target.GetPixel(0, 2, 0), 1);
}

TEST(ImagePasteTest, ChannelMismatchAndIntoItself) {
  Image image = Filled(4, 4, 3, 5);
  const std::vector<unsigned char> before = Values(image);
  // A source of another channel count is refused as a whole rather than pasted into the first
  // channel.
  EXPECT_EQ(image.Paste(Coded(2, 2, 1), Rect(0, 0, 2, 2)), status::kWrongChannelCount);
  EXPECT_EQ(Values(image), before);

  Image self = Coded(4, 4, 1);
  ASSERT_EQ(self.Paste(self, Rect(1, 1, 4, 4)), 0);
  // (x, y) receives the original (x - 1, y - 1).
  EXPECT_EQ(self.GetPixel(1, 1, 0), 0);
  // The original (2, 2) is itself overwritten by this paste, so 22 appears only if the source
  // pixels were saved beforehand.
  EXPECT_EQ(self.GetPixel(3, 3, 0), 22);
  EXPECT_EQ(self.GetPixel(3, 1, 0), 2);
}

TEST(ImagePasteTest, DoubleImages) {
  DoubleImage image(3, 3, 1);
  DoubleImage src = Coded<double>(2, 2, 1);
  // A negative fraction would be lost if the values passed through bytes on the way.
  src.SetPixel(1, 1, 0, -0.5);
  ASSERT_EQ(image.Paste(src, Rect(1, 0, 2, 2)), 0);
  EXPECT_EQ(image.GetPixel(2, 1, 0), -0.5);
  // Never written by the paste: a newly made image starts at 0.
  EXPECT_EQ(image.GetPixel(0, 0, 0), 0.0);
}

TEST(ImageCanvasTest, GrowsAndShrinksAtTheTopLeft) {
  Image image = Coded(3, 2, 2);
  ASSERT_EQ(image.ResizeCanvas(5, 4), 0);
  ASSERT_EQ(image.GetWidth(), 5u);
  ASSERT_EQ(image.GetHeight(), 4u);
  ASSERT_EQ(image.GetChannels(), 2u);
  // The old bottom right pixel of channel 1 keeps its coordinates although the row length changed.
  EXPECT_EQ(image.GetPixel(2, 1, 1), 112);
  EXPECT_EQ(image.GetPixel(3, 1, 1), 0);
  EXPECT_EQ(image.GetPixel(0, 2, 0), 0);
  ASSERT_EQ(image.ResizeCanvas(2, 1), 0);
  // Shrinking keeps the first two pixels of the first row in each of the two channels.
  EXPECT_EQ(Values(image), (std::vector<unsigned char>{0, 1, 100, 101}));

  // A zero size makes the canvas empty, so the paste fails and the image stays.
  const std::vector<unsigned char> before = Values(image);
  // The code comes from comparing channel counts: the empty canvas does not have the image's two
  // channels.
  EXPECT_EQ(image.ResizeCanvas(0, 4), status::kWrongChannelCount);
  EXPECT_EQ(Values(image), before);
  EXPECT_EQ(image.GetWidth(), 2u);
}

// ---------------- rotation ----------------

// A 4 x 2 image with values 1..8 row by row:  1 2 3 4
//                                              5 6 7 8
Image FourByTwo() {
  const unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Image image;
  // Expected rather than asserted, because the fatal form cannot be used in a function that
  // returns a value.
  EXPECT_EQ(image.CreateFromData(data, 4, 2, 1), 0);
  return image;
}

TEST(ImageRotateTest, QuarterTurnsOfAFourByTwoImage) {
  const Image image = FourByTwo();
  const Point2Df centre{1.5, 0.5};
  struct Case {
    double angle;
    std::vector<unsigned char> expected;
  };
  // The turn d in degrees is the angle with its sign reversed, taken modulo 360: -pi/2 gives 90,
  // and 3*pi/2 gives -270, which is 90 again. Results keep the 4 x 2 size, so a quarter turn
  // leaves the outer columns 0 and loses the source columns that do not fit.
  const Case cases[] = {
      // d = 90: out(x, y) = in(y + 1, 2 - x): columns 1 and 2 only.
      {-kPi / 2, {0, 6, 2, 0, 0, 7, 3, 0}},
      // d = 270: out(x, y) = in(2 - y, x - 1).
      {kPi / 2, {0, 3, 7, 0, 0, 2, 6, 0}},
      // d = 180: out(x, y) = in(3 - x, 1 - y).
      {kPi, {8, 7, 6, 5, 4, 3, 2, 1}},
      {-kPi, {8, 7, 6, 5, 4, 3, 2, 1}},
      // d = 0: a copy, also for a full turn.
      {0.0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {2 * kPi, {1, 2, 3, 4, 5, 6, 7, 8}},
      {-2 * kPi, {1, 2, 3, 4, 5, 6, 7, 8}},
      {3 * kPi / 2, {0, 6, 2, 0, 0, 7, 3, 0}},
  };
  for (const Case& c : cases) {
    Image out;
    ASSERT_EQ(image.GetRotated(&out, centre, Rect(), c.angle), 0) << c.angle;
    ASSERT_EQ(out.GetWidth(), 4u);
    ASSERT_EQ(out.GetHeight(), 2u);
    EXPECT_EQ(Values(out), c.expected) << c.angle;
  }
}

TEST(ImageRotateTest, QuarterTurnOfASquareIsClockwise) {
  // 3 x 3 turned by d = 90: the top row becomes the right column.
  const Image image = Coded(3, 3, 1);
  Image out;
  ASSERT_EQ(image.GetRotated(&out, Point2Di{1, 1}, Rect(0, 0, 3, 3), -kPi / 2), 0);
  // The source rows are 0 1 2, 10 11 12 and 20 21 22; the first of them can be read down the right
  // column of the result.
  EXPECT_EQ(Values(out), (std::vector<unsigned char>{20, 10, 0, 21, 11, 1, 22, 12, 2}));
  // A tall image: 2 x 4, d = 270.
  const Image tall = Coded(2, 4, 1);
  // The centre is given as (0, 0), yet the expected values do not depend on it: a quarter turn is
  // placed around the middle of the canvas.
  ASSERT_EQ(tall.GetRotated(&out, Point2Df{0, 0}, Rect(), kPi / 2), 0);
  // Dw = -1, Dh = 1: out(x, y) = in(2 - y, x + 1) where inside.
  std::vector<unsigned char> expected(8, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 2; ++x) {
      const int sx = 2 - y, sy = x + 1;
      // Rows 1 and 2 find source columns 1 and 0. Rows 0 and 3 would need columns 2 and -1 and
      // stay 0.
      if (sx >= 0 && sx < 2 && sy >= 0 && sy < 4) expected[y * 2 + x] = tall.GetPixel(sx, sy, 0);
    }
  }
  EXPECT_EQ(Values(out), expected);
}

TEST(ImageRotateTest, OutRectMustMatchTheImageSize) {
  const Image image = FourByTwo();
  Image out = Coded(1, 1, 1);
  // The width differs from the image's 4, and in the next call the height differs from 2. The rule
  // holds for a free angle and for a half turn alike.
  EXPECT_EQ(image.GetRotated(&out, Point2Df{0, 0}, Rect(0, 0, 5, 2), 0.3), status::kNotSupported);
  EXPECT_EQ(image.GetRotated(&out, Point2Df{0, 0}, Rect(0, 0, 4, 3), kPi), status::kNotSupported);
  // The one-pixel output from before is still there, so the refused calls did not touch it.
  EXPECT_EQ(out.GetWidth(), 1u);
  // Zero sizes are not looked at, nor the position.
  EXPECT_EQ(image.GetRotated(&out, Point2Df{0, 0}, Rect(7, 7, 4, 0), kPi), 0);
  EXPECT_EQ(image.GetRotated(&out, Point2Df{0, 0}, Rect(-3, 2, 0, 2), kPi), 0);
}

TEST(ImageRotateTest, FreeAngleTurnsThePictureByMinusAngle) {
  // A bright 3 x 3 blob centred 6 pixels right of the centre of a 41 x 41
  // image; after rotating by angle it sits at the centre plus the offset
  // turned by -angle (y pointing down): (6 cos a, -6 sin a).
  const double angle = kPi / 6;
  Image image(41, 41, 1);
  for (int dy = -1; dy <= 1; ++dy) {
    // Nine bright pixels give the spot enough weight for a stable centre after interpolation.
    for (int dx = -1; dx <= 1; ++dx) image.SetPixel(26 + dx, 20 + dy, 0, 200);
  }
  Image out;
  ASSERT_EQ(image.GetRotated(&out, Point2Df{20, 20}, Rect(0, 0, 41, 41), angle), 0);
  ASSERT_EQ(out.GetWidth(), 41u);
  // Sums for the centre of brightness, which locates the spot to a fraction of a pixel without
  // knowing the single interpolated values.
  double sum = 0, sx = 0, sy = 0;
  for (unsigned y = 0; y < 41; ++y) {
    for (unsigned x = 0; x < 41; ++x) {
      const double v = out.GetPixel(x, y, 0);
      sum += v;
      sx += v * x;
      sy += v * y;
    }
  }
  // The sum is the divisor below, so an all-dark result has to stop the test here.
  ASSERT_GT(sum, 0);
  // For 30 degrees the spot should be at about x = 25.2 and y = 17, that is, moved upwards.
  EXPECT_NEAR(sx / sum, 20 + 6 * std::cos(angle), 0.5);
  EXPECT_NEAR(sy / sum, 20 - 6 * std::sin(angle), 0.5);
  // Bicubic values stay within the neighbours' range.
  for (unsigned char v : Values(out)) EXPECT_LE(v, 200);
}

TEST(ImageRotateTest, FreeAngleOfAConstantImageKeepsTheInterior) {
  DoubleImage image(21, 21, 1);
  for (size_t i = 0; i < 21 * 21; ++i) image.GetData()[i] = 50.25;
  DoubleImage out;
  ASSERT_EQ(image.GetRotated(&out, Point2Di{10, 10}, Rect(), 0.4), 0);
  // These pixels are at most 4 from the centre along each axis, so the neighbours used for them
  // all lie inside the image and the value cannot drop.
  for (unsigned y = 6; y < 15; ++y) {
    for (unsigned x = 6; x < 15; ++x) EXPECT_NEAR(out.GetPixel(x, y, 0), 50.25, 1e-3);
  }
  // Corners come from outside the image: 0.
  EXPECT_NEAR(out.GetPixel(0, 0, 0), 0.0, 1e-9);
}

// ---------------- blocks, concatenation, montage ----------------

TEST(ImageBlocksTest, HundredByFiftyInFortyBlocks) {
  const Image image = Filled(100, 50, 1, 3);
  std::vector<Image> blocks;
  ASSERT_EQ(image.SplitIntoBlocks(&blocks, 40, 40, 0, 0), 0);
  // Columns (99 + 20) / 40 = 2, rows (49 + 20) / 40 = 1.
  ASSERT_EQ(blocks.size(), 2u);
  // There is a single row of blocks, and as the last row it takes the full height of 50 instead of
  // 40.
  EXPECT_EQ(blocks[0].GetWidth(), 40u);
  EXPECT_EQ(blocks[0].GetHeight(), 50u);
  // The last column starts at 40 and runs to the edge, so it is wider than the requested 40.
  EXPECT_EQ(blocks[1].GetWidth(), 60u);
  EXPECT_EQ(blocks[1].GetHeight(), 50u);
}

TEST(ImageBlocksTest, GridOfBlocksIsRowMajor) {
  const Image image = Coded(10, 7, 1);
  std::vector<Image> blocks;
  // Steps 4 x 3 with blocks 5 x 4 (overlapping): n = (9 + 2) / 4 = 2, m = (6 + 1) / 3 = 2.
  ASSERT_EQ(image.SplitIntoBlocks(&blocks, 5, 4, 4, 3), 0);
  ASSERT_EQ(blocks.size(), 4u);
  // The last column starts at 4 and is 10 - 4 = 6 wide; the last row starts at 3 and is 7 - 3 = 4
  // high. The first column has the requested width of 5 and overlaps the second by one pixel.
  const unsigned sizes[4][2] = {{5, 4}, {6, 4}, {5, 4}, {6, 4}};
  const int origins[4][2] = {{0, 0}, {4, 0}, {0, 3}, {4, 3}};
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(blocks[k].GetWidth(), sizes[k][0]) << k;
    ASSERT_EQ(blocks[k].GetHeight(), sizes[k][1]) << k;
    Image crop;
    ASSERT_EQ(image.GetCrop(&crop, origins[k][0], origins[k][1], sizes[k][0], sizes[k][1]), 0);
    EXPECT_EQ(Values(blocks[k]), Values(crop)) << k;
  }
  // A remainder below half a step adds no block: 90 wide, step 40 -> 2 columns, the last 50 wide.
  ASSERT_EQ(Filled(90, 10, 1, 1).SplitIntoBlocks(&blocks, 40, 10, 0, 0), 0);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].GetWidth(), 50u);
  ASSERT_EQ(Filled(110, 10, 1, 1).SplitIntoBlocks(&blocks, 40, 10, 0, 0), 0);
  // (109 + 20) / 40 = 3: the remainder of 30 is more than half a step and becomes a block of its
  // own.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[2].GetWidth(), 30u);
}

TEST(ImageBlocksTest, EmptyImageAndZeroSteps) {
  // Starts with three entries, so that an empty vector afterwards shows they were removed.
  std::vector<Image> blocks(3);
  ASSERT_EQ(Image().SplitIntoBlocks(&blocks, 40, 40, 0, 0), 0);
  EXPECT_TRUE(blocks.empty());
  const Image image = Filled(10, 10, 1, 1);
  // With block width and step both 0 there is nothing to advance by.
  EXPECT_EQ(image.SplitIntoBlocks(&blocks, 0, 4, 0, 0), status::kInvalidValue);
  EXPECT_EQ(image.SplitIntoBlocks(nullptr, 4, 4, 0, 0), status::kInvalidInput);
}

TEST(ImageConcatenateTest, SideBySideAndStacked) {
  // The parts differ in size and have an empty one between them, which must add neither width nor
  // height.
  const std::vector<Image> parts = {Filled(2, 2, 1, 7), Image(), Filled(3, 1, 1, 9)};
  Image joined;
  ASSERT_EQ(joined.ConcatenateHorizontally(parts), 0);
  ASSERT_EQ(joined.GetWidth(), 5u);
  ASSERT_EQ(joined.GetHeight(), 2u);
  // The width is 2 + 0 + 3 and the height that of the tallest part. Below the one-row part the
  // canvas stays 0.
  EXPECT_EQ(Values(joined), (std::vector<unsigned char>{7, 7, 9, 9, 9, 7, 7, 0, 0, 0}));

  ASSERT_EQ(joined.ConcatenateVertically(parts), 0);
  ASSERT_EQ(joined.GetWidth(), 3u);
  ASSERT_EQ(joined.GetHeight(), 3u);
  EXPECT_EQ(Values(joined), (std::vector<unsigned char>{7, 7, 0, 7, 7, 0, 9, 9, 9}));
}

TEST(ImageConcatenateTest, ChannelCountsMustAgree) {
  Image image = Filled(2, 2, 1, 4);
  const std::vector<unsigned char> before = Values(image);
  EXPECT_EQ(image.ConcatenateHorizontally({Filled(2, 2, 1, 1), Filled(2, 2, 3, 1)}), status::kWrongChannelCount);
  // Without a part that has channels, the number for the result is unknown, which gives the same
  // code as a mismatch.
  EXPECT_EQ(image.ConcatenateVertically({}), status::kWrongChannelCount);
  EXPECT_EQ(image.ConcatenateVertically({Image(), Image()}), status::kWrongChannelCount);
  EXPECT_EQ(Values(image), before);

  // The image may be one of its own parts.
  std::vector<Image> parts = {Filled(1, 1, 1, 5), Filled(1, 1, 1, 6)};
  ASSERT_EQ(parts[0].ConcatenateHorizontally(parts), 0);
  // The target is also the first source, so its old pixel 5 has to be read before the target is
  // replaced.
  EXPECT_EQ(Values(parts[0]), (std::vector<unsigned char>{5, 6}));
}

TEST(ImageMontageTest, RowsUpToTheMaximumWidth) {
  const std::vector<Image> images = {Filled(50, 20, 3, 1), Filled(50, 20, 3, 2), Filled(50, 20, 3, 3)};
  Image montage;
  std::vector<Rect> placements;
  // Two images reach 100 and fit; the third would reach 150 and so opens a second row at y = 20.
  ASSERT_EQ(montage.Montage(images, 120, &placements), 0);
  EXPECT_EQ(placements, (std::vector<Rect>{Rect(0, 0, 50, 20), Rect(50, 0, 50, 20), Rect(0, 20, 50, 20)}));
  // As wide as the longest row, not as the limit of 120.
  ASSERT_EQ(montage.GetWidth(), 100u);
  ASSERT_EQ(montage.GetHeight(), 40u);
  EXPECT_EQ(montage.GetPixel(10, 10, 2), 1);
  EXPECT_EQ(montage.GetPixel(60, 10, 0), 2);
  EXPECT_EQ(montage.GetPixel(10, 30, 1), 3);
  // The second row has one image, so the space to its right stays 0.
  EXPECT_EQ(montage.GetPixel(60, 30, 0), 0);

  Image other;
  ASSERT_EQ(other.Montage(images, 120), 0);
  EXPECT_EQ(Values(other), Values(montage));
}

TEST(ImageMontageTest, WideImagesSitAloneAndMismatchesStayZero) {
  // The second image is wider than the limit used below, and the third has three channels where
  // the first has one.
  const std::vector<Image> images = {Filled(30, 10, 1, 1), Filled(200, 5, 1, 2), Filled(30, 10, 3, 3),
                                     Filled(30, 10, 1, 4)};
  Image montage;
  std::vector<Rect> placements;
  ASSERT_EQ(montage.Montage(images, 100, &placements), 0);
  // The wide image takes a row of its own, and the next one wraps again. The three-channel image
  // is not drawn but keeps its place, so the fourth starts at x = 30.
  EXPECT_EQ(placements,
            (std::vector<Rect>{Rect(0, 0, 30, 10), Rect(0, 10, 200, 5), Rect(0, 15, 30, 10), Rect(30, 15, 30, 10)}));
  ASSERT_EQ(montage.GetWidth(), 200u);
  ASSERT_EQ(montage.GetHeight(), 25u);
  ASSERT_EQ(montage.GetChannels(), 1u);
  EXPECT_EQ(montage.GetPixel(5, 20, 0), 0);   // three channels: not pasted
  EXPECT_EQ(montage.GetPixel(35, 20, 0), 4);

  // An empty list clears both the picture and the placements left from the call above.
  ASSERT_EQ(montage.Montage({}, 100, &placements), 0);
  EXPECT_EQ(montage.GetData(), nullptr);
  EXPECT_TRUE(placements.empty());
}

// ---------------- value range ----------------

TEST(ImageNormalizeTest, StretchTable) {
  struct Case {
    std::vector<unsigned char> in;
    int minValue, maxValue;
    std::vector<unsigned char> expected;
  };
  // Results are cut, not rounded: 11 in the range 10 to 20 gives 25.5 and is stored as 25. The
  // last row has its bounds swapped, which reverses the order: 20 gives 200 - 100 / 3 = 166.7,
  // stored as 166.
  const Case cases[] = {
      {{7, 7, 7, 7}, 0, 255, {0, 0, 0, 0}},             // all equal: zero
      {{10, 15, 20, 11}, 0, 255, {0, 127, 255, 25}},    // 5/10*255 = 127.5 truncated
      {{0, 100, 255, 50}, 0, 255, {0, 100, 255, 50}},   // already spans the range
      {{10, 20, 30, 40}, 100, 200, {100, 133, 166, 200}},
      {{10, 20, 30, 40}, 200, 100, {200, 166, 133, 100}},
  };
  for (const Case& c : cases) {
    Image image;
    ASSERT_EQ(image.CreateFromData(c.in.data(), 2, 2, 1), 0);
    ASSERT_EQ(image.Normalize(c.minValue, c.maxValue), 0);
    EXPECT_EQ(Values(image), c.expected) << c.minValue << ".." << c.maxValue;
  }
}

TEST(ImageNormalizeTest, DoubleImagesAndBounds) {
  const double data[3] = {-1.0, 0.0, 3.0};
  DoubleImage image;
  ASSERT_EQ(image.CreateFromData(data, 3, 1, 1), 0);
  ASSERT_EQ(image.Normalize(0, 255), 0);
  EXPECT_DOUBLE_EQ(image.GetPixel(0, 0, 0), 0.0);
  // (0 + 1) / 4 * 255 = 63.75, and the fraction is kept in a double image.
  EXPECT_DOUBLE_EQ(image.GetPixel(1, 0, 0), 63.75);
  EXPECT_DOUBLE_EQ(image.GetPixel(2, 0, 0), 255.0);

  // Each pair breaks one of the two bounds, by one.
  for (const auto& bounds : {std::pair<int, int>{-1, 255}, {0, 256}}) {
    Image bytes = Coded(3, 1, 1);
    EXPECT_EQ(bytes.Normalize(bounds.first, bounds.second), status::kNormalizeBoundsInvalid);
    // The bounds are checked before the pixels are touched.
    EXPECT_EQ(Values(bytes), (std::vector<unsigned char>{0, 1, 2}));
    EXPECT_EQ(image.Normalize(bounds.first, bounds.second), status::kNormalizeBoundsInvalid);
  }
  Image empty;
  EXPECT_EQ(empty.Normalize(0, 255), 0);
}

}  // namespace
}  // namespace tavri
