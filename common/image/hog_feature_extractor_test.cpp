/*
 * Checks the HOG extractor against several sources of truth: hand-worked numbers, a slow reference
 * written from the feature definition, and the extractor itself run on cropped images. The helpers
 * build deterministic textures, so a failing case can be repeated from its seed. ReferenceGrid
 * recomputes one grid and GridValues flattens the extractor's matrix, so the two can be compared
 * as vectors. Most of these comparisons are exact, not within a tolerance, so a change to the
 * order of floating-point additions can fail them even if the mathematics is the same. Other tests
 * pin status codes, grid sizes, window lookup and what stays behind after a failed call.
 */
#include "common/image/hog_feature_extractor.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include <gtest/gtest.h>

#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

using Image = ImageBaseCImg<unsigned char>;
using Hog = HogFeatureExtractor<double>;

// Uses EXPECT rather than ASSERT because ASSERT macros return void and cannot appear in a function
// that returns a value. The size_t cast makes the element count multiply in the wider type.
Image Filled(unsigned w, unsigned h, unsigned channels, unsigned char value) {
  Image image;
  EXPECT_EQ(image.Create(w, h, channels), 0);
  std::fill(image.GetData(), image.GetData() + size_t(w) * h * channels, value);
  return image;
}

// A deterministic texture with gradients of every direction and size.
Image Textured(unsigned w, unsigned h, unsigned channels, unsigned seed = 1) {
  Image image = Filled(w, h, channels, 0);
  // The generator relies on unsigned wrap-around modulo 2^32, so a given seed yields the same
  // texture on each platform.
  uint32_t state = seed;
  unsigned char* p = image.GetData();
  for (size_t i = 0; i < size_t(w) * h * channels; ++i) {
    state = state * 1664525u + 1013904223u;
    // The buffer is planar, so i / w runs on through the rows of later channels; the modulo by h
    // brings y back to 0 at the start of each plane.
    const size_t x = i % w, y = (i / w) % h;
    // The noise term state >> 27 is the top five bits, 0 to 31. The last factor is 1 plus the
    // channel index, which gives channels different gradients: a sum of 100 stays 100 in channel 0
    // and becomes 300 % 256 = 44 in channel 2.
    p[i] = static_cast<unsigned char>((x * 7 + y * 3 + (state >> 27)) * (1 + i / (size_t(w) * h)) % 256);
  }
  return image;
}

// Independent reading of the cell feature definition: explicit (a, b) cells
// mapped to histogram rows with stride cx, sums in the documented order.
std::vector<double> ReferenceGrid(const Image& img, int s, bool reduced, bool cellNormalised, int* outX, int* outY) {
  // Sizes are held as int so that cx - 2 can go negative and be clamped to 0; in unsigned
  // arithmetic one cell would give a huge count.
  const int W = img.GetWidth(), H = img.GetHeight(), C = img.GetChannels();
  const int cx = W / s, cy = H / s;
  *outX = std::max(cx - 2, 0);
  *outY = std::max(cy - 2, 0);
  // Cells run from -1 to cx and from -1 to cy because votes spill half a cell over the border. The
  // largest row used, row(cx, cy), is cx * cy + 2 * cx + 1, which stays inside this allocation.
  // The 18 columns are signed directions.
  std::vector<std::vector<double>> hist((cx + 2) * (cy + 2), std::vector<double>(18, 0.0));
  // With stride cx instead of cx + 2, border cells share rows with real ones: row(cx, b) equals
  // row(0, b + 1), and row(-1, b) equals row(cx - 1, b - 1). For cx = 5, row(5, 0) and row(0, 1)
  // are both 11. Widening the stride would change the expected features.
  auto row = [&](int a, int b) { return (a + 1) + (b + 1) * cx; };
  auto px = [&](int x, int y, int c) { return int(img.GetPixel(x, y, c)); };
  // Central differences need a neighbour on both sides, so the outermost pixels do not vote.
  // Pixels beyond the last whole cell are left out as well: with W = 37 and s = 5, x ends at 33.
  for (int x = 1; x <= s * cx - 2; ++x) {
    for (int y = 1; y <= s * cy - 2; ++y) {
      const int xc = std::min(x, W - 2), yc = std::min(y, H - 2);
      int dx = px(xc + 1, yc, 0) - px(xc - 1, yc, 0), dy = px(xc, yc + 1, 0) - px(xc, yc - 1, 0);
      for (int c = 1; c < C; ++c) {
        const int ddx = px(xc + 1, yc, c) - px(xc - 1, yc, c), ddy = px(xc, yc + 1, c) - px(xc, yc - 1, c);
        // Squared lengths are compared as integers, so no rounding can decide the winner. The
        // strict comparison keeps the earlier channel on a tie.
        if (ddx * ddx + ddy * ddy > dx * dx + dy * dy) dx = ddx, dy = ddy;
      }
      // Bin and magnitude come from the library, so the reference is independent for voting and
      // normalisation but not for these two; the HogTables test pins them separately.
      const int o = HogOrientationBin(dx, dy);
      const double m = HogMagnitude(dx, dy);
      // This is (x + 0.5) / s - 0.5, the pixel centre measured in cells from the centre of cell 0.
      // For s = 8 and x = 1 it gives -5 / 16 = -0.3125.
      const double xp = double(2 * x + 1 - s) / (2 * s), yp = double(2 * y + 1 - s) / (2 * s);
      // Floor is needed because positions near the border are negative. -0.3125 must give cell -1
      // with vx = 0.6875; a plain cast would give cell 0 and a negative weight.
      const int ixp = int(std::floor(xp)), iyp = int(std::floor(yp));
      const double vx = xp - ixp, vy = yp - iyp;
      // The four weights sum to 1, so a pixel's magnitude is shared among its four nearest cells.
      // The order of these additions matters to the exact comparisons in the tests.
      hist[row(ixp, iyp)][o] += (1 - vx) * (1 - vy) * m;
      hist[row(ixp + 1, iyp)][o] += vx * (1 - vy) * m;
      hist[row(ixp, iyp + 1)][o] += (1 - vx) * vy * m;
      hist[row(ixp + 1, iyp + 1)][o] += vx * vy * m;
    }
  }
  // Energy is taken over nine undirected bins: k and k + 9 are opposite directions and are added
  // before squaring.
  auto E = [&](int a, int b) {
    double e = 0;
    for (int k = 0; k < 9; ++k) e += (hist[row(a, b)][k] + hist[row(a, b)][k + 9]) * (hist[row(a, b)][k] + hist[row(a, b)][k + 9]);
    return e;
  };
  // Either the cell alone or the 2 x 2 block with (a, b) at its top left sets the scale. The 1e-6
  // keeps the divisor above zero where the image is flat.
  auto N = [&](int a, int b) {
    return cellNormalised ? 1.0 / std::sqrt(E(a, b) + 1e-6)
                          : 1.0 / std::sqrt(E(a, b) + E(a + 1, b) + E(a, b + 1) + E(a + 1, b + 1) + 1e-6);
  };
  std::vector<double> out;
  for (int Y = 0; Y < *outY; ++Y) {
    for (int X = 0; X < *outX; ++X) {
      // Output cell (X, Y) is histogram cell (X + 1, Y + 1): the outer ring of cells serves just
      // as neighbours for normalisation, which is why an output grid is two cells smaller each
      // way.
      const std::vector<double>& h = hist[row(X + 1, Y + 1)];
      // In block mode these are the four blocks that contain the cell. In cell mode they are the
      // energies of the cell itself and its upper, left and upper-left neighbours.
      const double n[4] = {N(X + 1, Y + 1), N(X + 1, Y), N(X, Y + 1), N(X, Y)};
      double t[4] = {0, 0, 0, 0};
      for (int k = 0; k < 18; ++k) {
        double sum = 0;
        for (int i = 0; i < 4; ++i) {
          // Truncation happens for each normaliser before summing, and t gathers the truncated
          // values by normaliser for the last four features.
          const double v = std::min(h[k] * n[i], 0.2);
          sum += v;
          t[i] += v;
        }
        out.push_back(0.5 * sum);
      }
      // The full form has 18 + 9 + 4 = 31 values per cell; the reduced form leaves out the nine
      // undirected ones and has 22.
      if (!reduced) {
        for (int k = 0; k < 9; ++k) {
          double sum = 0;
          // Opposite bins are added first and truncated afterwards. Two bins that each normalise
          // to 0.15 give 0.2 here, not 0.3, so this part cannot be derived from the 18 values
          // already written.
          for (int i = 0; i < 4; ++i) sum += std::min((h[k] + h[k + 9]) * n[i], 0.2);
          out.push_back(0.5 * sum);
        }
      }
      for (int i = 0; i < 4; ++i) out.push_back(0.2357 * t[i]);
    }
  }
  return out;
}

std::vector<double> GridValues(const Hog& hog, int i, int j) {
  const DoubleMatrix& m = hog.GetGrid(i, j);
  return std::vector<double>(m.GetData(), m.GetData() + m.GetSize());
}

TEST(HogTables, OrientationAndMagnitude) {
  // Bins k and k + 9 point in opposite directions, as (10, 0) in bin 0 and (-10, 0) in bin 9 show.
  // Bins are 20 degrees apart, so (0, 10) lies midway between bins 4 and 5, and the lower one is
  // expected. A zero gradient goes to bin 0.
  const std::tuple<int, int, int> bins[] = {
      {10, 0, 0}, {-10, 0, 9}, {0, 10, 4}, {0, -10, 13}, {0, 0, 0},
      {10, 10, 2},   // 0.766 + 0.6428 beats 0.5 + 0.866 (1.4088 vs 1.366)
      {-10, 10, 7},  // mirrored: (-0.766, 0.6428)
      {255, 255, 2}, {-255, -255, 11}, {255, -255, 16}, {1, 0, 0}, {0, 1, 4}, {-1, 0, 9},
  };
  for (const auto& [dx, dy, bin] : bins) EXPECT_EQ(HogOrientationBin(dx, dy), bin) << dx << "," << dy;
  EXPECT_EQ(HogMagnitude(3, 4), 5.0);
  EXPECT_EQ(HogMagnitude(-255, 255), std::sqrt(2.0 * 255 * 255));
  EXPECT_EQ(HogMagnitude(0, 0), 0.0);
}

TEST(HogFeatureExtractor, StartsEmpty) {
  Hog hog;
  EXPECT_EQ(hog.GetBinSize(), -1);
  EXPECT_EQ(hog.GetFeatureLength(), 0);
  // Outputs start with a non-empty vector and a non-zero score, so the checks show that they are
  // reset even when the call returns an error.
  std::vector<double> v = {1.0};
  EXPECT_EQ(hog.GetFeatureVector(&v), 0);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(hog.GetWindowFeature(Rect(0, 0, 16, 16), &v, false), status::kHogEmptyGrid);
  double score = 1.0;
  EXPECT_EQ(hog.GetWindowScore(Rect(0, 0, 16, 16), {1.0}, &score, false), status::kHogEmptyGrid);
  EXPECT_EQ(score, 0.0);
}

TEST(HogFeatureExtractor, StatusCodes) {
  struct Case {
    unsigned w, h, channels;
    int binSize, part;
    int code;
  };
  // A grid matrix has one row per output cell, so an image with two cells along either axis, such
  // as 40 x 16 with 8-pixel cells, reports zero rows. An image narrower or shorter than one cell
  // is caught earlier, with a code for the axis. A zero or negative bin size or part shares the
  // code for a part that does not divide.
  const Case cases[] = {
      {40, 40, 1, 8, 3, status::kHogBinSizeNotDivisible}, {40, 40, 1, 0, 1, status::kHogBinSizeNotDivisible},
      {40, 40, 1, 8, 0, status::kHogBinSizeNotDivisible}, {40, 40, 1, -8, 4, status::kHogBinSizeNotDivisible},
      {4, 16, 1, 8, 8, status::kMatrixZeroColumns},     {16, 4, 1, 8, 8, status::kMatrixZeroRows},
      {16, 16, 1, 8, 8, status::kMatrixZeroRows},       {40, 16, 1, 8, 8, status::kMatrixZeroRows},
      {40, 40, 2, 8, 8, status::kWrongChannelCount},    {40, 40, 4, 8, 4, status::kWrongChannelCount},
      {24, 24, 1, 8, 8, 0},                             {40, 24, 3, 8, 8, 0},
      // Grid (1, 0) of a 27-pixel-wide image is 23 wide: two cells, no output cell.
      {27, 40, 1, 8, 4, status::kMatrixZeroRows},
      {7, 40, 1, 8, 4, status::kMatrixZeroColumns},
      // Grid (0, 0) fails on its size before 2^60 or 2^22 grids are sized.
      {64, 64, 1, 1 << 30, 1, status::kMatrixZeroColumns},
      {5000, 2, 1, 2048, 1, status::kMatrixZeroRows},
  };
  for (const Case& c : cases) {
    Hog hog;
    testing::internal::CaptureStdout();
    EXPECT_EQ(hog.Compute(Textured(c.w, c.h, c.channels), c.binSize, c.part, false, false), c.code)
        << c.w << "x" << c.h << "x" << c.channels << " " << c.binSize << "/" << c.part;
    const std::string printed = testing::internal::GetCapturedStdout();
    // The message is expected just for 8 / 3. Zero and negative arguments return the same code but
    // print nothing.
    EXPECT_EQ(printed, c.binSize == 8 && c.part == 3 ? "binSize is not divisible by binPartNum\n" : "");
  }
}

TEST(HogFeatureExtractor, TooSmallImageLeavesNoWindow) {
  Hog hog;
  EXPECT_EQ(hog.Compute(Textured(16, 16, 1), 8, 8, false, false), status::kMatrixZeroRows);
  std::vector<double> v;
  // The failure came at grid (0, 0), so there is no grid to read and the lookup reports that
  // instead of returning an empty result.
  EXPECT_EQ(hog.GetWindowFeature(Rect(0, 0, 16, 16), &v, false), status::kHogEmptyGrid);
  EXPECT_EQ(hog.Compute(Textured(40, 40, 1), 8, 3, false, false), status::kHogBinSizeNotDivisible);
  EXPECT_EQ(hog.GetWindowFeature(Rect(0, 0, 16, 16), &v, false), status::kHogEmptyGrid);
}

TEST(HogFeatureExtractor, FailedComputeServesNoStaleLength) {
  Hog hog;
  ASSERT_EQ(hog.Compute(Textured(64, 64, 1), 8, 8, false, false), 0);
  EXPECT_EQ(hog.GetFeatureLength(), 31);
  // Grid (0, 0) gets 22 columns, grid (1, 0) fails: the 31 of the earlier
  // success must not be used to read grid (0, 0).
  EXPECT_EQ(hog.Compute(Textured(27, 40, 1), 8, 4, true, false), status::kMatrixZeroRows);
  EXPECT_EQ(hog.GetFeatureLength(), 0);
  std::vector<double> feature = {1.0};
  // Unlike a failure at grid (0, 0), this one leaves a first grid behind, so the lookup succeeds;
  // with a feature length of 0 it delivers nothing.
  EXPECT_EQ(hog.GetWindowFeature(Rect(8, 8, 8, 24), &feature, true), 0);
  EXPECT_TRUE(feature.empty());
  double score = 1.0;
  EXPECT_EQ(hog.GetWindowScore(Rect(8, 8, 8, 24), std::vector<double>(100, 1.0), &score, false), 0);
  EXPECT_EQ(score, 0.0);
}

TEST(HogFeatureExtractor, GridSizes) {
  Hog hog;
  // 40 / 8 = 5 and 24 / 8 = 3 cells, less the border ring, leave 3 x 1 output cells, hence three
  // matrix rows.
  ASSERT_EQ(hog.Compute(Textured(40, 24, 1), 8, 8, false, false), 0);
  EXPECT_EQ(hog.GetGridCount(), 1);
  EXPECT_EQ(hog.GetCellsX(0, 0), 3);
  EXPECT_EQ(hog.GetCellsY(0, 0), 1);
  EXPECT_EQ(hog.GetGrid(0, 0).GetRows(), 3u);
  EXPECT_EQ(hog.GetGrid(0, 0).GetCols(), 31u);
  EXPECT_EQ(hog.GetFeatureLength(), 31);

  // Steps of 4 in cells of 8 give offsets 0 and 4 on each axis. The grid count is per axis, so 2
  // means four grids.
  ASSERT_EQ(hog.Compute(Textured(40, 28, 1), 8, 4, true, false), 0);
  EXPECT_EQ(hog.GetGridCount(), 2);
  EXPECT_EQ(hog.GetFeatureLength(), 22);
  EXPECT_EQ(hog.GetCellsX(1, 0), 2);  // 36 pixels: four cells
  EXPECT_EQ(hog.GetCellsY(1, 0), 1);
  EXPECT_EQ(hog.GetCellsY(0, 1), 1);  // 24 pixels: three cells
  EXPECT_EQ(hog.GetGrid(1, 1).GetRows(), 2u);
  EXPECT_EQ(hog.GetGrid(1, 1).GetCols(), 22u);
}

TEST(HogFeatureExtractor, UniformImageHasZeroFeatures) {
  for (unsigned channels : {1u, 3u}) {
    Hog hog;
    ASSERT_EQ(hog.Compute(Filled(48, 48, channels, 77), 8, 4, false, true), 0);
    std::vector<double> v;
    ASSERT_EQ(hog.GetFeatureVector(&v), 0);
    // all_of is true for an empty range, so without this check the next line could pass with no
    // features at all. Comparing with 0.0 also rejects NaN from a division by zero energy.
    ASSERT_FALSE(v.empty());
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; }));
  }
}

// A vertical step edge between columns 4 and 5 of a 9 x 9 image with 3-pixel
// cells: columns 4 and 5 carry dx = 10, bin 0. Output cell (0, 0) reads cell
// (1, 1), which gets 5/3 of the column votes times 3 rows' worth: 50; every
// normalised value is truncated at 0.2.
TEST(HogFeatureExtractor, HandComputedStepEdge) {
  Image image = Filled(9, 9, 1, 0);
  for (unsigned y = 0; y < 9; ++y)
    for (unsigned x = 5; x < 9; ++x) image.SetPixel(x, y, 0, 10);
  Hog hog;
  ASSERT_EQ(hog.Compute(image, 3, 3, false, false), 0);
  const std::vector<double> f = GridValues(hog, 0, 0);
  ASSERT_EQ(f.size(), 31u);
  for (int k = 0; k < 31; ++k) {
    // The vote of 50 is large enough to be truncated under all four normalisers, so bin 0 and its
    // undirected twin at index 18 are 0.5 * 4 * 0.2 = 0.4. Each of the last four values sees a
    // single truncated 0.2.
    const double expected = (k == 0 || k == 18) ? 0.4 : (k >= 27 ? 0.2357 * 0.2 : 0.0);
    EXPECT_NEAR(f[k], expected, 1e-15) << k;
  }
}

// Votes for the column right of the last cell (a = cx) land in the row of
// cell (0, b + 1); they raise that cell's energy and so change the block
// normalisation of output cell (0, 0).
TEST(HogFeatureExtractor, HistogramRowStrideQuirk) {
  const int s = 4;
  // The textured patch at 6 to 9 gives output cell (0, 0) features of its own; without them a
  // change of normalisation would not show.
  Image base = Filled(5 * s, 5 * s, 1, 0);  // cx = cy = 5, 3 x 3 output cells
  unsigned char* p = base.GetData();
  for (int y = 0; y < 5 * s; ++y)
    for (int x = 0; x < 5 * s; ++x)
      if (x >= 6 && x < 10 && y >= 6 && y < 10) p[y * 5 * s + x] = static_cast<unsigned char>(40 + (x * 13 + y * 7) % 50);
  // At x = 18 with s = 4 the cell position is 33 / 8 = 4.125, so one eighth of each vote goes to a
  // = 5 and wraps to the left side.
  Image edged = base;
  // A gradient only at x = 18 (the last gradient column, whose votes go to
  // a = 4 and a = 5 = cx), rows of cell b = 0.
  for (int y = 1; y <= 3; ++y) edged.GetData()[y * 5 * s + 19] = 200;
  Hog a, b;
  ASSERT_EQ(a.Compute(base, s, s, false, false), 0);
  ASSERT_EQ(b.Compute(edged, s, s, false, false), 0);
  const std::vector<double> fa = GridValues(a, 0, 0), fb = GridValues(b, 0, 0);
  int cx = 0, cy = 0;
  EXPECT_EQ(fb, ReferenceGrid(edged, s, false, false, &cx, &cy));
  // Output cell (0, 0) is far from the edge, yet its features change.
  bool changed = false;
  for (int k = 0; k < 31; ++k) changed |= fa[k] != fb[k];
  EXPECT_TRUE(changed);
}

TEST(HogFeatureExtractor, MatchesTheReferenceReading) {
  struct Case {
    unsigned w, h, channels;
    int s;
    bool reduced, cellNormalised;
  };
  // Sizes such as 37 x 29 with 5-pixel cells leave a remainder on both axes, which tests that
  // leftover pixels are ignored.
  const Case cases[] = {{40, 24, 1, 8, false, false}, {64, 48, 3, 8, false, true}, {37, 29, 1, 5, true, false},
                        {30, 30, 3, 3, true, true},   {50, 70, 1, 6, false, false}};
  for (const Case& c : cases) {
    const Image image = Textured(c.w, c.h, c.channels, c.w * 31 + c.h);
    Hog hog;
    ASSERT_EQ(hog.Compute(image, c.s, c.s, c.reduced, c.cellNormalised), 0);
    int cx = 0, cy = 0;
    // One grid is always block-normalised.
    const std::vector<double> expected = ReferenceGrid(image, c.s, c.reduced, false, &cx, &cy);
    EXPECT_EQ(hog.GetCellsX(0, 0), cx);
    EXPECT_EQ(hog.GetCellsY(0, 0), cy);
    // Exact equality of doubles: the extractor must add its votes and sums in an order that rounds
    // as the reference does.
    EXPECT_EQ(GridValues(hog, 0, 0), expected) << c.w << "x" << c.h;
  }
}

TEST(HogFeatureExtractor, ShiftedGridEqualsTheShiftedCrop) {
  const Image image = Textured(61, 45, 3, 9);
  for (bool cellNormalised : {false, true}) {
    Hog hog;
    ASSERT_EQ(hog.Compute(image, 8, 4, false, cellNormalised), 0);
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        Image crop;
        ASSERT_EQ(image.GetCrop(&crop, i * 4, j * 4, 61 - i * 4, 45 - j * 4), 0);
        int cx = 0, cy = 0;
        EXPECT_EQ(GridValues(hog, i, j), ReferenceGrid(crop, 8, false, cellNormalised, &cx, &cy));
        // A run with a single grid is always block-normalised, so it can stand in for a shifted
        // grid just when the cell flag is off.
        if (!cellNormalised) {
          Hog single;
          ASSERT_EQ(single.Compute(crop, 8, 8, false, false), 0);
          EXPECT_EQ(GridValues(hog, i, j), GridValues(single, 0, 0)) << i << "," << j;
        }
      }
    }
  }
  // One grid ignores the cell-normalised flag.
  Hog a, b;
  ASSERT_EQ(a.Compute(image, 8, 8, false, true), 0);
  ASSERT_EQ(b.Compute(image, 8, 8, false, false), 0);
  EXPECT_EQ(GridValues(a, 0, 0), GridValues(b, 0, 0));
}

// A window's features from the gradients of the whole image are those of the
// window cut out, bit for bit, for every cell size, window place and size,
// one and three channels, reduced or not; in double and in float.
TEST(HogFeatureExtractor, WindowOfTheImageGradientsEqualsTheCutOutWindow) {
  uint32_t state = 12345;
  // Returns 0 to range - 1, so range must not be 0. The low eight bits are dropped because the low
  // bits of such a generator repeat with short periods.
  auto next = [&](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  // The extractors and the gradient buffer live across all rounds while sizes and channel counts
  // change, so leftovers from a larger earlier round would show up as a mismatch.
  HogFeatureExtractor<double> windows, cut;
  HogFeatureExtractor<float> floatWindows, floatCut;
  HogGradients gradients;
  for (int round = 0; round < 120; ++round) {
    const unsigned channels = round % 4 == 3 ? 3u : 1u;
    const int c = 1 + int(next(10));
    // A window of at least three cells each way guarantees one output cell, so Compute is expected
    // to succeed.
    const int w = 3 * c + int(next(unsigned(3 * c + 20))), h = 3 * c + int(next(unsigned(3 * c + 20)));
    const int imageW = w + int(next(40)), imageH = h + int(next(40));
    // Flat parts and the image border give zero gradients too.
    Image image = Textured(unsigned(imageW), unsigned(imageH), channels, unsigned(round) + 3);
    if (round % 5 == 0) {
      for (int y = 0; y < imageH / 2; ++y)
        for (int x = 0; x < imageW; ++x) image.GetData()[size_t(y) * imageW + x] = 77;
    }
    // The + 1 lets a window touch the right and bottom edges and keeps the range above zero when
    // window and image have the same size.
    const int left = int(next(unsigned(imageW - w + 1))), top = int(next(unsigned(imageH - h + 1)));
    const bool reduced = round % 2 == 0;
    const std::string label = std::to_string(round) + ": cell " + std::to_string(c) + ", " + std::to_string(w) +
                              " x " + std::to_string(h) + " at " + std::to_string(left) + "," + std::to_string(top);
    ASSERT_EQ(ComputeHogGradients(image, &gradients), 0) << label;
    Image window;
    ASSERT_EQ(image.GetCrop(&window, left, top, unsigned(w), unsigned(h)), 0) << label;
    // The two paths can agree because pixels on a window's border do not vote: the gradients that
    // are used depend on pixels inside the window alone, whatever surrounds it.
    ASSERT_EQ(cut.Compute(window, c, c, reduced, false), 0) << label;
    ASSERT_EQ(windows.ComputeWindow(gradients, left, top, w, h, c, reduced), 0) << label;
    EXPECT_EQ(GridValues(windows, 0, 0), GridValues(cut, 0, 0)) << label;
    EXPECT_EQ(windows.GetFeatureLength(), cut.GetFeatureLength()) << label;
    EXPECT_EQ(windows.GetCellsX(0, 0), cut.GetCellsX(0, 0)) << label;
    EXPECT_EQ(windows.GetCellsY(0, 0), cut.GetCellsY(0, 0)) << label;
    ASSERT_EQ(floatCut.Compute(window, c, c, reduced, false), 0) << label;
    ASSERT_EQ(floatWindows.ComputeWindow(gradients, left, top, w, h, c, reduced), 0) << label;
    std::vector<float> a, b;
    floatWindows.GetFeatureVector(&a);
    floatCut.GetFeatureVector(&b);
    EXPECT_EQ(a, b) << label;
  }
}

// Windows computed together (in sets side by side) give each window's own
// features, for every count of windows and for overlapping ones.
TEST(HogFeatureExtractor, WindowsTogetherEqualWindowsOneByOne) {
  const Image image = Textured(90, 70, 1, 21);
  HogGradients gradients;
  ASSERT_EQ(ComputeHogGradients(image, &gradients), 0);
  HogFeatureExtractor<float> together, alone;
  uint32_t state = 99;
  auto next = [&](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return int((state >> 8) % range);
  };
  // Counts from 1 to 19 cover both full and partly filled sets, while the cell size cycles through
  // 2 to 6 and the reduced form alternates.
  for (int count = 1; count <= 19; ++count) {
    const int c = 2 + count % 5, w = 3 * c + next(8), h = 3 * c + next(8);
    std::vector<Point2Di> corners;
    // Braced initialisers are evaluated left to right, so x is drawn before y with any compiler;
    // ordinary function arguments would not promise that.
    for (int i = 0; i < count; ++i) corners.push_back(Point2Di{next(unsigned(90 - w + 1)), next(unsigned(70 - h + 1))});
    std::vector<float> all, expected, one;
    ASSERT_EQ(together.ComputeWindows(gradients, corners, w, h, c, count % 2 == 0, &all), 0) << count;
    for (const Point2Di& corner : corners) {
      ASSERT_EQ(alone.ComputeWindow(gradients, corner.x, corner.y, w, h, c, count % 2 == 0), 0) << count;
      alone.GetFeatureVector(&one);
      expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(all, expected) << count << " windows";
  }
  std::vector<float> out;
  // The second window would end at 80 + 24 = 104 in a 90-pixel-wide image. One bad corner fails
  // the whole call even though the first is valid.
  EXPECT_EQ(together.ComputeWindows(gradients, {{0, 0}, {80, 0}}, 24, 24, 8, true, &out), status::kInvalidValue);
}

TEST(HogFeatureExtractor, WindowFailuresAreThoseOfTheCutOutWindow) {
  const Image image = Textured(40, 30, 1, 4);
  HogGradients gradients;
  ASSERT_EQ(ComputeHogGradients(image, &gradients), 0);
  HogFeatureExtractor<double> hog;
  EXPECT_EQ(hog.ComputeWindow(gradients, 0, 0, 24, 24, 0, true), status::kHogBinSizeNotDivisible);
  EXPECT_EQ(hog.ComputeWindow(gradients, 0, 0, 4, 24, 8, true), status::kMatrixZeroColumns);
  EXPECT_EQ(hog.ComputeWindow(gradients, 0, 0, 16, 24, 8, true), status::kMatrixZeroRows);
  EXPECT_EQ(hog.GetFeatureLength(), 0);
  // 20 + 24 exceeds the width of 40. The later call at (16, 6) ends exactly at 40 and 30 and must
  // be accepted.
  EXPECT_EQ(hog.ComputeWindow(gradients, 20, 0, 24, 24, 8, true), status::kInvalidValue);
  EXPECT_EQ(hog.ComputeWindow(gradients, -1, 0, 24, 24, 8, true), status::kInvalidValue);
  EXPECT_EQ(hog.ComputeWindow(gradients, 16, 6, 24, 24, 8, true), 0);
  EXPECT_EQ(hog.GetFeatureLength(), 22);
  const Image twoChannels = Filled(20, 20, 2, 0);
  EXPECT_EQ(ComputeHogGradients(twoChannels, &gradients), status::kWrongChannelCount);
}

TEST(HogFeatureExtractor, StrongestChannelWins) {
  Image colour = Filled(32, 32, 3, 0);
  const Image texture = Textured(32, 32, 1, 5);
  // Channel 2 carries the texture, channels 0 and 1 a weaker copy.
  for (size_t i = 0; i < 32 * 32; ++i) {
    // Channels are planes of 32 * 32 = 1024 values, so adding 1024 or 2048 addresses the same
    // pixel in channel 1 or 2.
    colour.GetData()[i] = texture.GetData()[i] / 4;
    colour.GetData()[i + 1024] = texture.GetData()[i] / 2;
    colour.GetData()[i + 2048] = texture.GetData()[i];
  }
  Hog a, b;
  ASSERT_EQ(a.Compute(colour, 8, 8, false, false), 0);
  ASSERT_EQ(b.Compute(texture, 8, 8, false, false), 0);
  EXPECT_EQ(GridValues(a, 0, 0), GridValues(b, 0, 0));

  // Equal magnitudes: the earlier channel keeps its direction.
  Image tie = Filled(24, 24, 3, 0);
  Image first = Filled(24, 24, 1, 0);
  // Channel 0 has dx = 10 and channel 1 has dy = 10 at each voting pixel, an exact tie. The values
  // peak at 5 * 23 = 115, so the cast does not wrap.
  for (unsigned y = 0; y < 24; ++y) {
    for (unsigned x = 0; x < 24; ++x) {
      tie.SetPixel(x, y, 0, static_cast<unsigned char>(5 * x));
      tie.SetPixel(x, y, 1, static_cast<unsigned char>(5 * y));
      first.SetPixel(x, y, 0, static_cast<unsigned char>(5 * x));
    }
  }
  ASSERT_EQ(a.Compute(tie, 8, 8, false, false), 0);
  ASSERT_EQ(b.Compute(first, 8, 8, false, false), 0);
  EXPECT_EQ(GridValues(a, 0, 0), GridValues(b, 0, 0));
}

TEST(HogFeatureExtractor, FloatStoresTheDoubleValues) {
  const Image image = Textured(48, 40, 1, 3);
  Hog d;
  HogFeatureExtractor<float> f;
  ASSERT_EQ(d.Compute(image, 8, 4, false, false), 0);
  ASSERT_EQ(f.Compute(image, 8, 4, false, false), 0);
  std::vector<double> dv;
  std::vector<float> fv;
  d.GetFeatureVector(&dv);
  f.GetFeatureVector(&fv);
  ASSERT_EQ(dv.size(), fv.size());
  // The float version must work in double and convert once at the end; accumulating in float would
  // round differently.
  for (size_t i = 0; i < dv.size(); ++i) EXPECT_EQ(fv[i], static_cast<float>(dv[i])) << i;
}

TEST(HogFeatureExtractor, FeatureVectorConcatenatesGridXOuter) {
  Hog hog;
  ASSERT_EQ(hog.Compute(Textured(50, 42, 1, 4), 8, 4, true, false), 0);
  std::vector<double> expected;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      const std::vector<double> g = GridValues(hog, i, j);
      expected.insert(expected.end(), g.begin(), g.end());
    }
  std::vector<double> v;
  ASSERT_EQ(hog.GetFeatureVector(&v), 0);
  EXPECT_EQ(v, expected);
  // Grids follow in the order (0, 0), (0, 1), (1, 0), (1, 1). The first has 50 / 8 = 6 by 42 / 8 =
  // 5 cells, so 4 x 3 output cells; together there are 35 cells of 22 values.
  EXPECT_EQ(v.size(), size_t(22) * (4 * 3 + 4 * 2 + 3 * 3 + 3 * 2));  // 50 x 42, 50 x 38, 46 x 42, 46 x 38
}

TEST(HogFeatureExtractor, CellPosition) {
  Hog hog;
  ASSERT_EQ(hog.Compute(Textured(64, 64, 1), 8, 4, false, false), 0);
  Point2Di aligned;
  // Corners are rounded down to a multiple of the 4-pixel part, so 37 becomes 36 and 21 becomes
  // 20.
  ASSERT_EQ(hog.AlignToBinPart(Point2Di{37, 21}, &aligned), 0);
  EXPECT_EQ(aligned, (Point2Di{36, 20}));
  int gx = 0, gy = 0, x = 0, y = 0;
  ASSERT_EQ(hog.GetCellPosition(Point2Di{37, 21}, &gx, &gy, &x, &y), 0);
  // 36 = 4 + 4 * 8 puts x in the grid with offset 4, at cell 4, which is output cell 3 once the
  // border cell is taken off. In the same way 20 = 4 + 2 * 8 gives output cell 1.
  EXPECT_EQ(std::make_tuple(gx, gy, x, y), std::make_tuple(1, 1, 3, 1));
  ASSERT_EQ(hog.GetCellPosition(Point2Di{3, 8}, &gx, &gy, &x, &y), 0);
  // x = 3 rounds down to 0, the border cell of grid 0, and is reported as -1. The call still
  // succeeds, so callers have to check the range.
  EXPECT_EQ(std::make_tuple(gx, gy, x, y), std::make_tuple(0, 0, -1, 0));
}

// Weights vary in sign and size, so a feature paired with the wrong weight is likely to alter the
// score.
std::vector<double> Weights(size_t n) {
  std::vector<double> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = std::sin(0.37 * i + 0.1) * (1 + i % 5);
  return w;
}

// Runs over the length of a, so b must be at least as long. The plain left-to-right sum is
// compared exactly with GetWindowScore, which fixes the order of its additions too.
double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

TEST(HogFeatureExtractor, WindowFeaturesAndScores) {
  Hog hog;
  // Grid (1, 1) covers 60 x 52 pixels: 7 x 6 cells, so 5 x 4 output cells, the first of which
  // starts at pixel 4 + 8 = 12.
  ASSERT_EQ(hog.Compute(Textured(64, 56, 1, 8), 8, 4, false, false), 0);
  // Grid (1, 1) has cells from x = 12 + 8 X: 6 x 5 output cells.
  ASSERT_EQ(hog.GetCellsX(1, 1), 5);
  ASSERT_EQ(hog.GetCellsY(1, 1), 4);
  const DoubleMatrix& grid = hog.GetGrid(1, 1);
  // These corners all align to grid (1, 1). The first window lies inside it, the second starts at
  // column 3 and runs past the right side, the third starts at cell (-1, -1), and the fourth needs
  // rounding down to (12, 12).
  const Rect windows[] = {Rect(12, 12, 20, 20), Rect(36, 20, 40, 24), Rect(4, 4, 24, 17), Rect(13, 14, 16, 16)};
  for (const Rect& window : windows) {
    for (bool flag : {false, true}) {
      std::vector<double> feature;
      ASSERT_EQ(hog.GetWindowFeature(window, &feature, flag), 0);
      // Partial cells are dropped by the integer division. The flag adds a 32nd value per cell,
      // which is 1 for a cell outside the grid and 0 inside.
      const int nx = window.width / 8, ny = window.height / 8, per = 31 + flag;
      ASSERT_EQ(feature.size(), size_t(nx * ny * per));
      int gx, gy, cx, cy;
      hog.GetCellPosition(Point2Di{window.x, window.y}, &gx, &gy, &cx, &cy);
      for (int i = 0; i < ny; ++i) {
        for (int j = 0; j < nx; ++j) {
          const bool inside = cx + j >= 0 && cx + j < 5 && cy + i >= 0 && cy + i < 4;
          const double* cell = feature.data() + (i * nx + j) * per;
          for (int k = 0; k < 31; ++k) {
            // Matrix rows run along x first, so the row stride is the five cells of the grid's
            // width. Cells outside the grid read as zeros instead of failing the call.
            const double expected = inside ? grid.GetData()[((cy + i) * 5 + cx + j) * 31 + k] : 0.0;
            ASSERT_EQ(cell[k], expected) << i << "," << j << "," << k;
          }
          if (flag) {
            EXPECT_EQ(cell[31], inside ? 0.0 : 1.0);
          }
        }
      }
      // Three surplus weights show that a longer vector is accepted and its tail ignored, while
      // one weight too few is rejected below.
      const std::vector<double> weights = Weights(feature.size() + 3);
      double score = 0;
      ASSERT_EQ(hog.GetWindowScore(window, weights, &score, flag), 0);
      EXPECT_EQ(score, Dot(std::vector<double>(weights.begin(), weights.begin() + feature.size()), feature));
      EXPECT_EQ(hog.GetWindowScore(window, std::vector<double>(weights.begin(), weights.begin() + feature.size() - 1),
                                   &score, flag),
                status::kInvalidValue);
    }
  }
  // 20 x 20 pixels: 2 x 2 whole cells.
  std::vector<double> feature;
  ASSERT_EQ(hog.GetWindowFeature(Rect(12, 12, 20, 20), &feature, true), 0);
  EXPECT_EQ(feature.size(), 4u * 32);
  // No whole cell, or no weights: score 0.
  double score = 5;
  EXPECT_EQ(hog.GetWindowScore(Rect(12, 12, 7, 30), Weights(10), &score, false), 0);
  EXPECT_EQ(score, 0.0);
  // An empty weight vector is a case of its own: it gives score 0 with success, not the error for
  // too few weights.
  EXPECT_EQ(hog.GetWindowScore(Rect(12, 12, 16, 16), {}, &score, false), 0);
  EXPECT_EQ(score, 0.0);
  EXPECT_EQ(hog.GetWindowFeature(Rect(12, 12, 7, 30), &feature, false), 0);
  EXPECT_TRUE(feature.empty());
  // A corner left of or above the image.
  EXPECT_EQ(hog.GetWindowFeature(Rect(-4, 0, 16, 16), &feature, false), status::kInvalidValue);
  EXPECT_EQ(hog.GetWindowScore(Rect(0, -1, 16, 16), Weights(100), &score, false), status::kInvalidValue);
}

}  // namespace
}  // namespace tavri
