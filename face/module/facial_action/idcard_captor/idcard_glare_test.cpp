#include "face/module/facial_action/idcard_captor/idcard_glare.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace tavri {
namespace face {
namespace module {
namespace {

// The 84 ring directions: d from -1 by repeated addition of 0.1.
std::vector<Point2Df> Offsets() {
  std::vector<Point2Df> o;
  double d = -1.0;
  for (int n = 0; n < 21; ++n) {
    o.push_back({-1.0, d});
    o.push_back({1.0, d});
    o.push_back({d, -1.0});
    o.push_back({d, 1.0});
    d += 0.1;
  }
  return o;
}

// The ring maximum h of every pixel written out per pixel, in double arithmetic.
std::vector<int> LiteralRingMax(const std::vector<unsigned char>& grey, unsigned w, unsigned h, int32_t r) {
  const std::vector<Point2Df> offsets = Offsets();
  std::vector<int> out(size_t(w) * h);
  for (unsigned i = 0; i < h; ++i) {
    for (unsigned j = 0; j < w; ++j) {
      int hmax = 0;
      bool any = false;
      for (const Point2Df& o : offsets) {
        const double px = double(j) + r * o.x, py = double(i) + r * o.y;
        const int64_t x = static_cast<int64_t>(px), y = static_cast<int64_t>(py);
        if (x < 0 || y < 0 || x >= int64_t(w) || y >= int64_t(h)) continue;
        any = true;
        hmax = std::max<int>(hmax, grey[size_t(y) * w + size_t(x)]);
      }
      if (!any) {
        for (unsigned y = 0; y < h; ++y) hmax = std::max<int>({hmax, grey[size_t(y) * w], grey[size_t(y) * w + w - 1]});
      }
      out[size_t(i) * w + j] = hmax;
    }
  }
  return out;
}

// The glare points of the area: value > threshold and value > h + minDiff.
int64_t LiteralCount(const std::vector<unsigned char>& grey, const std::vector<int>& ring, unsigned w,
                     const GlareArea& area, double threshold, double minDiff) {
  int64_t count = 0;
  for (int64_t i = area.first; i <= area.last; ++i) {
    for (int64_t j = area.lo[size_t(i)]; j <= area.hi[size_t(i)]; ++j) {
      const double v = grey[size_t(i) * w + size_t(j)];
      if (v > threshold && v > ring[size_t(i) * w + size_t(j)] + minDiff) ++count;
    }
  }
  return count;
}

GlareArea WholeCrop(unsigned w, unsigned h) {
  GlareArea a;
  a.lo.assign(h, 0);
  a.hi.assign(h, int64_t(w) - 1);
  a.first = 0;
  a.last = int64_t(h) - 1;
  return a;
}

// Background in [0, 200] with sparse bright points, so that some points
// outshine their ring and others do not.
std::vector<unsigned char> Crop(unsigned w, unsigned h, uint32_t seed) {
  std::mt19937 draw(seed);
  std::vector<unsigned char> grey(size_t(w) * h);
  for (unsigned char& v : grey) v = draw() % 23u == 0 ? static_cast<unsigned char>(210 + draw() % 46u)
                                                      : static_cast<unsigned char>(draw() % 201u);
  return grey;
}

TEST(GlareRing, EqualsThePerPixelDefinition) {
  const std::pair<unsigned, unsigned> sizes[] = {{600, 120}, {37, 23}, {16, 9}, {5, 7}, {1, 1}, {3, 40}, {31, 31}};
  const std::vector<Point2Df> offsets = Offsets();
  uint32_t seed = 1;
  for (const auto& size : sizes) {
    const unsigned w = size.first, h = size.second;
    GlareRing ring;
    for (int32_t r = 1; r <= 15; ++r) {
      const std::vector<unsigned char> grey = Crop(w, h, seed++);
      ring.Prepare(offsets, r, w, h);
      // The whole crop, and the number-line area of a crop at (20, 250).
      const Rect crop(20, 250, w, h);
      const GlareArea areas[] = {
          WholeCrop(w, h),
          MakeGlareArea(crop, Rect(40, 255 + int(h / 3), 10, 10), Rect(20 + int(w) - 20, 255 + int(h / 3), 10, 10),
                        Rect(20 + int(w / 2), 255 + int(h / 3), 10, 10), 0.05, 0.1)};
      const std::vector<int> literal = LiteralRingMax(grey, w, h, r);
      ring.CountGlarePoints(grey.data(), WholeCrop(w, h), 205.0, 0.0);
      EXPECT_TRUE(std::equal(literal.begin(), literal.end(), ring.RingMaxima().begin()))
          << "ring maxima of " << w << " x " << h << " r " << r;
      for (const GlareArea& area : areas) {
        // -1e-15 vanishes in h + diff for every h but 0: no whole-number margin.
        for (const double diff : {0.0, 20.0, -0.5, -1e-15, 300.0}) {
          EXPECT_EQ(ring.CountGlarePoints(grey.data(), area, 205.0, diff), LiteralCount(grey, literal, w, area, 205.0, diff))
              << w << " x " << h << " r " << r << " diff " << diff;
        }
      }
    }
  }
}

TEST(GlareRing, EqualsADilationWhereTheMapsArePureShifts) {
  const std::vector<Point2Df> offsets = Offsets();
  const unsigned w = 200, h = 60;
  const std::vector<unsigned char> grey = Crop(w, h, 77u);
  for (const int32_t r : {3, 10, 15}) {
    // Far from the top and left edges each offset moves every pixel by the same amount.
    std::vector<cv::Point> shifts;
    cv::Mat kernel = cv::Mat::zeros(2 * r + 1, 2 * r + 1, CV_8U);
    for (const Point2Df& o : offsets) {
      const int sx = int(static_cast<int64_t>(1000.0 + r * o.x) - 1000);
      const int sy = int(static_cast<int64_t>(1000.0 + r * o.y) - 1000);
      shifts.push_back({sx, sy});
      kernel.at<unsigned char>(r + sy, r + sx) = 1;
    }
    cv::Mat src(int(h), int(w), CV_8U, const_cast<unsigned char*>(grey.data())), dilated;
    cv::dilate(src, dilated, kernel, cv::Point(r, r), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    GlareRing ring;
    ring.Prepare(offsets, r, w, h);
    ring.CountGlarePoints(grey.data(), WholeCrop(w, h), 300.0, 0.0);
    const std::vector<unsigned char>& maxima = ring.RingMaxima();
    int compared = 0;
    for (unsigned i = 0; i < h; ++i) {
      for (unsigned j = 0; j < w; ++j) {
        bool pure = true;
        for (size_t k = 0; k < offsets.size() && pure; ++k) {
          pure = static_cast<int64_t>(j + r * offsets[k].x) - int64_t(j) == shifts[k].x &&
                 static_cast<int64_t>(i + r * offsets[k].y) - int64_t(i) == shifts[k].y;
        }
        if (!pure) continue;
        ++compared;
        ASSERT_EQ(maxima[size_t(i) * w + j], dilated.at<unsigned char>(int(i), int(j))) << j << ", " << i << " r " << r;
      }
    }
    EXPECT_GT(compared, int(w * h) / 4) << r;
  }
}

TEST(GlareArea, RowsAndColumnsOfTheNumberLine) {
  // Crop at (10, 20), 100 x 50. b0 at (30, 40), b17 at (90, 40), both 5 x 6;
  // span 60, so the area reaches 6 left of b0 (x >= 24) and 12 above it
  // (y >= 28); above the reference box's top (y < 42) only x <= 50.
  const GlareArea a = MakeGlareArea(Rect(10, 20, 100, 50), Rect(30, 40, 5, 6), Rect(90, 40, 5, 6),
                                    Rect(50, 42, 5, 6), 0.1, 0.2);
  EXPECT_EQ(a.first, 8);   // y = 28
  EXPECT_EQ(a.last, 26);   // y = 46 = 40 + 6, the last row not below both boxes
  EXPECT_EQ(a.lo[8], 14);  // x = 24
  EXPECT_EQ(a.hi[8], 40);  // x = 50
  EXPECT_EQ(a.hi[22], 85);  // y = 42: x up to 95 = 90 + 5
  EXPECT_GT(a.lo[7], a.hi[7]);
  EXPECT_GT(a.lo[27], a.hi[27]);
  std::vector<unsigned char> grey(100 * 50, 100);
  grey[size_t(8) * 100 + 14] = 201;  // inside
  grey[size_t(8) * 100 + 13] = 201;  // left of the area
  grey[size_t(8) * 100 + 41] = 201;  // right of the reference box, above it
  EXPECT_EQ(CountBrightPixels(grey.data(), 100, a, 200.0), 1);
  EXPECT_EQ(CountBrightPixels(grey.data(), 100, a, 200.99), 1);
  EXPECT_EQ(CountBrightPixels(grey.data(), 100, a, 201.0), 0);
}

}  // namespace
}  // namespace module
}  // namespace face
}  // namespace tavri
