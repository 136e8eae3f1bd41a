#include "common/image/nv21_sampling.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/image_helper.h"
#include "testsupport/nv21_frame.h"

namespace tavri {

void PrintTo(const Point2Di& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

using test::PositionCodedNv21Frame;

// The four planes (r, g, b, grey) of one conversion.
struct Output {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> planes;

  unsigned char At(int plane, int x, int y) const {
    return planes[(size_t(plane) * height + y) * width + x];
  }
};

nv21::Config MakeConfig(const PositionCodedNv21Frame& frame, int targetWidth, int targetHeight,
                        float percent, float offset, int rotation, bool flip, int margin = 0) {
  return nv21::Config{frame.Width(), frame.Height(), targetWidth, targetHeight, percent,
                      offset,        rotation,       margin,      flip};
}

Output Convert(const PositionCodedNv21Frame& frame, const nv21::Config& config) {
  Output out;
  out.width = config.targetWidth + 2 * config.margin;
  out.height = config.targetHeight;
  const size_t plane = size_t(out.width) * out.height;
  out.planes.assign(4 * plane, 7);
  nv21::Convert(frame.Data(), config,
                {&out.planes[0], &out.planes[plane], &out.planes[2 * plane], &out.planes[3 * plane]});
  return out;
}

// The frame position output pixel (x, y) names; (-1, -1) when it names none.
Point2Di SourceOf(const PositionCodedNv21Frame& frame, const Output& out, int x, int y) {
  Point2Di p{-1, -1};
  if (!frame.Decode(out.At(0, x, y), out.At(1, x, y), out.At(2, x, y), out.At(3, x, y), &p)) {
    return Point2Di{-1, -1};
  }
  return p;
}

// Every converted pixel of out against expected(column, row), margins skipped.
void ExpectMapping(const PositionCodedNv21Frame& frame, const Output& out, int margin,
                   const std::function<Point2Di(int, int)>& expected) {
  int failures = 0;
  for (int r = 0; r < out.height && failures < 5; ++r) {
    for (int c = 0; c + 2 * margin < out.width && failures < 5; ++c) {
      const Point2Di want = expected(c, r);
      const Point2Di got = SourceOf(frame, out, margin + c, r);
      if (got != want) {
        ++failures;
        ADD_FAILURE() << "output (" << c << ", " << r << ") came from (" << got.x << ", " << got.y
                      << "), expected (" << want.x << ", " << want.y << ")";
      }
    }
  }
}

TEST(YuvToRgbTest, IntegerConversionWithFlooringShiftsAndSaturation) {
  struct Case {
    int y, u, v, r, g, b;
  };
  const Case cases[] = {
      {100, 128, 128, 100, 100, 100},  // no chroma: grey
      {128, 200, 60, 34, 151, 252},
      {0, 0, 0, 0, 132, 0},            // r = -176, b = -222 clamp; (173*-128) >> 9 is -44
      {255, 255, 255, 255, 126, 255},
      {128, 127, 129, 129, 129, 126},  // (173*-1) >> 9 = -1, (887*-1) >> 9 = -2
  };
  for (const Case& c : cases) {
    int r = -1, g = -1, b = -1;
    EXPECT_EQ(YuvToRgb(c.y, c.u, c.v, &r, &g, &b), 0);
    EXPECT_EQ(r, c.r) << c.y << " " << c.u << " " << c.v;
    EXPECT_EQ(g, c.g) << c.y << " " << c.u << " " << c.v;
    EXPECT_EQ(b, c.b) << c.y << " " << c.u << " " << c.v;
  }
  int r = 0;
  EXPECT_EQ(YuvToRgb(1, 2, 3, &r, &r, nullptr), -10031);
}

// The conversion computes colours row by row in 16-bit arithmetic; against
// YuvToRgb for every (y, u, v): a 512 x 512 frame holds each (v, u) pair in
// one 2 x 2 block, and 64 luma offsets cover every y in the four pixels.
TEST(Nv21SamplingTest, RowColoursMatchYuvToRgbForEveryInput) {
  const int size = 512;
  std::vector<unsigned char> frame(size_t(size) * size * 3 / 2);
  for (int by = 0; by < size / 2; ++by) {
    for (int bx = 0; bx < size / 2; ++bx) {
      frame[size_t(size) * size + size_t(by) * size + 2 * bx] = (unsigned char)bx;      // V
      frame[size_t(size) * size + size_t(by) * size + 2 * bx + 1] = (unsigned char)by;  // U
    }
  }
  std::vector<unsigned char> planes(size_t(size) * size * 4);
  const size_t plane = size_t(size) * size;
  const nv21::Config config{size, size, size, size, 1.0f, 0.0f, 0, 0, false};
  int mismatches = 0;
  for (int offset = 0; offset < 64; ++offset) {
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        frame[size_t(y) * size + x] = (unsigned char)(offset * 4 + (x & 1) + 2 * (y & 1));
    nv21::Convert(frame.data(), config,
                  {&planes[0], &planes[plane], &planes[2 * plane], &planes[3 * plane]});
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const size_t at = size_t(y) * size + x;
        int r, g, b;
        YuvToRgb(frame[at], y / 2, x / 2, &r, &g, &b);
        if (planes[at] != r || planes[plane + at] != g || planes[2 * plane + at] != b ||
            planes[3 * plane + at] != frame[at]) {
          if (++mismatches < 5) {
            ADD_FAILURE() << "y " << int(frame[at]) << " u " << y / 2 << " v " << x / 2;
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Rows of every length up to a few vector lengths, over random bytes (so
// also saturating colours): the colour pass and its remainder give YuvToRgb
// of the sampled pixel, here frame pixel (2j, 2i).
TEST(Nv21SamplingTest, RowColoursMatchYuvToRgbForEveryRowLength) {
  std::mt19937 engine(5);
  int mismatches = 0;
  for (int tw = 1; tw <= 130; ++tw) {
    const int w = 2 * tw, h = 4, th = 2;
    std::vector<unsigned char> frame(size_t(w) * h * 3 / 2);
    for (unsigned char& b : frame) b = (unsigned char)engine();
    const size_t plane = size_t(tw) * th;
    std::vector<unsigned char> planes(4 * plane);
    const nv21::Config config{w, h, tw, th, 1.0f, 0.0f, 0, 0, false};
    nv21::Convert(frame.data(), config,
                  {&planes[0], &planes[plane], &planes[2 * plane], &planes[3 * plane]});
    for (int i = 0; i < th; ++i) {
      for (int j = 0; j < tw; ++j) {
        const int x = 2 * j, y = 2 * i;
        const unsigned char luma = frame[size_t(y) * w + x];
        const size_t pair = size_t(w) * h + size_t(y / 2) * w + x;
        int r, g, b;
        YuvToRgb(luma, frame[pair + 1], frame[pair], &r, &g, &b);
        const size_t at = size_t(i) * tw + j;
        if (planes[at] != r || planes[plane + at] != g || planes[2 * plane + at] != b ||
            planes[3 * plane + at] != luma) {
          if (++mismatches < 5) ADD_FAILURE() << "width " << tw << " at (" << j << ", " << i << ")";
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Nv21SamplingTest, HalfSizeTakesEveryOtherPixel) {
  const PositionCodedNv21Frame frame(640, 480);
  const Output out = Convert(frame, MakeConfig(frame, 320, 240, 1.0f, 0.0f, 0, false));
  ExpectMapping(frame, out, 0, [](int j, int i) { return Point2Di{2 * j, 2 * i}; });
}

// 640 x 480 to 300 x 400 keeping 0.8 of the width below 0.1 of the height:
// B0 = 512 would need 682 rows below row 48, so the crop narrows to B = 324,
// x0 = 158, y0 = 48, step 1.08 (1.08000004 in single precision).
TEST(Nv21SamplingTest, CropNarrowsToFitBelowTheOffset) {
  const PositionCodedNv21Frame frame(640, 480);
  const Output out = Convert(frame, MakeConfig(frame, 300, 400, 0.8f, 0.1f, 0, false));
  EXPECT_EQ(SourceOf(frame, out, 0, 0), (Point2Di{158, 48}));
  EXPECT_EQ(SourceOf(frame, out, 1, 1), (Point2Di{159, 49}));
  // Rows multiply: (int)(399 * 1.08f) = 430, the last row is 478.
  EXPECT_EQ(SourceOf(frame, out, 0, 399), (Point2Di{158, 478}));
  // Columns add the step up in single precision: after 125 additions the
  // position is 292.99969, not 293 (which 125 * 1.08f would give), and the
  // next column jumps to 294.
  EXPECT_EQ(SourceOf(frame, out, 124, 0).x, 291);
  EXPECT_EQ(SourceOf(frame, out, 125, 0).x, 292);
  EXPECT_EQ(SourceOf(frame, out, 126, 0).x, 294);
  EXPECT_EQ(SourceOf(frame, out, 299, 0).x, 480);
  for (int i = 0; i < 400; ++i) {
    for (int j = 0; j < 300; ++j) ASSERT_NE(SourceOf(frame, out, j, i).x, -1) << j << " " << i;
  }
}

struct OrientationCase {
  const char* name;
  int frameWidth, frameHeight;
  int targetWidth, targetHeight;
  float percent, offset;
  int rotation;
  bool flip;
  std::function<Point2Di(int, int)> source;  // (output column, output row) -> frame pixel
};

// Each rotation and flip decoded back to frame coordinates, read off the
// sampling tables: S = 1 on a 16 x 12 frame, S = 2 on 640 x 480, and a crop of
// half the height (yoff 120) starting a quarter into the width.
std::vector<OrientationCase> OrientationCases() {
  return {
      {"r0", 16, 12, 16, 12, 1, 0, 0, false, [](int c, int r) { return Point2Di{c, r}; }},
      {"r0_flip", 16, 12, 16, 12, 1, 0, 0, true, [](int c, int r) { return Point2Di{15 - c, r}; }},
      {"r180", 16, 12, 16, 12, 1, 0, 180, false,
       [](int c, int r) { return Point2Di{15 - c, 11 - r}; }},
      {"r180_flip", 16, 12, 16, 12, 1, 0, 180, true,
       [](int c, int r) { return Point2Di{c, 11 - r}; }},
      // Quarter turns: output columns 0 and 1 share a source row (not so for
      // 270 mirrored, whose last two columns share one).
      {"r270", 16, 12, 12, 16, 1, 0, 270, false,
       [](int c, int r) { return Point2Di{r, c == 0 ? 11 : 12 - c}; }},
      {"r270_flip", 16, 12, 12, 16, 1, 0, 270, true,
       [](int c, int r) { return Point2Di{r, c == 11 ? 11 : c + 1}; }},
      // xr = W: output row 0 would sample column 16, one past the row; it is
      // clamped to the last column.
      {"r90", 16, 12, 12, 16, 1, 0, 90, false,
       [](int c, int r) { return Point2Di{r == 0 ? 15 : 16 - r, c == 0 ? 0 : c - 1}; }},
      {"r90_flip", 16, 12, 12, 16, 1, 0, 90, true,
       [](int c, int r) { return Point2Di{15 - r, c == 0 ? 11 : 12 - c}; }},

      {"r270_s2", 640, 480, 240, 320, 1, 0, 270, false,
       [](int c, int r) { return Point2Di{2 * r, c == 0 ? 479 : 481 - 2 * c}; }},
      {"r270_flip_s2", 640, 480, 240, 320, 1, 0, 270, true,
       [](int c, int r) { return Point2Di{2 * r, c == 239 ? 479 : 2 * c + 2}; }},
      {"r90_s2", 640, 480, 240, 320, 1, 0, 90, false,
       [](int c, int r) { return Point2Di{r == 0 ? 639 : 640 - 2 * r, c == 0 ? 0 : 2 * c - 2}; }},
      {"r90_flip_s2", 640, 480, 240, 320, 1, 0, 90, true,
       [](int c, int r) { return Point2Di{638 - 2 * r, c == 0 ? 479 : 481 - 2 * c}; }},

      // L = 240, yoff = 120, xs = 160, xr = 480, 90 mirrored starts at
      // 480 - 240*160/120 = 160.
      {"r270_crop", 640, 480, 120, 160, 0.5f, 0.25f, 270, false,
       [](int c, int r) { return Point2Di{160 + 2 * r, c == 0 ? 359 : 361 - 2 * c}; }},
      {"r270_flip_crop", 640, 480, 120, 160, 0.5f, 0.25f, 270, true,
       [](int c, int r) { return Point2Di{160 + 2 * r, c == 119 ? 359 : 122 + 2 * c}; }},
      {"r90_crop", 640, 480, 120, 160, 0.5f, 0.25f, 90, false,
       [](int c, int r) { return Point2Di{480 - 2 * r, c == 0 ? 120 : 118 + 2 * c}; }},
      {"r90_flip_crop", 640, 480, 120, 160, 0.5f, 0.25f, 90, true,
       [](int c, int r) { return Point2Di{478 - 2 * r, c == 0 ? 359 : 361 - 2 * c}; }},
  };
}

TEST(Nv21SamplingTest, RotationsAndFlipsDecodeToTheirSourcePositions) {
  for (const OrientationCase& t : OrientationCases()) {
    SCOPED_TRACE(t.name);
    const PositionCodedNv21Frame frame(t.frameWidth, t.frameHeight);
    ASSERT_TRUE(frame.IsDecodable());
    const Output out = Convert(frame, MakeConfig(frame, t.targetWidth, t.targetHeight, t.percent,
                                                 t.offset, t.rotation, t.flip));
    ExpectMapping(frame, out, 0, t.source);
  }
}

TEST(Nv21SamplingTest, MarginsAreWhiteInAllFourPlanes) {
  const PositionCodedNv21Frame frame(200, 100);
  const int margin = 10;
  const Output out = Convert(frame, MakeConfig(frame, 100, 50, 1.0f, 0.0f, 0, false, margin));
  ASSERT_EQ(out.width, 120);
  for (int plane = 0; plane < 4; ++plane) {
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < margin; ++x) {
        ASSERT_EQ(out.At(plane, x, y), 255) << plane << " " << x << " " << y;
        ASSERT_EQ(out.At(plane, 110 + x, y), 255) << plane << " " << 110 + x << " " << y;
      }
    }
  }
  ExpectMapping(frame, out, margin, [](int j, int i) { return Point2Di{2 * j, 2 * i}; });
}

// The quarter-turn column is taken on the whole luma index row*W + term in
// single precision. Frame 1280 x 640, target width 301: S = 2.12624574 and the
// term of output row 79 is 167.973419. On frame row 639 (index 817920, where
// floats are 1/16 apart) the sum rounds up to 818088, column 168; on row 3
// (index 3840) it stays 167.
TEST(Nv21SamplingTest, QuarterTurnColumnIsTakenOnTheSinglePrecisionLumaIndex) {
  const PositionCodedNv21Frame frame(1280, 640);
  ASSERT_TRUE(frame.IsDecodable());
  const Output out = Convert(frame, MakeConfig(frame, 301, 100, 1.0f, 0.0f, 270, false));
  EXPECT_EQ(SourceOf(frame, out, 1, 79), (Point2Di{168, 639}));
  EXPECT_EQ(SourceOf(frame, out, 300, 79), (Point2Di{167, 3}));
  EXPECT_EQ(SourceOf(frame, out, 1, 78), (Point2Di{165, 639}));  // 165.846 stays 165
}

// The quarter-turn sampling pixel by pixel, as its tables read, for crops
// inside the frame: (column, row) of output pixel (c, r).
Point2Di QuarterTurnSource(const nv21::Config& k, int c, int r) {
  const float percent = std::min(k.horizontalPercent, 1.0f);
  const int w = k.frameWidth, h = k.frameHeight, tw = k.targetWidth, th = k.targetHeight;
  const int length = int(float(h) * percent);
  const int yoff = int((1.0f - percent) * 0.5f * float(h));
  const float s = float(length) / float(tw);
  auto round = [](float v) { return int(double(v) + 0.5); };
  int row;
  float term;
  if (k.rotation == 270) {
    if (!k.flip) row = c == 0 ? yoff + length - 1 : round(float(yoff + length - 1) - float(c - 1) * s);
    else row = c == tw - 1 ? yoff + length - 1 : round(float(yoff) + float(c + 1) * s);
    term = float(int(float(w) * k.verticalOffset)) + float(r) * s;
  } else {
    const int xr = int(float(w) * (1.0f - k.verticalOffset));
    if (!k.flip) {
      row = c == 0 ? yoff : round(float(yoff) + float(c - 1) * s);
      term = float(xr) - float(r) * s;
    } else {
      row = c == 0 ? yoff + length - 1 : round(float(yoff + length - 1) - float(c - 1) * s);
      term = float(xr - (length * th) / tw) + float(th - 1 - r) * s;
    }
  }
  const int index = int(float(row * w) + term);
  return Point2Di{index - row * w, row};
}

// Random crops inside a 1280 x 640 frame (where floats near the last rows are
// 1/16 apart) against the pixel-by-pixel reading of the tables.
TEST(Nv21SamplingTest, QuarterTurnsMatchTheTablesOnRandomCrops) {
  const PositionCodedNv21Frame frame(1280, 640);
  std::mt19937 engine(6);
  std::uniform_real_distribution<float> percent(0.3f, 1.0f);
  std::uniform_real_distribution<float> offset(0.01f, 0.45f);
  std::uniform_int_distribution<int> width(40, 400);
  std::uniform_int_distribution<int> height(40, 300);
  int tested = 0;
  for (int trial = 0; trial < 200 && tested < 40; ++trial) {
    const nv21::Config config = MakeConfig(frame, width(engine), height(engine), percent(engine),
                                           offset(engine), trial % 2 ? 90 : 270, (trial / 2) % 2);
    bool inside = true;
    for (int r = 0; r < config.targetHeight && inside; ++r) {
      for (int c = 0; c < config.targetWidth && inside; ++c) {
        const Point2Di p = QuarterTurnSource(config, c, r);
        inside = p.x >= 0 && p.x < 1280 && p.y >= 0 && p.y < 640;
      }
    }
    if (!inside) continue;
    ++tested;
    SCOPED_TRACE("trial " + std::to_string(trial));
    const Output out = Convert(frame, config);
    ExpectMapping(frame, out, 0, [&](int c, int r) { return QuarterTurnSource(config, c, r); });
  }
  EXPECT_EQ(tested, 40);
}

// Quarter turns gather output rows in bands, four output columns at a time:
// heights on both sides of a band boundary and widths of every remainder, on
// the frame whose single-precision luma index varies along some output rows
// (width 301 above).
TEST(Nv21SamplingTest, QuarterTurnsMatchTheTablesAcrossBandEdges) {
  const PositionCodedNv21Frame frame(1280, 640);
  for (int tw : {301, 302, 303, 304}) {
    for (int th : {1, 2, 7, 15, 16, 17, 31, 32, 33, 79, 80, 81}) {
      for (int rotation : {90, 270}) {
        for (bool flip : {false, true}) {
          SCOPED_TRACE(std::to_string(tw) + " x " + std::to_string(th) + ", " +
                       std::to_string(rotation) + (flip ? " flip" : ""));
          const nv21::Config config = MakeConfig(frame, tw, th, 1.0f, 0.0f, rotation, flip);
          const Output out = Convert(frame, config);
          ExpectMapping(frame, out, 0, [&](int c, int r) {
            const Point2Di p = QuarterTurnSource(config, c, r);
            return Point2Di{std::min(std::max(p.x, 0), 1279), p.y};
          });
        }
      }
    }
  }
}

// A share above 1 counts as 1 everywhere, also in the quarter turns' row
// offset (which would otherwise start above the frame).
TEST(Nv21SamplingTest, PercentAboveOneCountsAsOne) {
  const PositionCodedNv21Frame frame(64, 48);
  for (int rotation : {0, 90, 180, 270}) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(std::to_string(rotation) + (flip ? " flip" : ""));
      const int tw = (rotation % 180) ? 24 : 32;
      const int th = (rotation % 180) ? 32 : 24;
      const Output one = Convert(frame, MakeConfig(frame, tw, th, 1.0f, 0.0f, rotation, flip));
      const Output more = Convert(frame, MakeConfig(frame, tw, th, 1.5f, 0.0f, rotation, flip));
      EXPECT_EQ(one.planes, more.planes);
    }
  }
}

// Shares and offsets that put the crop partly or wholly outside the frame:
// every sample is clamped into the frame (the frame buffer is exactly
// W*H*3/2 bytes, so the sanitizer build sees any read past it).
TEST(Nv21SamplingTest, CropsOutsideTheFrameSampleInsideIt) {
  const PositionCodedNv21Frame frame(32, 24);
  const float percents[] = {-1.0f, 0.0f, 0.3f, 1.0f, 2.5f, 1e30f, -1e30f};
  const float offsets[] = {-1e30f, -2.0f, -0.5f, 0.0f, 0.5f, 0.999f, 1.0f, 1.5f, 1e30f};
  const int sizes[][2] = {{1, 1}, {7, 5}, {40, 60}};
  for (int rotation : {0, 90, 180, 270}) {
    for (bool flip : {false, true}) {
      for (float percent : percents) {
        for (float offset : offsets) {
          for (const auto& size : sizes) {
            const Output out = Convert(
                frame, MakeConfig(frame, size[0], size[1], percent, offset, rotation, flip, 1));
            for (int y = 0; y < out.height; ++y) {
              for (int x = 1; x + 1 < out.width; ++x) {
                ASSERT_NE(SourceOf(frame, out, x, y).x, -1)
                    << "rotation " << rotation << " flip " << flip << " percent " << percent
                    << " offset " << offset << " size " << size[0] << "x" << size[1] << " at "
                    << x << "," << y;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavri
