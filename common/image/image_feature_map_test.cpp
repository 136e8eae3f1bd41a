/*
 * Checks the named feature maps and the channel copy on tiny images whose results can be worked
 * out by hand. Small helpers build an image from rows, read one matrix element and supply a matrix
 * with a marker value; the marker shows whether a refused or ignored request left the output
 * alone. The cases cover plain copies, colour bins, empty images and Sobel gradients. Gradients
 * are tested separately for double and 8-bit images, because the two keep negative and large
 * responses differently.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

using Image = ImageBaseCImg<unsigned char>;
using DoubleImage = ImageBaseCImg<double>;

// Builds a one-channel image. The width comes from the first row, so there must be at least one
// row and the others must be no shorter.
template <typename T>
ImageBaseCImg<T> FromRows(const std::vector<std::vector<T>>& rows) {
  const unsigned h = unsigned(rows.size());
  const unsigned w = unsigned(rows[0].size());
  ImageBaseCImg<T> image(w, h, 1);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) image.SetPixel(x, y, 0, rows[y][x]);
  }
  return image;
}

// Matrix elements are stored row by row, so (x, y) lies y full rows of GetCols() values in, plus
// x.
double At(const DoubleMatrix& m, unsigned x, unsigned y) { return m.GetData()[y * m.GetCols() + x]; }

// One element of the named map; NaN (and a failure) when the map is not made.
template <typename T>
double MapValue(const ImageBaseCImg<T>& image, const char* name, unsigned x, unsigned y) {
  DoubleMatrix m;
  const int rtn = image.GetFeatureMap(&m, name);
  EXPECT_EQ(rtn, 0) << name;
  // NaN compares unequal to everything, so the caller's own expectation fails too, and At never
  // reads outside a matrix of unexpected size.
  if (rtn != 0 || x >= m.GetCols() || y >= m.GetRows()) return std::nan("");
  return At(m, x, y);
}

// A matrix holding a marker value, to see whether an operation touched it.
DoubleMatrix Marked() {
  DoubleMatrix m;
  // The images used with this marker hold no negative values, so -42 cannot be mistaken for a
  // copied pixel. The 2 x 2 size also shows whether the matrix was recreated in another shape.
  EXPECT_EQ(m.CreateAndFill(2, 2, -42.0), 0);
  return m;
}

// Each value encodes its own position as c*50 + y*10 + x, for example 112 for x = 2, y = 1, c = 2.
// No two pixels share a value, so a mixed-up channel, row or column shows.
TEST(FeatureMapTest, GrayAndChannelsCopyValues) {
  Image image(3, 2, 3);
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned y = 0; y < 2; ++y) {
      for (unsigned x = 0; x < 3; ++x) image.SetPixel(x, y, c, static_cast<unsigned char>(c * 50 + y * 10 + x));
    }
  }
  const char* names[] = {"gray", "channel_0", "channel_1", "channel_2"};
  const unsigned channels[] = {0, 0, 1, 2};
  for (int k = 0; k < 4; ++k) {
    DoubleMatrix m;
    ASSERT_EQ(image.GetFeatureMap(&m, names[k]), 0) << names[k];
    // Width and height differ, so exchanging them would be noticed.
    ASSERT_EQ(m.GetCols(), 3u);
    ASSERT_EQ(m.GetRows(), 2u);
    for (unsigned y = 0; y < 2; ++y) {
      for (unsigned x = 0; x < 3; ++x) EXPECT_EQ(At(m, x, y), image.GetPixel(x, y, channels[k])) << names[k];
    }
  }
  // Double images must keep sign and fraction: the copy neither rounds nor clamps.
  const DoubleImage doubles = FromRows<double>({{-1.5, 2.25}});
  DoubleMatrix m;
  ASSERT_EQ(doubles.GetFeatureMap(&m, "gray"), 0);
  EXPECT_EQ(At(m, 0, 0), -1.5);
  EXPECT_EQ(At(m, 1, 0), 2.25);
}

TEST(FeatureMapTest, ColourBinsOfOnePixel) {
  // (255, 128, 0): 3*16 + 2*4 + 0, 7*64 + 4*8 + 0, 15*256 + 8*16 + 0.
  const struct {
    const char* name;
    double expected;
  } cases[] = {{"RGB_64_Bin", 56}, {"RGB_32_Bin", 480}, {"RGB_16_Bin", 3968}};
  // Channel 2 is not set in either image. The expected codes count it as 0, so the test relies on
  // a newly sized image holding zeros.
  Image bytes(1, 1, 3);
  bytes.SetPixel(0, 0, 0, 255);
  bytes.SetPixel(0, 0, 1, 128);
  DoubleImage doubles(1, 1, 3);
  doubles.SetPixel(0, 0, 0, 255.0);
  doubles.SetPixel(0, 0, 1, 128.9);  // the integer part of 128.9 / bin width counts
  for (const auto& c : cases) {
    DoubleMatrix m;
    ASSERT_EQ(bytes.GetFeatureMap(&m, c.name), 0) << c.name;
    EXPECT_EQ(At(m, 0, 0), c.expected) << c.name;
    // The same matrix is reused, so this call must replace the map made from the byte image.
    ASSERT_EQ(doubles.GetFeatureMap(&m, c.name), 0) << c.name;
    EXPECT_EQ(At(m, 0, 0), c.expected) << c.name;
  }
  // The largest codes: 63, 511, 4095.
  Image white(1, 1, 3);
  // White falls in the last bin of every channel: 3*16 + 3*4 + 3 = 63, 7*64 + 7*8 + 7 = 511 and
  // 15*256 + 15*16 + 15 = 4095.
  for (unsigned c = 0; c < 3; ++c) white.SetPixel(0, 0, c, 255);
  EXPECT_EQ(MapValue(white, "RGB_64_Bin", 0, 0), 63);
  EXPECT_EQ(MapValue(white, "RGB_32_Bin", 0, 0), 511);
  EXPECT_EQ(MapValue(white, "RGB_16_Bin", 0, 0), 4095);
}

// The refusals have different causes: colour bins on a one-channel image, names that differ only
// in case, names that are not known, and channel numbers past the last plane. All must give the
// same code.
TEST(FeatureMapTest, RefusedNamesLeaveOutUntouched) {
  const Image gray(2, 2, 1);
  const Image colour(2, 2, 3);
  const struct {
    const Image* image;
    const char* name;
  } cases[] = {
      {&gray, "RGB_64_Bin"}, {&gray, "RGB_16_Bin"}, {&colour, "Gray"}, {&colour, "RGB_64_bin"},
      {&colour, "hsv"},      {&colour, ""},         {&gray, "channel_1"}, {&colour, "channel_3"},
  };
  for (const auto& c : cases) {
    DoubleMatrix m = Marked();
    EXPECT_EQ(c.image->GetFeatureMap(&m, c.name), status::kInvalidValue) << c.name;
    ASSERT_EQ(m.GetCols(), 2u);
    EXPECT_EQ(At(m, 0, 0), -42.0) << c.name;
  }
  // A null output has its own code, because CopyChannelToMatrix tests the pointer before anything
  // else.
  EXPECT_EQ(colour.GetFeatureMap(nullptr, "gray"), status::kInvalidInput);
}

// Each name contains "gradient" but equals none of the known ones. The call reports success
// without making a map, so a caller cannot tell from the code alone that nothing was written.
TEST(FeatureMapTest, OtherGradientNamesDoNothing) {
  const Image image(3, 3, 1);
  for (const char* name : {"gradient_z", "gradientx", "my_gradient", "gradient_direction2"}) {
    DoubleMatrix m = Marked();
    EXPECT_EQ(image.GetFeatureMap(&m, name), 0) << name;
    ASSERT_EQ(m.GetCols(), 2u);
    EXPECT_EQ(At(m, 1, 1), -42.0) << name;
  }
}

// Every name on an empty image: an empty matrix and 0, but -10031 (out
// untouched) for the colour bins, which need three channels.
template <typename T>
void ExpectEmptyImageMaps() {
  // "channel_1" and "channel_2" succeed although there is no such plane, because emptiness is
  // tested before the channel index.
  const ImageBaseCImg<T> empty;
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"gray", 0},
      {"channel_0", 0},
      {"channel_1", 0},
      {"channel_2", 0},
      {"gradient_x", 0},
      {"gradient_y", 0},
      {"gradient_x_abs", 0},
      {"gradient_y_abs", 0},
      {"gradient", 0},
      {"gradient_direction", 0},
      {"RGB_64_Bin", status::kInvalidValue},
      {"RGB_32_Bin", status::kInvalidValue},
      {"RGB_16_Bin", status::kInvalidValue},
  };
  for (const auto& c : cases) {
    DoubleMatrix m = Marked();
    EXPECT_EQ(empty.GetFeatureMap(&m, c.name), c.code) << c.name;
    // Success must shrink the 2 x 2 marker matrix to nothing; returning 0 and leaving the old
    // contents would fail here.
    if (c.code == 0) {
      EXPECT_TRUE(m.IsEmpty()) << c.name;
      EXPECT_EQ(m.GetCols(), 0u) << c.name;
      EXPECT_EQ(m.GetRows(), 0u) << c.name;
    } else {
      EXPECT_EQ(At(m, 1, 1), -42.0) << c.name;
    }
  }
}

// Both pixel types are run, since each is a separate instantiation of the map code.
TEST(FeatureMapTest, EmptyImage) { ExpectEmptyImageMaps<unsigned char>(); }
TEST(FeatureMapTest, EmptyDoubleImage) { ExpectEmptyImageMaps<double>(); }

// The weights add up to 4, so the step gives 4 * (10 - 0) = 40 in columns 0 and 1. The rows are
// identical, so the y response is 0 everywhere, borders included.
TEST(FeatureMapTest, SobelOnADoubleStep) {
  // 0 in the left column, 10 elsewhere.
  const DoubleImage image = FromRows<double>({{0, 10, 10}, {0, 10, 10}, {0, 10, 10}});
  DoubleMatrix gx, gy, direction;
  ASSERT_EQ(image.GetFeatureMap(&gx, "gradient_x"), 0);
  ASSERT_EQ(image.GetFeatureMap(&gy, "gradient_y"), 0);
  ASSERT_EQ(image.GetFeatureMap(&direction, "gradient_direction"), 0);
  ASSERT_EQ(gx.GetCols(), 3u);
  ASSERT_EQ(gx.GetRows(), 3u);
  for (unsigned y = 0; y < 3; ++y) {
    EXPECT_EQ(At(gx, 1, y), 40);
    // The column left of the border repeats column 0.
    EXPECT_EQ(At(gx, 0, y), 40);
    // Here the right neighbour repeats column 2, and 10 - 10 leaves nothing.
    EXPECT_EQ(At(gx, 2, y), 0);
    for (unsigned x = 0; x < 3; ++x) EXPECT_EQ(At(gy, x, y), 0);
  }
  EXPECT_EQ(At(direction, 1, 1), 0.0);
  EXPECT_EQ(At(direction, 2, 1), 0.0);  // no gradient at all
}

// The same response of 4 * (0 - 200) tells the maps apart: "gradient_x" caps its absolute value at
// 255, "gradient_x_abs" and "gradient" keep 800, and the direction points left, at pi. Pixel (2,
// 2) repeats the check on the bottom border.
TEST(FeatureMapTest, SobelOnAFallingDoubleEdge) {
  // 200 | 0: gx = -800 at the edge.
  const DoubleImage image = FromRows<double>({{200, 200, 0, 0}, {200, 200, 0, 0}, {200, 200, 0, 0}});
  const struct {
    const char* name;
    double expected;
  } cases[] = {
      {"gradient_x", 255}, {"gradient_x_abs", 800}, {"gradient", 800}, {"gradient_direction", kPi},
      {"gradient_y", 0},   {"gradient_y_abs", 0},
  };
  for (const auto& c : cases) {
    DoubleMatrix m;
    ASSERT_EQ(image.GetFeatureMap(&m, c.name), 0) << c.name;
    EXPECT_DOUBLE_EQ(At(m, 1, 1), c.expected) << c.name;
    EXPECT_DOUBLE_EQ(At(m, 2, 2), c.expected) << c.name;
  }
}

// Neighbours two columns apart differ by 6, and 4 * 6 = 24; two rows apart they differ by 8, and 4
// * 8 = 32. The magnitude is then sqrt(576 + 1024) = 40.
TEST(FeatureMapTest, SobelOnADoubleSlope) {
  // p = 3x + 4y: inside, gx = 8*3 = 24 and gy = 8*4 = 32.
  DoubleImage image(5, 5, 1);
  for (unsigned y = 0; y < 5; ++y) {
    for (unsigned x = 0; x < 5; ++x) image.SetPixel(x, y, 0, 3.0 * x + 4.0 * y);
  }
  DoubleMatrix magnitude, direction, gyAbs;
  ASSERT_EQ(image.GetFeatureMap(&magnitude, "gradient"), 0);
  ASSERT_EQ(image.GetFeatureMap(&direction, "gradient_direction"), 0);
  ASSERT_EQ(image.GetFeatureMap(&gyAbs, "gradient_y_abs"), 0);
  EXPECT_DOUBLE_EQ(At(magnitude, 2, 2), 40.0);
  EXPECT_DOUBLE_EQ(At(direction, 2, 2), std::atan2(32.0, 24.0));
  EXPECT_DOUBLE_EQ(At(gyAbs, 2, 2), 32.0);
  // At the top border the row above repeats row 0: gy = 4 * (4*1 - 4*0) = 16.
  EXPECT_DOUBLE_EQ(At(gyAbs, 2, 0), 16.0);

  // A rising y slope downwards reversed: negative gy keeps its sign in double images.
  DoubleImage up(3, 3, 1);
  for (unsigned y = 0; y < 3; ++y) {
    for (unsigned x = 0; x < 3; ++x) up.SetPixel(x, y, 0, 10.0 * (2 - y));
  }
  // The rows hold 20, 10, 0, so gy = 4 * (0 - 20) = -80 and gx = 0. The expected 3*pi/2 shows that
  // angles continue past pi instead of turning negative.
  DoubleMatrix d;
  ASSERT_EQ(up.GetFeatureMap(&d, "gradient_direction"), 0);
  EXPECT_DOUBLE_EQ(At(d, 1, 1), 3 * kPi / 2);
}

// The byte storage happens before the map is chosen, so even the "_abs" maps cannot recover a
// falling edge.
TEST(FeatureMapTest, EightBitResponsesAreStoredAsBytes) {
  // Falling edge: negative responses become 0, so every map is 0 there.
  const Image falling = FromRows<unsigned char>({{200, 200, 0, 0}, {200, 200, 0, 0}, {200, 200, 0, 0}});
  for (const char* name : {"gradient_x", "gradient_x_abs", "gradient", "gradient_direction"}) {
    DoubleMatrix m;
    ASSERT_EQ(falling.GetFeatureMap(&m, name), 0) << name;
    EXPECT_EQ(At(m, 1, 1), 0.0) << name;
  }
  // Rising edge: 800 is stored as 255.
  const Image rising = FromRows<unsigned char>({{0, 0, 200, 200}, {0, 0, 200, 200}, {0, 0, 200, 200}});
  EXPECT_EQ(MapValue(rising, "gradient_x_abs", 1, 1), 255.0);
  EXPECT_EQ(MapValue(rising, "gradient_direction", 1, 1), 0.0);
  // Small responses are exact; the direction lies in [0, pi/2].
  const Image slope = FromRows<unsigned char>({{0, 3, 6}, {4, 7, 10}, {8, 11, 14}});
  // Right column 6 + 2*10 + 14 = 40 less left column 0 + 2*4 + 8 = 16 gives 24. Below, 8 + 2*11 +
  // 14 = 44 less 0 + 2*3 + 6 = 12 gives 32.
  EXPECT_EQ(MapValue(slope, "gradient_x", 1, 1), 24.0);
  EXPECT_EQ(MapValue(slope, "gradient_y", 1, 1), 32.0);
  EXPECT_EQ(MapValue(slope, "gradient", 1, 1), 40.0);
  EXPECT_DOUBLE_EQ(MapValue(slope, "gradient_direction", 1, 1), std::atan2(32.0, 24.0));
  DoubleMatrix m;
  ASSERT_EQ(slope.GetFeatureMap(&m, "gradient_direction"), 0);
  // The borders are included: stored byte responses are never negative, so no pixel can leave the
  // first quadrant.
  for (unsigned y = 0; y < 3; ++y) {
    for (unsigned x = 0; x < 3; ++x) {
      EXPECT_GE(At(m, x, y), 0.0);
      EXPECT_LE(At(m, x, y), kPi / 2);
    }
  }
}

// Channel 1 rises steeply downwards and would give a y response of 4 * 200 = 800 if it were read.
// Channel 0 rises only to the right, giving 4 * 2 = 8 and no y response.
TEST(FeatureMapTest, GradientsUseChannelZero) {
  DoubleImage image(3, 3, 2);
  for (unsigned y = 0; y < 3; ++y) {
    for (unsigned x = 0; x < 3; ++x) {
      image.SetPixel(x, y, 0, 1.0 * x);
      image.SetPixel(x, y, 1, 100.0 * y);
    }
  }
  DoubleMatrix gx, gy;
  ASSERT_EQ(image.GetFeatureMap(&gx, "gradient_x_abs"), 0);
  ASSERT_EQ(image.GetFeatureMap(&gy, "gradient_y_abs"), 0);
  EXPECT_EQ(At(gx, 1, 1), 8.0);
  EXPECT_EQ(At(gy, 1, 1), 0.0);
}

TEST(CopyChannelToMatrixTest, CopiesTheChosenChannel) {
  DoubleImage image(2, 3, 2);
  // This is the last value of the buffer, at 1*6 + 2*2 + 1 = 11, so a wrong plane offset or row
  // length would miss it.
  image.SetPixel(1, 2, 1, 7.5);
  DoubleMatrix m;
  ASSERT_EQ(CopyChannelToMatrix(image, &m, 1), 0);
  ASSERT_EQ(m.GetCols(), 2u);
  ASSERT_EQ(m.GetRows(), 3u);
  EXPECT_EQ(At(m, 1, 2), 7.5);
  EXPECT_EQ(At(m, 0, 0), 0.0);
  DoubleMatrix marked = Marked();
  // Channel 2 is the first index past the two planes, and the refusal must leave the marker in
  // place.
  EXPECT_EQ(CopyChannelToMatrix(image, &marked, 2), status::kInvalidValue);
  EXPECT_EQ(At(marked, 0, 0), -42.0);
  EXPECT_EQ(CopyChannelToMatrix(image, nullptr, 0), status::kInvalidInput);
}

}  // namespace
}  // namespace tavri
