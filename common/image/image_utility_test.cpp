/*
 * Checks the image algorithms against small inputs whose results can be worked out by hand, plus
 * random point sets for the similarity fit. Grey pictures are built from rows of numbers, passed
 * through flood fill or binarisation, and read back pixel by pixel. Binarisation runs in two steps
 * on one object: window statistics first, then any number of thresholdings with different k. The
 * similarity tests pass the fitted matrix on to the forward and inverse mappings, so a wrong
 * element shows up in both. Refusal tests fix the exact codes and messages and what happens to the
 * outputs.
 */
#include "common/image/image_utility.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/image_base_cimg.h"

namespace tavri {
namespace {

using Image = ImageBaseCImg<unsigned char>;

// A one-channel image from rows of values.
Image GreyImage(const std::vector<std::vector<int>>& rows) {
  // The first row sets the width, so rows must not be empty and no later row may be longer than
  // the first.
  Image image(unsigned(rows[0].size()), unsigned(rows.size()), 1);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      image.SetPixel(unsigned(x), unsigned(y), 0, (unsigned char)rows[y][x]);
  return image;
}

// Return code and the three parallel outputs of one flood fill; index i in each list belongs to
// the same region.
struct Regions {
  int rtn = 0;
  std::vector<Rect> rects;
  std::vector<int> values;
  std::vector<std::vector<Point2Di>> pixels;
};

// Leaves eightConnected at its default, so pixels that touch only at a corner stay in separate
// regions.
Regions Fill(const Image& image, int minSize) {
  Regions r;
  r.rtn = FloodFill::GetImageFloodFill(image, minSize, -1, &r.rects, &r.values, &r.pixels);
  return r;
}

TEST(FloodFillTest, RegionsInSeedOrderWithBoxesValuesAndVisitingOrder) {
  // The ring of eight zeros is seeded at (0, 0) and the 9 at (1, 1), hence the value order 0, 9.
  // The ring's box still covers the whole image, because a box ignores holes.
  const Image image = GreyImage({{0, 0, 0}, {0, 9, 0}, {0, 0, 0}});
  const Regions r = Fill(image, 1);
  ASSERT_EQ(r.rtn, 0);
  ASSERT_EQ(r.values, (std::vector<int>{0, 9}));
  EXPECT_EQ(r.rects[0], Rect(0, 0, 3, 3));
  EXPECT_EQ(r.rects[1], Rect(1, 1, 1, 1));
  // Breadth first from the seed, neighbours left, right, up, down.
  const std::vector<Point2Di> order = {{0, 0}, {1, 0}, {0, 1}, {2, 0},
                                       {0, 2}, {2, 1}, {1, 2}, {2, 2}};
  EXPECT_EQ(r.pixels[0], order);
  EXPECT_EQ(r.pixels[1], (std::vector<Point2Di>{{1, 1}}));

  // The single 9 falls below the minimum of 2 and drops out of all the lists together, so the
  // remaining ring keeps index 0.
  const Regions atLeastTwo = Fill(image, 2);
  EXPECT_EQ(atLeastTwo.values, (std::vector<int>{0}));
  EXPECT_EQ(atLeastTwo.pixels.size(), 1u);
  // A negative minimum compares as a huge unsigned number.
  const Regions negative = Fill(image, -1);
  EXPECT_EQ(negative.rtn, 0);
  EXPECT_TRUE(negative.rects.empty());
}

TEST(FloodFillTest, OnlyEdgeNeighboursConnect) {
  // Equal values meet only diagonally here, so each of the four pixels is its own region, listed
  // in row-major order.
  const Regions checker = Fill(GreyImage({{0, 255}, {255, 0}}), 1);
  ASSERT_EQ(checker.values, (std::vector<int>{0, 255, 255, 0}));
  EXPECT_EQ(checker.rects[3], Rect(1, 1, 1, 1));

  // A U-shaped region reached only around its bend.
  const Regions u = Fill(GreyImage({{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}}), 1);
  // The right arm must not start a third region: by the time the scan gets to (3, 0), the fill
  // from (0, 0) has already come round through the bottom row. That gives 2 + 2 + 4 = 8 pixels,
  // and the zeros inside form the 2 x 2 box at (1, 0).
  ASSERT_EQ(u.values, (std::vector<int>{1, 0}));
  EXPECT_EQ(u.rects[0], Rect(0, 0, 4, 3));
  EXPECT_EQ(u.pixels[0].size(), 8u);
  EXPECT_EQ(u.rects[1], Rect(1, 0, 2, 2));
}

TEST(FloodFillTest, ColourImageIsRefusedWithOutputsEmptied) {
  // The lists start with two entries each, so the emptiness checks below prove that a refused call
  // still clears them.
  std::vector<Rect> rects(2);
  std::vector<int> values(2);
  std::vector<std::vector<Point2Di>> pixels(2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(FloodFill::GetImageFloodFill(Image(4, 4, 3), 1, -1, &rects, &values, &pixels), -103);
  // The whole text is compared, and this message ends without a line break, unlike the
  // binarisation messages tested further down.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "FloodFill::GetImageFloodFill image channel is not equal to 1");
  EXPECT_TRUE(rects.empty());
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(pixels.empty());
}

TEST(ImageBinarizationTest, BorderBandOfHalfTheWindowStaysBlack) {
  Image flat(100, 50, 1);
  for (unsigned y = 0; y < 50; ++y)
    for (unsigned x = 0; x < 100; ++x) flat.SetPixel(x, y, 0, 200);
  // The object keeps only a pointer to its source, so the image is a named variable that lives
  // until the last call.
  ImageBinarization binarization(flat);
  // With window 15 the half width is 15 / 2 = 7. The last full window starts at column 100 - 15 =
  // 85 and belongs to pixel 85 + 7 = 92; in rows it is 50 - 15 + 7 = 42.
  ASSERT_EQ(binarization.Binarization(15), 0);
  Image out;
  ASSERT_EQ(binarization.target(&out, 0.2), 0);
  ASSERT_EQ(out.GetWidth(), 100u);
  ASSERT_EQ(out.GetHeight(), 50u);
  ASSERT_EQ(out.GetChannels(), 1u);
  // 200 > 200 * (1 - 0.2) inside; the band x < 7, x >= 93, y < 7, y >= 43 is 0.
  for (unsigned y = 0; y < 50; ++y) {
    for (unsigned x = 0; x < 100; ++x) {
      const bool inside = x >= 7 && x < 93 && y >= 7 && y < 43;
      ASSERT_EQ(out.GetPixel(x, y, 0), inside ? 255 : 0) << x << " " << y;
    }
  }
}

// Window 3 around the centre of a 5 x 5 image holding 10, 20, .. 90: mean 50,
// deviation sqrt(28500/9 - 2500) = 25.82. The threshold 50 * (1 - k + k*s/128)
// is 50 for k = 0 (50 is not above it), 30.04 for k = 0.5 and 10.09 for k = 1.
TEST(ImageBinarizationTest, SauvolaThresholdOnAHandComputedWindow) {
  const Image image = GreyImage({{0, 0, 0, 0, 0},
                                 {0, 10, 20, 30, 0},
                                 {0, 40, 50, 60, 0},
                                 {0, 70, 80, 90, 0},
                                 {0, 0, 0, 0, 0}});
  ImageBinarization binarization(image);
  ASSERT_EQ(binarization.Binarization(3), 0);
  const struct {
    double k;
    int centre;
  } cases[] = {{0.0, 0}, {0.5, 255}, {1.0, 255}, {-0.5, 0}};
  // One set of statistics serves every k. For k = -0.5 the threshold rises to 50 * (1.5 - 0.5 *
  // 25.82 / 128) = 69.96, so the centre value 50 stays black.
  for (const auto& c : cases) {
    Image out;
    ASSERT_EQ(binarization.target(&out, c.k), 0);
    EXPECT_EQ(out.GetPixel(2, 2, 0), c.centre) << c.k;
    // Half of window 3 is 1, so the band without statistics is just the outermost row or column on
    // each side.
    for (unsigned i = 0; i < 5; ++i) {
      EXPECT_EQ(out.GetPixel(0, i, 0), 0);
      EXPECT_EQ(out.GetPixel(4, i, 0), 0);
      EXPECT_EQ(out.GetPixel(i, 0, 0), 0);
      EXPECT_EQ(out.GetPixel(i, 4, 0), 0);
    }
  }
  // The top-left interior pixel 10: window sum 120, mean 13.33, deviation
  // 18.26; the threshold is 13.33 for k = 0 and 7.62 for k = 0.5.
  Image out;
  ASSERT_EQ(binarization.target(&out, 0.0), 0);
  EXPECT_EQ(out.GetPixel(1, 1, 0), 0);
  ASSERT_EQ(binarization.target(&out, 0.5), 0);
  EXPECT_EQ(out.GetPixel(1, 1, 0), 255);
}

TEST(ImageBinarizationTest, IntegralImagesAndWindowSums) {
  const Image image = GreyImage({{1, 2}, {3, 4}});
  ImageBinarization binarization(image);
  // The integral images are built from mGray, which is still empty after construction, so
  // Binarization has to come first.
  ASSERT_EQ(binarization.Binarization(1), 0);
  DoubleMatrix sum, squares;
  ASSERT_EQ(binarization.BuildIntegralImages(&sum, &squares), 0);
  ASSERT_EQ(sum.GetCols(), 3u);
  ASSERT_EQ(sum.GetRows(), 3u);
  // Row and column 0 are zeros, so windows touching the top or left edge need no special case. The
  // last element is the total: 1 + 2 + 3 + 4 = 10, and 1 + 4 + 9 + 16 = 30 for the squares.
  EXPECT_EQ(std::vector<double>(sum.GetData(), sum.GetData() + 9),
            (std::vector<double>{0, 0, 0, 0, 1, 3, 0, 4, 10}));
  EXPECT_EQ(std::vector<double>(squares.GetData(), squares.GetData() + 9),
            (std::vector<double>{0, 0, 0, 0, 1, 5, 0, 10, 30}));
  EXPECT_EQ(binarization.GetWindowSum(sum, Rect(0, 0, 2, 2)), 10.0);
  // Right column, 2 + 4. From the corners of the table this is 10 - 4 - 0 + 0 = 6.
  EXPECT_EQ(binarization.GetWindowSum(sum, Rect(1, 0, 1, 2)), 6.0);
  // Bottom row of squares, 9 + 16, or 30 - 5 from the table.
  EXPECT_EQ(binarization.GetWindowSum(squares, Rect(0, 1, 2, 1)), 25.0);
  EXPECT_EQ(binarization.GetWindowSum(sum, Rect(1, 1, 2, 1)), 0.0);  // leaves the image
  EXPECT_EQ(binarization.GetWindowSum(sum, Rect(-1, 0, 1, 1)), 0.0);
}

TEST(ImageBinarizationTest, Refusals) {
  const Image colour(8, 8, 3);
  ImageBinarization onColour(colour);
  testing::internal::CaptureStdout();
  EXPECT_EQ(onColour.Binarization(3), -10001);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ImageBinarization::Binarization source image not single channel\n");

  const Image grey(8, 8, 1);
  ImageBinarization binarization(grey);
  Image out;
  EXPECT_EQ(binarization.target(&out, 0.2), -10007);  // no statistics yet
  EXPECT_EQ(binarization.Binarization(0), -10031);
  EXPECT_EQ(binarization.Binarization(-4), -10031);
  // Valid statistics are in place before the null output is tried, so the missing image is the
  // only reason left to refuse.
  ASSERT_EQ(binarization.Binarization(3), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(binarization.target(nullptr, 0.2), -10001);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ImageBinarization::target image set size error\n");
}

TEST(ImageCorrectorTest, QuarterTurnAndScaleTwoFromTwoPoints) {
  const ImageCorrector corrector;
  DoubleMatrix m;
  // Two point pairs give four equations for the four unknowns a, b, tx and ty, so the fit is
  // exact: (1, 0) goes to (0 * 1 + 10, 2 * 1 + 10) = (10, 12).
  ASSERT_EQ(corrector.GetSimilarityTransform({{0, 0}, {1, 0}}, {{10, 10}, {10, 12}}, &m), 0);
  ASSERT_EQ(m.GetCols(), 3u);
  ASSERT_EQ(m.GetRows(), 2u);
  // The elements lie row by row: indexes 0 to 2 are the first row, 3 to 5 the second.
  const double* v = m.GetData();
  EXPECT_DOUBLE_EQ(v[0], 0.0);   // a
  EXPECT_DOUBLE_EQ(v[3], 2.0);   // b
  EXPECT_DOUBLE_EQ(v[1], -2.0);  // -b
  EXPECT_DOUBLE_EQ(v[4], 0.0);   // a
  EXPECT_DOUBLE_EQ(v[2], 10.0);
  EXPECT_DOUBLE_EQ(v[5], 10.0);
  Point2Df p;
  // Removing the shift leaves (0, 2); with a = 0, b = 2 and a*a + b*b = 4 this gives x = 2 * 2 / 4
  // = 1 and y = 0.
  ASSERT_EQ(corrector.InverseTransformPoint({10, 12}, m, &p), 0);
  EXPECT_DOUBLE_EQ(p.x, 1.0);
  EXPECT_DOUBLE_EQ(p.y, 0.0);
  ASSERT_EQ(corrector.TransformPoint({1, 0}, m, &p), 0);
  EXPECT_DOUBLE_EQ(p.x, 10.0);
  EXPECT_DOUBLE_EQ(p.y, 12.0);
}

TEST(ImageCorrectorTest, SourceWithoutSpreadMapsToTheDestinationCentroid) {
  const ImageCorrector corrector;
  DoubleMatrix m;
  ASSERT_EQ(corrector.GetSimilarityTransform({{5, 5}, {5, 5}, {5, 5}},
                                             {{0, 0}, {3, 0}, {0, 6}}, &m),
            0);
  Point2Df p;
  // With a = b = 0 the input point no longer matters, and the result is the centroid ((0 + 3 + 0)
  // / 3, (0 + 0 + 6) / 3) = (1, 2).
  ASSERT_EQ(corrector.TransformPoint({123, -7}, m, &p), 0);
  EXPECT_DOUBLE_EQ(p.x, 1.0);
  EXPECT_DOUBLE_EQ(p.y, 2.0);
  // No inverse: every point maps back to (0, 0).
  std::vector<Point2Df> back;
  // A similarity that cannot be inverted is not an error: the call returns 0 and still writes one
  // point per input.
  ASSERT_EQ(corrector.InverseTransformPoints({{1, 2}, {4, 4}}, m, &back), 0);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].x, 0.0);
  EXPECT_EQ(back[1].y, 0.0);
}

TEST(ImageCorrectorTest, FitThenInverseOnRandomPointSets) {
  // A fixed seed repeats the same number sequence on each run, so a failing trial can be
  // reproduced.
  std::mt19937 engine(20261221);
  std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
  // A scale of at least 0.2 keeps a*a + b*b at 0.04 or more, far above the 1e-12 limit below which
  // the inverse gives (0, 0).
  std::uniform_real_distribution<double> scale(0.2, 5.0);
  std::uniform_real_distribution<double> angle(-kPi, kPi);
  const ImageCorrector corrector;
  for (int trial = 0; trial < 50; ++trial) {
    const double s = scale(engine);
    const double t = angle(engine);
    const double a = s * std::cos(t), b = s * std::sin(t);
    const double tx = coordinate(engine), ty = coordinate(engine);
    // Over the 50 trials the sets hold 3 to 22 points.
    std::vector<Point2Df> src(3 + trial % 20), dst;
    for (Point2Df& p : src) {
      p = {coordinate(engine), coordinate(engine)};
      // The targets are exact images of the sources without noise, so the least-squares fit must
      // recover the chosen a, b, tx and ty up to rounding.
      dst.push_back({a * p.x - b * p.y + tx, b * p.x + a * p.y + ty});
    }
    DoubleMatrix m;
    ASSERT_EQ(corrector.GetSimilarityTransform(src, dst, &m), 0);
    EXPECT_NEAR(m.GetData()[0], a, 1e-9);
    EXPECT_NEAR(m.GetData()[3], b, 1e-9);
    // The shift gets a looser bound than a and b, since rounding errors in those are multiplied by
    // coordinates of up to 500.
    EXPECT_NEAR(m.GetData()[2], tx, 1e-7);
    EXPECT_NEAR(m.GetData()[5], ty, 1e-7);
    std::vector<Point2Df> mapped, back;
    ASSERT_EQ(corrector.TransformPoints(src, m, &mapped), 0);
    ASSERT_EQ(corrector.InverseTransformPoints(mapped, m, &back), 0);
    ASSERT_EQ(back.size(), src.size());
    for (size_t i = 0; i < src.size(); ++i) {
      EXPECT_NEAR(mapped[i].x, dst[i].x, 1e-7);
      EXPECT_NEAR(mapped[i].y, dst[i].y, 1e-7);
      EXPECT_NEAR(back[i].x, src[i].x, 1e-7);
      EXPECT_NEAR(back[i].y, src[i].y, 1e-7);
    }
  }
}

TEST(ImageCorrectorTest, RefusalsLeaveTheOutputsAlone) {
  const ImageCorrector corrector;
  DoubleMatrix m;
  // The matrix has the valid shape of 3 columns and 2 rows and is filled with 7, so a write by any
  // refused call would show.
  ASSERT_EQ(m.CreateAndFill(3, 2, 7.0), 0);
  EXPECT_EQ(corrector.GetSimilarityTransform({{0, 0}}, {{1, 1}, {2, 2}}, &m), -10023);
  EXPECT_EQ(corrector.GetSimilarityTransform({}, {}, &m), -10000);
  EXPECT_EQ(corrector.GetPerspectiveTransform({{0, 0}}, {{1, 1}}, &m), -10001);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.GetData()[i], 7.0);

  Image dst(2, 2, 1);
  // The marker pixel and the 2 x 2 size reveal whether the refused warp touched or resized its
  // destination to 1000 x 600.
  dst.SetPixel(1, 1, 0, 33);
  EXPECT_EQ(corrector.WarpPerspective(Image(4, 4, 1), &dst, m, 1000, 600), -10001);
  EXPECT_EQ(dst.GetWidth(), 2u);
  EXPECT_EQ(dst.GetPixel(1, 1, 0), 33);

  DoubleMatrix wrong;
  ASSERT_EQ(wrong.CreateAndFill(2, 2, 1.0), 0);
  Point2Df p;
  EXPECT_EQ(corrector.TransformPoint({1, 1}, wrong, &p), -10031);
  EXPECT_EQ(corrector.InverseTransformPoint({1, 1}, DoubleMatrix(), &p), -10031);
}

TEST(RgbToHsvTest, HueSaturationValue) {
  // For (100, 50, 0) the spread is 100 and red is largest, so the hue is 60 * (50 - 0) / 100 = 30.
  // Grey has no spread, which gives saturation 0, but its value is still 128 / 255.
  const struct {
    RgbColor in;
    float h, s, v;
  } cases[] = {
      {{255, 0, 0}, 0.0f, 1.0f, 1.0f},
      {{0, 0, 255}, 240.0f, 1.0f, 1.0f},
      {{255, 0, 128}, 329.882355f, 1.0f, 1.0f},  // 60 * (-128/255) + 360
      {{0, 0, 0}, 0.0f, 0.0f, 0.0f},
      {{0, 255, 0}, 120.0f, 1.0f, 1.0f},
      {{255, 255, 0}, 60.0f, 1.0f, 1.0f},  // red is tested first
      {{128, 128, 128}, 0.0f, 0.0f, 128.0f / 255.0f},
      {{100, 50, 0}, 30.0f, 1.0f, 100.0f / 255.0f},
  };
  for (const auto& c : cases) {
    // The start value -1 lies outside the range of each field, so one that is not written fails
    // the comparison.
    HsvColor out{-1, -1, -1};
    ASSERT_EQ(RgbToHsv(c.in, &out), 0);
    EXPECT_FLOAT_EQ(out.h, c.h) << c.in.r << " " << c.in.g << " " << c.in.b;
    EXPECT_FLOAT_EQ(out.s, c.s) << c.in.r << " " << c.in.g << " " << c.in.b;
    EXPECT_FLOAT_EQ(out.v, c.v) << c.in.r << " " << c.in.g << " " << c.in.b;
  }
  EXPECT_EQ(RgbToHsv({1, 2, 3}, nullptr), -10031);
}

TEST(DrawCircleTest, FilledAtTheTruncatedCentre) {
  Image image(11, 11, 3);
  ASSERT_EQ(DrawCircle(&image, {5.9, 5.2}, CImgColor(255, 0, 0), 2), 0);
  // All three channels are compared, which shows full opacity as well as position.
  auto red = [&](unsigned x, unsigned y) {
    return image.GetPixel(x, y, 0) == 255 && image.GetPixel(x, y, 1) == 0 &&
           image.GetPixel(x, y, 2) == 0;
  };
  EXPECT_TRUE(red(5, 5));
  EXPECT_TRUE(red(3, 5));  // two left of column 5, three of 5.9
  EXPECT_TRUE(red(7, 5));
  EXPECT_TRUE(red(5, 3));
  // Column 8 would be reached if the centre were rounded to 6 instead of cut to 5.
  EXPECT_FALSE(red(8, 5));
  EXPECT_FALSE(red(5, 2));
  EXPECT_EQ(image.GetPixel(0, 0, 0), 0);

  Image small(5, 5, 3);
  ASSERT_EQ(DrawCircle(&small, {2, 2}, CImgColor(0, 0, 255), 0), 0);  // radius 1
  // One pixel above the centre is painted and two above is not, which pins the replacement radius
  // to 1.
  EXPECT_EQ(small.GetPixel(2, 1, 2), 255);
  EXPECT_EQ(small.GetPixel(2, 0, 2), 0);
  EXPECT_EQ(DrawCircle(nullptr, {2, 2}, CImgColor(0, 0, 255), 1), -10031);
}

}  // namespace
}  // namespace tavri
