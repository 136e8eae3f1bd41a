#include "common/image/lbp.h"

#include <cmath>

#include <gtest/gtest.h>

#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"
#include "testsupport/log_capture.h"

namespace tavri {
namespace {

using Image = ImageBaseCImg<unsigned char>;

Lbp Initialised(int points, int radius, bool uniform) {
  LbpParam param;
  param.mPointNumber = points;
  param.mRadius = radius;
  param.mUniform = uniform;
  Lbp lbp;
  EXPECT_EQ(lbp.Init(param), 0);
  return lbp;
}

Image FromRows(const std::vector<std::vector<int>>& rows) {
  Image image;
  EXPECT_EQ(image.Create(rows[0].size(), rows.size(), 1), 0);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) image.SetPixel(x, y, 0, static_cast<unsigned char>(rows[y][x]));
  return image;
}

TEST(Lbp, UniformMappingForEightPoints) {
  const Lbp lbp = Initialised(8, 1, true);
  EXPECT_EQ(lbp.GetBinNumber(), 59u);
  const std::pair<uint32_t, double> bins[] = {
      {0, 57}, {255, 58}, {1, 8}, {2, 1}, {4, 2}, {128, 7}, {3, 16}, {6, 9}, {129, 15}, {5, 0},
      {7, 24}, {254, 49},  // seven ones from bit 1: 6 * 8 + 1
      {0x55, 0}, {0x0F, 32}, {0xF0, 28}};
  for (const auto& [code, bin] : bins) EXPECT_EQ(lbp.UniformBin(code), bin) << code;
  // Every uniform pattern has its own bin; the 198 others share bin 0.
  std::vector<int> used(59, 0);
  for (uint32_t code = 0; code < 256; ++code) ++used[static_cast<int>(lbp.UniformBin(code))];
  EXPECT_EQ(used[0], 256 - 58);
  for (int bin = 1; bin < 59; ++bin) EXPECT_EQ(used[bin], 1) << bin;
}

TEST(Lbp, BinNumbers) {
  EXPECT_EQ(Lbp().GetBinNumber(), 0u);
  EXPECT_EQ(Initialised(8, 1, false).GetBinNumber(), 256u);
  EXPECT_EQ(Initialised(4, 2, true).GetBinNumber(), 15u);
  EXPECT_EQ(Initialised(16, 2, true).GetBinNumber(), 243u);
  EXPECT_EQ(Initialised(16, 2, false).GetBinNumber(), 65536u);
  // Uniform numbering for P = 16: a run of two ones from bit 0 gets 16 + 16.
  EXPECT_EQ(Initialised(16, 2, true).UniformBin(3), 32.0);
  EXPECT_EQ(Initialised(16, 2, true).UniformBin(0xFFFF), 242.0);
}

TEST(Lbp, InitRefusesUnusableParameters) {
  const std::pair<int, int> bad[] = {{0, 1}, {6, 1}, {20, 1}, {-4, 1}, {8, 0}, {8, -1}};
  for (const auto& [points, radius] : bad) {
    LbpParam param;
    param.mPointNumber = points;
    param.mRadius = radius;
    Lbp lbp = Initialised(8, 1, true);
    EXPECT_EQ(lbp.Init(param), status::kLbpParamInvalid) << points << "," << radius;
    EXPECT_FALSE(lbp.IsInitialised());
    EXPECT_EQ(lbp.GetBinNumber(), 0u);
  }
  struct OtherParam : FilterParam {
    int FromJson(const Json::Value&) override { return 0; }
    int ToJson(Json::Value*) const override { return 0; }
  };
  test::LogCapture log;
  Lbp lbp;
  EXPECT_EQ(lbp.Init(OtherParam()), status::kLbpParamInvalid);
  EXPECT_TRUE(log.Contains("TARGET_MINIMAL is enabled, FilterParam type may not be the same type of LbpParam"));
}

TEST(Lbp, ParamJson) {
  Json::Value json;
  json["lbp_radius"] = 2;
  json["lbp_point_number"] = 8;
  json["lbp_enable_uniform_mode"] = true;
  LbpParam param;
  ASSERT_EQ(param.FromJson(json), 0);
  EXPECT_EQ(param.mRadius, 2);
  EXPECT_EQ(param.mPointNumber, 8);
  EXPECT_TRUE(param.mUniform);
  Json::Value back;
  ASSERT_EQ(param.ToJson(&back), 0);
  EXPECT_EQ(back, json);
  LbpParam empty;
  ASSERT_EQ(empty.FromJson(Json::Value(Json::objectValue)), 0);
  EXPECT_EQ(empty.mPointNumber, 0);
  json["lbp_radius"] = "two";
  EXPECT_EQ(param.FromJson(json), status::kJsonTypeError);
}

TEST(Lbp, CirclePoints) {
  std::vector<Point2Df> points = {Point2Df{9, 9}};
  ASSERT_EQ(GetCirclePoints(1.0, 2.0, 2.0, 4, &points), 0);
  ASSERT_EQ(points.size(), 5u);
  const double expected[4][2] = {{3, 2}, {1, 4}, {-1, 2}, {1, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(points[k + 1].x, expected[k][0], 1e-15);
    EXPECT_NEAR(points[k + 1].y, expected[k][1], 1e-15);
  }
  EXPECT_EQ(points[2].x, 1.0 + 2.0 * std::cos(2 * 3.141592653589793 * 1 / 4));
}

TEST(Lbp, ComputeLbp8CodesAndGeometry) {
  // Centre 50: right 60 (bit 0), below-right 60 (bit 1), below 50 (equal: not
  // set), left 40, above 70 (bit 6).
  const Image image = FromRows({{10, 70, 10}, {40, 50, 60}, {10, 50, 60}});
  const Lbp raw = Initialised(8, 1, false);
  Image codes;
  ASSERT_EQ(raw.ComputeLbp8(image, &codes), 0);
  ASSERT_EQ(codes.GetWidth(), 3u);
  ASSERT_EQ(codes.GetChannels(), 1u);
  EXPECT_EQ(codes.GetPixel(1, 1, 0), 0b01000011);
  // Pixel (0, 0) = 10: right 70 (bit 0), below-right 50 (bit 1), below 40
  // (bit 2), below-left at column -0.207 reads column 0: 40 (bit 3), upper
  // right 70 (bit 7); left, upper-left and above (positions -0.5) read itself.
  EXPECT_EQ(codes.GetPixel(0, 0, 0), 0b10001111);
  // Pixel (2, 2) = 60: every neighbour is below, equal, or outside (0).
  EXPECT_EQ(codes.GetPixel(2, 2, 0), 0);

  const Lbp uniform = Initialised(8, 1, true);
  ASSERT_EQ(uniform.ComputeLbp8(image, &codes), 0);
  EXPECT_EQ(codes.GetPixel(1, 1, 0), 0);   // 0b01000011: not uniform
  EXPECT_EQ(codes.GetPixel(0, 0, 0), 39);  // five ones from bit 7: 4 * 8 + 6 + 1
  EXPECT_EQ(codes.GetPixel(2, 2, 0), 57);
}

TEST(Lbp, ColumnZeroComparesWithItself) {
  // With R = 1 the left neighbour of column 0 sits at -0.5 and reads column 0.
  const Image image = FromRows({{5, 5, 5}, {5, 5, 5}, {5, 5, 5}});
  Image codes;
  ASSERT_EQ(Initialised(8, 1, false).ComputeLbp8(image, &codes), 0);
  for (unsigned y = 0; y < 3; ++y)
    for (unsigned x = 0; x < 3; ++x) EXPECT_EQ(codes.GetPixel(x, y, 0), 0);
  // R = 2: a position in (-1, 0) reads index 0, one at -1.5 is outside.
  const Image top = FromRows({{5, 9, 5, 5}, {5, 5, 5, 5}});
  const Lbp wide = Initialised(8, 2, false);
  ASSERT_EQ(wide.ComputeLbp8(top, &codes), 0);
  EXPECT_EQ(codes.GetPixel(1, 1, 0), 64);   // above: row -0.5 reads row 0
  EXPECT_EQ(codes.GetPixel(0, 0, 0), 128);  // upper right: (1.9, -0.9) reads (1, 0)
  const Image left = FromRows({{5, 5, 5, 5}, {9, 5, 5, 5}});
  ASSERT_EQ(wide.ComputeLbp8(left, &codes), 0);
  EXPECT_EQ(codes.GetPixel(0, 0, 0), 8);    // below-left: (-0.9, 1.9) reads (0, 1)
  EXPECT_EQ(codes.GetPixel(2, 1, 0), 16);   // left: (0.5, 1) reads (0, 1)
}

TEST(Lbp, OperatorErrors) {
  Image codes;
  ImageBaseCImg<double> general;
  Image colour;
  ASSERT_EQ(colour.Create(4, 4, 3), 0);
  EXPECT_EQ(Lbp().ComputeLbp8(FromRows({{1}}), &codes), status::kNotSupported);
  EXPECT_EQ(Initialised(16, 1, false).ComputeLbp8(FromRows({{1}}), &codes), status::kNotSupported);
  EXPECT_EQ(Initialised(8, 1, false).ComputeLbp8(colour, &codes), status::kWrongChannelCount);
  EXPECT_EQ(Lbp().ComputeLbp(FromRows({{1}}), &general), status::kNotInitialized);
  EXPECT_EQ(Initialised(8, 1, false).ComputeLbp(colour, &general), status::kWrongChannelCount);
  EXPECT_EQ(Lbp().Apply(colour, &codes), status::kNotSupported);
  EXPECT_EQ(Lbp().ApplyGeneral(colour, &general), status::kNotSupported);
}

TEST(Lbp, ComputeLbpSamplesBilinearly) {
  // P = 4, R = 1: right, below, left, above at exact pixel positions.
  const Image image = FromRows({{0, 9, 0}, {1, 5, 6}, {0, 5, 0}});
  ImageBaseCImg<double> codes;
  ASSERT_EQ(Initialised(4, 1, false).ComputeLbp(image, &codes), 0);
  EXPECT_EQ(codes.GetPixel(1, 1, 0), 1.0 + 8.0);  // right 6, below 5 (equal), left 1, above 9
  ASSERT_EQ(Initialised(4, 1, true).ComputeLbp(image, &codes), 0);
  // 0b1001: a run of two ones starting at bit 3: 1 * 4 + (3 + 3) mod 4 + 1.
  EXPECT_EQ(codes.GetPixel(1, 1, 0), 7.0);
  // P = 8 diagonals are interpolated: the upper-right neighbour of (1, 1)
  // lies at (1.707, 0.293).
  const Image corner = FromRows({{0, 0, 200}, {0, 100, 0}, {0, 0, 0}});
  ASSERT_EQ(Initialised(8, 1, false).ComputeLbp(corner, &codes), 0);
  // Bit 7 samples 0.707^2 * 200 + 0.293^2 * 100 = 108.6 there: set; the
  // other diagonals see at most 0.293^2 * 100 = 8.6 of the centre.
  EXPECT_EQ(corner.GetBilinearPixel(0, 1.7071067811865475, 0.2928932188134523), 109);
  EXPECT_EQ(codes.GetPixel(1, 1, 0), 128.0);
}

TEST(Lbp, CopiesShareNothing) {
  Lbp copy;
  {
    const Lbp original = Initialised(8, 1, true);
    copy = original;
  }
  EXPECT_TRUE(copy.IsInitialised());
  EXPECT_EQ(copy.UniformBin(1), 8.0);
  Image codes;
  ASSERT_EQ(copy.ComputeLbp8(FromRows({{1, 2}, {3, 4}}), &codes), 0);
  EXPECT_EQ(codes.GetPixel(0, 0, 0), 39);  // 0b10001111
}

}  // namespace
}  // namespace tavri
