/*
 * Checks the geometry types and the rounding helpers beneath them, mostly with tables whose
 * expected values were worked out by hand. Many cases sit where signed and unsigned arithmetic
 * part ways: negative corners, empty rectangles, sizes near 2^32 and coordinates at the ends of
 * int. The JSON tests parse text through JsonConfigHelper and then call Rect::FromJson. Where a
 * call is expected to fail, outputs often start from marker values, so that a partial write shows
 * up.
 */
#include "common/utility/geometry.h"

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "common/config/json_config_helper.h"

namespace tavri {

// Readable failure output for the value types.
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  // These operators stand in tavri itself, not in the unnamed namespace below, because gtest finds
  // them by argument-dependent lookup in the namespace of the type.
  return os << "Rect(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
std::ostream& operator<<(std::ostream& os, const Point2Di& p) {
  return os << "(" << p.x << ", " << p.y << ")";
}

namespace {

TEST(Rounding, NamedRulesAndSaturation) {
  // The two rules differ on negative halves: away from zero takes -2.5 to -3, while half up
  // computes floor(-2.5 + 0.5) = -2. Positive halves agree.
  EXPECT_EQ(RoundHalfAwayFromZero(2.5), 3);
  EXPECT_EQ(RoundHalfAwayFromZero(-2.5), -3);
  EXPECT_EQ(RoundHalfAwayFromZero(-2.4), -2);
  EXPECT_EQ(RoundHalfUp(2.5), 3);
  EXPECT_EQ(RoundHalfUp(-2.5), -2);
  EXPECT_EQ(RoundHalfUp(-2.6), -3);
  EXPECT_EQ(TruncateToInt(-2.9), -2);
  // A plain cast of an out-of-range double or a NaN to an integer is undefined in C++, so the
  // helpers have to give fixed results: the nearest limit, and 0 for NaN.
  EXPECT_EQ(TruncateToInt(1e20), INT_MAX);
  EXPECT_EQ(TruncateToInt(-1e20), INT_MIN);
  EXPECT_EQ(TruncateToInt(std::nan("")), 0);
  EXPECT_EQ(TruncateToUnsigned(-0.5), 0u);
  EXPECT_EQ(TruncateToUnsigned(7.9), 7u);
  EXPECT_EQ(TruncateToUnsigned(5e9), UINT_MAX);
  EXPECT_EQ(TruncateToUnsigned(std::nan("")), 0u);
  EXPECT_EQ(ClampToInt(int64_t(INT_MAX) + 1), INT_MAX);
  EXPECT_EQ(ClampToUnsigned(-1), 0u);
  EXPECT_EQ(ClampToUnsigned(int64_t(UINT_MAX) + 1), UINT_MAX);
}

// ---------------------------------------------------------------- Point2Df

TEST(Point2Df, AngleByQuadrantInBothRanges) {
  struct Case {
    Point2Df v;
    double unsignedAngle;
    double signedAngle;
  };
  // Makes (s, s) a vector of length 1 up to rounding, the case where x / norm is the cosine
  // itself.
  const double s = std::sqrt(0.5);
  const Case cases[] = {
      {{1, 0}, 0, 0},
      {{s, s}, kPi / 4, kPi / 4},
      {{0, 1}, kPi / 2, kPi / 2},
      {{-1, 1}, 3 * kPi / 4, 3 * kPi / 4},
      {{-1, 0}, kPi, kPi},  // the signed range is (-pi, pi]
      {{-1, -1}, 5 * kPi / 4, -3 * kPi / 4},
      {{0, -1}, 3 * kPi / 2, -kPi / 2},
      {{1, -1}, 7 * kPi / 4, -kPi / 4},
      {{5e-7, -5e-7}, 0, 0},  // shorter than 1e-6
  };
  for (const Case& c : cases) {
    // The two ranges differ only below the x axis. For (-1, -1) acos gives 3*pi/4, so the unsigned
    // angle is 2*pi - 3*pi/4 = 5*pi/4 and the signed one is 2*pi less. (-1, 0) has y >= 0 and
    // returns pi in both.
    EXPECT_NEAR(c.v.GetAngle(false), c.unsignedAngle, 1e-12) << c.v.x << ", " << c.v.y;
    EXPECT_NEAR(c.v.GetAngle(true), c.signedAngle, 1e-12) << c.v.x << ", " << c.v.y;
  }
}

TEST(Point2Df, RotateAboutACentre) {
  Point2Df p{2, 1};
  // The offset from the centre is (1, 0); a quarter turn makes it (0, 1), which puts the point at
  // (1, 2).
  EXPECT_EQ(p.Rotate(kPi / 2, 1, 1), 0);
  EXPECT_NEAR(p.x, 1, 1e-12);
  EXPECT_NEAR(p.y, 2, 1e-12);
  // Continues from the rotated point: half a turn takes the offset (0, 1) to (0, -1), so p ends at
  // (1, 0).
  EXPECT_EQ(p.Rotate(kPi, 1, 1), 0);
  EXPECT_NEAR(p.x, 1, 1e-12);
  EXPECT_NEAR(p.y, 0, 1e-12);
}

TEST(Point2Df, ArithmeticNormAndDistance) {
  const Point2Df a{3, 4};
  const Point2Df b{-1, 1};
  // The vectors are chosen as 3-4-5 triangles, with a - b = (4, 3), so the square roots come out
  // whole and exact comparison works.
  EXPECT_EQ(a.GetNorm(), 5);
  EXPECT_EQ(a.GetDistance(b), 5);
  const Point2Df sum = a + b;
  const Point2Df diff = a - b;
  const Point2Df half = a / 2;
  // Division by zero has to return the point as it was instead of infinities.
  const Point2Df same = a / 0;
  EXPECT_EQ(sum.x, 2);
  EXPECT_EQ(sum.y, 5);
  EXPECT_EQ(diff.x, 4);
  EXPECT_EQ(diff.y, 3);
  EXPECT_EQ(half.x, 1.5);
  EXPECT_EQ(half.y, 2);
  EXPECT_EQ(same.x, 3);
  EXPECT_EQ(same.y, 4);
}

// ---------------------------------------------------------------- Point2Di

TEST(Point2Di, OrderIsByXThenYWithoutOverflow) {
  EXPECT_TRUE((Point2Di{1, 9} < Point2Di{2, 0}));
  EXPECT_TRUE((Point2Di{1, 0} < Point2Di{1, 1}));
  EXPECT_FALSE((Point2Di{1, 1} < Point2Di{1, 1}));
  EXPECT_FALSE((Point2Di{2, 0} < Point2Di{1, 9}));
  // x - other.x overflows int here.
  EXPECT_TRUE((Point2Di{INT_MIN, 5} < Point2Di{INT_MAX, 0}));
  EXPECT_FALSE((Point2Di{INT_MAX, 0} < Point2Di{INT_MIN, 5}));

  // The set knows its elements only through operator<, so the repeated (-2, 7) merges when neither
  // copy is less than the other. Five entries become four.
  const std::set<Point2Di> points = {{3, 1}, {-2, 7}, {3, -1}, {-2, 7}, {INT_MIN, 0}};
  const std::vector<Point2Di> sorted(points.begin(), points.end());
  const std::vector<Point2Di> expected = {{INT_MIN, 0}, {-2, 7}, {3, -1}, {3, 1}};
  EXPECT_EQ(sorted, expected);
}

// ---------------------------------------------------------------- Rect

TEST(Rect, Constructors) {
  // Half the size is an integer division: 10 - 7 / 2 = 7 here, and -5 - 4 / 2 = -7 and -5 - 6 / 2
  // = -8 in the next line. A negative centre must not turn the subtraction unsigned.
  EXPECT_EQ(Rect(7, 7, Point2Di{10, 10}), Rect(7, 7, 7, 7));
  EXPECT_EQ(Rect(4, 6, Point2Di{-5, -5}), Rect(-7, -8, 4, 6));
  // Both extremes belong to the box: x runs from -3 to 5, which is 9 columns, and y from -2 to 4,
  // which is 7 rows. By the same count a single point gives a box of 1 by 1.
  EXPECT_EQ(Rect(std::vector<Point2Di>{{-3, 4}, {5, -2}, {0, 0}}), Rect(-3, -2, 9, 7));
  EXPECT_EQ(Rect(std::vector<Point2Di>{{2, 3}}), Rect(2, 3, 1, 1));
  // Halves round away from zero: -2.5 -> -3, 3.5 -> 4, 1.4 -> 1, 2.6 -> 3.
  EXPECT_EQ(Rect(std::vector<Point2Df>{{-2.5, 1.4}, {3.5, 2.6}}), Rect(-3, 1, 8, 3));
  EXPECT_EQ(Rect(std::vector<Point2Di>{}), Rect());
  EXPECT_EQ(Rect(std::vector<Point2Df>{}), Rect());
}

TEST(Rect, CornersAndCentres) {
  // Covers columns -2 to 1 and rows 3 to 7, so the right column is on the other side of zero from
  // x.
  const Rect r(-2, 3, 4, 5);
  EXPECT_EQ(r.GetRight(), 1);
  EXPECT_EQ(r.GetBottom(), 7);
  EXPECT_EQ(r.GetTopLeft(), (Point2Di{-2, 3}));
  EXPECT_EQ(r.GetTopRight(), (Point2Di{1, 3}));
  EXPECT_EQ(r.GetBottomLeft(), (Point2Di{-2, 7}));
  const std::vector<Point2Di> corners = {{-2, 3}, {1, 3}, {-2, 7}, {1, 7}};
  EXPECT_EQ(r.GetCorners(), corners);
  EXPECT_EQ(r.GetCenter(), (Point2Di{0, 5}));
  // The integer centre drops the half pixel: -10 + 7 / 2 = -7, whereas the double version keeps it
  // and gives -6.5.
  EXPECT_EQ(Rect(-10, -10, 7, 7).GetCenter(), (Point2Di{-7, -7}));
  EXPECT_EQ(Rect(-10, -10, 7, 7).GetCenterF().x, -6.5);
  EXPECT_EQ(Rect(-10, -10, 7, 7).GetCenterF().y, -6.5);
  // An empty rectangle ends one before its corner.
  EXPECT_EQ(Rect(-3, 0, 0, 0).GetRight(), -4);
}

TEST(Rect, AreasBeyond32Bits) {
  const Rect big(0, 0, 70000, 70000);
  EXPECT_EQ(big.GetArea64(), int64_t(70000) * 70000);
  // 70000 * 70000 is 4900000000; less 2^32 that leaves 605032704, the value expected of the
  // unsigned product.
  EXPECT_EQ(big.GetArea(), unsigned(uint64_t(70000) * 70000));  // wraps, as documented
  // The ratio would be wrong if it were built on the wrapped area; it multiplies the sides as
  // doubles.
  EXPECT_DOUBLE_EQ(big.GetOverlapRatio(Rect(0, 0, 70000, 35000)), 0.5);
}

// Intersection, union, overlap ratio and containment of a in b.
struct PairCase {
  const char* name;
  Rect a;
  Rect b;
  Rect intersection;
  Rect unionRect;
  double overlap;
  // Holds for a in b and not the reverse, so the loop below tests containment in this direction
  // alone.
  bool aInsideB;
};

TEST(Rect, PairTable) {
  // The overlap column is intersection area over union area, not over the bounding box in
  // unionRect. For "one pixel" that is 1 / (100 + 25 - 1) = 1 / 124, although the box has 14 * 14
  // = 196 pixels. For "negative x overlap" it is 6 / (48 + 100 - 6) = 6 / 142. "touching" shares
  // nothing, because the last column of a is 9 and b starts at 10.
  const PairCase cases[] = {
      {"touching", {0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}, {0, 0, 15, 10}, 0.0, false},
      {"one pixel", {0, 0, 10, 10}, {9, 9, 5, 5}, {9, 9, 1, 1}, {0, 0, 14, 14}, 1.0 / 124, false},
      {"contained", {2, 3, 4, 5}, {0, 0, 10, 10}, {2, 3, 4, 5}, {0, 0, 10, 10}, 0.2, true},
      {"identical", {-5, -5, 3, 3}, {-5, -5, 3, 3}, {-5, -5, 3, 3}, {-5, -5, 3, 3}, 1.0, true},
      {"one column too wide", {0, 0, 11, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 11, 10},
       100.0 / 110, false},
      {"negative x overlap", {-10, -5, 8, 6}, {-4, -2, 10, 10}, {-4, -2, 2, 3},
       {-10, -5, 16, 13}, 6.0 / 142, false},
      // With unsigned corner arithmetic the right edge of a wraps to 4294967294.
      {"negative x apart", {-3, 0, 2, 2}, {0, 0, 5, 5}, {0, 0, 0, 0}, {-3, 0, 8, 5}, 0.0, false},
      {"negative inside negative", {-8, -9, 3, 2}, {-10, -10, 5, 5}, {-8, -9, 3, 2},
       {-10, -10, 5, 5}, 6.0 / 25, true},
      {"empty a far away", {50, 50, 0, 0}, {1, 2, 3, 4}, {0, 0, 0, 0}, {1, 2, 3, 4}, 0.0, false},
      {"empty b", {1, 2, 3, 4}, {-50, 9, 7, 0}, {0, 0, 0, 0}, {1, 2, 3, 4}, 0.0, false},
      {"both empty", {0, 0, 0, 0}, {3, 3, 0, 5}, {0, 0, 0, 0}, {3, 3, 0, 5}, 0.0, false},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.GetIntersection(c.b), c.intersection);
    EXPECT_EQ(c.b.GetIntersection(c.a), c.intersection);
    EXPECT_EQ(c.a.GetIntersectionArea(c.b), c.intersection.GetArea());
    // Tested in one order only: with two empty operands GetUnion returns its argument, so "both
    // empty" would give a different rectangle the other way round.
    EXPECT_EQ(c.a.GetUnion(c.b), c.unionRect);
    EXPECT_DOUBLE_EQ(c.a.GetOverlapRatio(c.b), c.overlap);
    EXPECT_DOUBLE_EQ(c.b.GetOverlapRatio(c.a), c.overlap);
    EXPECT_EQ(c.a.IsInside(c.b), c.aInsideB);
    // The overload with four ints takes inclusive edges and must agree with the Rect overload. The
    // table's edges are small enough for the casts to keep their values.
    EXPECT_EQ(c.a.IsInside(c.b.x, c.b.y, int(c.b.GetRight()), int(c.b.GetBottom())), c.aInsideB);
  }
}

TEST(Rect, ContainmentBoundsAreInclusive) {
  // Ten columns from 0 end at 9, exactly on the bound. The three failures below each cross one
  // bound by one pixel: right, bottom and left.
  EXPECT_TRUE(Rect(0, 0, 10, 10).IsInside(0, 0, 9, 9));
  EXPECT_FALSE(Rect(0, 0, 11, 10).IsInside(0, 0, 9, 9));
  EXPECT_FALSE(Rect(0, 0, 10, 11).IsInside(0, 0, 9, 9));
  EXPECT_FALSE(Rect(-1, 0, 10, 10).IsInside(0, 0, 9, 9));
  EXPECT_TRUE(Rect(-10, -10, 10, 10).IsInside(-10, -10, -1, -1));
  EXPECT_FALSE(Rect(-10, -10, 10, 10).IsInside(-10, -10, -2, -1));
  // A box at INT_MAX: its right edge only fits in 64 bits.
  EXPECT_TRUE(Rect(INT_MAX - 1, 0, 2, 1).IsInside(Rect(INT_MAX - 1, 0, 2, 1)));
}

TEST(Rect, ScaleXAndScaleYRoundHalfUp) {
  struct Case {
    int pos;
    unsigned size;
    double f;
    int scaledPos;
    unsigned scaledSize;
  };
  // Positions use floor and sizes use truncation, both after adding 0.5. For -4 and 0.3 the
  // position is floor(-0.7) = -1, and the size 4 gives 1.7, cut to 1.
  const Case cases[] = {
      {-3, 5, 1.0, -3, 5},   // scaling by 1 changes nothing
      {3, 5, 0.5, 2, 3},     // 1.5 -> 2, 2.5 -> 3
      {-3, 5, 0.5, -1, 3},   // -1.5 -> -1
      {-5, 4, 0.5, -2, 2},   // -2.5 -> -2
      {-4, 4, 0.3, -1, 1},   // -1.2 -> -1 (truncating x*f + 0.5 would give 0)
      {7, 10, 1.25, 9, 13},  // 8.75 -> 9, 12.5 -> 13
      {10, 10, 0.0, 0, 0},
      {-2, 3, -1.0, 2, 0},  // a negative size saturates at 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos << " " << c.size << " by " << c.f);
    // The other axis holds 100 and 50, values that must come through unchanged; comparing whole
    // rectangles proves that scaling one axis leaves the other alone.
    Rect horizontal(c.pos, 100, c.size, 50);
    EXPECT_EQ(horizontal.ScaleX(c.f), 0);
    EXPECT_EQ(horizontal, Rect(c.scaledPos, 100, c.scaledSize, 50));
    Rect vertical(100, c.pos, 50, c.size);
    EXPECT_EQ(vertical.ScaleY(c.f), 0);
    EXPECT_EQ(vertical, Rect(100, c.scaledPos, 50, c.scaledSize));
  }
}

TEST(Rect, ScaleAroundCenter) {
  struct Case {
    Rect before;
    double f;
    Rect after;
  };
  // The new corner is x + width / 2 - w / 2, with both halves truncated. Doubling (10, 7) gives 10
  // + 3 - 7 = 6. For the fourth rectangle after that, 0 + 5 - 15 / 2 = -2 and 0 + 10 - 30 / 2 =
  // -5.
  const Case cases[] = {
      {{10, 10, 7, 7}, 0.5, {12, 12, 3, 3}},
      {{10, 10, 7, 7}, 1.0, {10, 10, 7, 7}},
      {{10, 10, 7, 7}, 2.0, {6, 6, 14, 14}},
      {{-10, -10, 8, 8}, 0.5, {-8, -8, 4, 4}},
      {{-3, -3, 3, 5}, 0.5, {-2, -2, 1, 2}},
      {{0, 0, 10, 20}, 1.5, {-2, -5, 15, 30}},
  };
  for (const Case& c : cases) {
    Rect r = c.before;
    EXPECT_EQ(r.ScaleAroundCenter(c.f), 0);
    EXPECT_EQ(r, c.after) << c.before << " by " << c.f;
  }
}

// ---------------------------------------------------------------- Rect JSON

Json::Value RectJson(const char* text) {
  JsonConfigHelper helper;
  // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in a
  // function with a result.
  EXPECT_EQ(helper.LoadFromString(text, false), 0) << text;
  return helper.GetRoot();
}

// The largest sizes FromJson accepts: areas past INT64_MAX stay defined and a
// box overlaps itself fully.
TEST(RectJson, LargestAcceptedSizesKeepAreasAndOverlapsDefined) {
  struct Case {
    const char* text;
    int64_t area64;
  };
  const int64_t max = std::numeric_limits<int64_t>::max();
  // The third and fourth rows enclose the limit. (2^32 - 1) * (2^31 + 1) is 2^63 + 2^31 - 1 and
  // saturates, while (2^32 - 1) * 2^31 is 2^63 - 2^31 and still fits.
  const Case cases[] = {
      {R"({"x": 0, "y": 0, "w": 4294967295, "h": 4294967295})", max},
      {R"({"x": 2147483647, "y": -2147483648, "w": 4294967295, "h": 4294967295})", max},
      {R"({"x": 0, "y": 0, "w": 4294967295, "h": 2147483649})", max},
      {R"({"x": 0, "y": 0, "w": 4294967295, "h": 2147483648})",
       int64_t(4294967295LL) * 2147483648LL},
      {R"({"x": -2147483648, "y": 5, "w": 4294967295, "h": 1})", 4294967295LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rect r;
    ASSERT_EQ(r.FromJson(RectJson(c.text)), 0);
    EXPECT_EQ(r.GetArea64(), c.area64);
    EXPECT_EQ(r.GetIntersection(r), r);
    EXPECT_EQ(r.GetUnion(r), r);
    EXPECT_DOUBLE_EQ(r.GetOverlapRatio(r), 1.0);
    // The height is halved as an integer, so the expected ratio uses the same division. In the
    // last row 1 / 2 is 0, which makes the second rectangle empty and the ratio 0.
    EXPECT_DOUBLE_EQ(r.GetOverlapRatio(Rect(r.x, r.y, r.width, r.height / 2)),
                     double(r.height / 2) / r.height);
    EXPECT_EQ(r.GetOverlapRatio(Rect()), 0.0);
  }
}

TEST(RectJson, RoundTrip) {
  const Rect r(-5, 7, 30, 40);
  // Starts as a string, so ToJson has to replace the value rather than add keys to it.
  Json::Value out("not an object");
  ASSERT_EQ(r.ToJson(&out), 0);
  ASSERT_TRUE(out.isObject());
  EXPECT_EQ(out.size(), 4u);
  for (const char* key : {"x", "y", "w", "h"}) {
    EXPECT_TRUE(out[key].isInt()) << key;
  }
  EXPECT_EQ(out["x"].asInt(), -5);
  EXPECT_EQ(out["y"].asInt(), 7);
  EXPECT_EQ(out["w"].asInt(), 30);
  EXPECT_EQ(out["h"].asInt(), 40);

  JsonConfigHelper helper;
  ASSERT_EQ(helper.SetRoot(out), 0);
  // Goes through text on purpose: the values are parsed again before FromJson reads them, as they
  // would be from a stored configuration.
  Json::Value reparsed = RectJson(helper.ToCompactString().c_str());
  Rect back;
  ASSERT_EQ(back.FromJson(reparsed), 0);
  EXPECT_EQ(back, r);
  EXPECT_EQ(r.ToJson(nullptr), status::kInvalidInput);
}

TEST(RectJson, RejectedInputLeavesTheRectangleUnchanged) {
  struct Case {
    const char* text;
    int code;
  };
  // A null value counts as an object with its keys missing, but an array is a wrong type. A width
  // of 4294967296 is one above UINT_MAX and gives the range code, whereas an x of 3000000000 gives
  // the type code in this unscaled form.
  const Case cases[] = {
      {R"({"y": 2, "w": 3, "h": 4})", -10302},
      {R"({"x": 1, "w": 3, "h": 4})", -10302},
      {R"({"x": 1, "y": 2, "h": 4})", -10302},
      {R"({"x": 1, "y": 2, "w": 3})", -10302},
      {R"(null)", -10302},
      {R"({"x": 1, "y": 2, "w": -3, "h": 4})", -10031},
      {R"({"x": 1, "y": 2, "w": 3, "h": -1})", -10031},
      {R"({"x": 1, "y": 2, "w": 4294967296, "h": 4})", -10031},
      {R"({"x": "one", "y": 2, "w": 3, "h": 4})", -10309},
      {R"({"x": 3000000000, "y": 2, "w": 3, "h": 4})", -10309},
      {R"([1, 2, 3, 4])", -10309},
  };
  // No value here occurs in the table's inputs, so a single field assigned before the failure
  // would be noticed.
  const Rect before(11, 12, 13, 14);
  for (const Case& c : cases) {
    Rect r = before;
    EXPECT_EQ(r.FromJson(RectJson(c.text)), c.code) << c.text;
    EXPECT_EQ(r, before) << c.text;
  }
}

TEST(RectJson, ScaledReadRoundsHalfAwayFromZero) {
  Rect r;
  ASSERT_EQ(r.FromJson(RectJson(R"({"x": 10, "y": -3, "w": 5, "h": 7})"), 0.5), 0);
  EXPECT_EQ(r, Rect(5, -2, 3, 4));  // -1.5 -> -2, 2.5 -> 3, 3.5 -> 4
  // The products are 2.5, 5.5, 20.4 and 0.8, which round to 3, 6, 20 and 1.
  ASSERT_EQ(r.FromJson(RectJson(R"({"x": 1.25, "y": 2.75, "w": 10.2, "h": 0.4})"), 2.0), 0);
  EXPECT_EQ(r, Rect(3, 6, 20, 1));

  struct Case {
    const char* text;
    double scale;
    int code;
  };
  // Range is judged after scaling: a width of 3 fails with scale -1.0, and infinity fails as well.
  // An x of 3e9 gives the range code here, unlike in the unscaled form, because values are read as
  // doubles first.
  const Case rejected[] = {
      {R"({"x": 1, "y": 2, "w": 3})", 1.0, -10302},
      {R"({"x": 1, "y": 2, "w": -3, "h": 4})", 1.0, -10031},
      {R"({"x": 1, "y": 2, "w": 3, "h": 4})", -1.0, -10031},
      {R"({"x": 1, "y": 2, "w": 1e12, "h": 4})", 1.0, -10031},
      {R"({"x": 3e9, "y": 2, "w": 3, "h": 4})", 1.0, -10031},
      {R"({"x": 1, "y": 2, "w": 3, "h": 4})", std::numeric_limits<double>::infinity(), -10031},
      {R"({"x": 1, "y": [2], "w": 3, "h": 4})", 1.0, -10309},
  };
  const Rect before(11, 12, 13, 14);
  for (const Case& c : rejected) {
    Rect kept = before;
    EXPECT_EQ(kept.FromJson(RectJson(c.text), c.scale), c.code) << c.text;
    EXPECT_EQ(kept, before) << c.text;
  }
}

TEST(RectJson, MemberOfAParent) {
  const Json::Value parent = RectJson(R"({"box": {"x": 4, "y": 6, "w": 8, "h": 10}, "n": 1})");
  Rect r;
  // Doubles as setup: the scaled result stays in r and must survive the three failing reads below.
  ASSERT_EQ(r.FromJson(parent, "box", 0.5), 0);
  EXPECT_EQ(r, Rect(2, 3, 4, 5));
  const Rect before = r;
  EXPECT_EQ(r.FromJson(parent, "missing", 1.0), -10302);
  EXPECT_EQ(r.FromJson(parent, "n", 1.0), -10309);  // a number is not an object
  EXPECT_EQ(r.FromJson(RectJson("[1]"), "box", 1.0), -10309);
  EXPECT_EQ(r, before);
}

// ---------------------------------------------------------------- Line

TEST(Line, IntersectionAndParallelLines) {
  struct Case {
    Line first;
    Line second;
    bool meets;
    Point2Df at;
  };
  // Two spellings of the same line have a zero determinant, just like separate parallels, so they
  // do not meet in one point. Equal end points give a = b = 0, which makes the determinant zero
  // against any other line.
  const Case cases[] = {
      {Line({0, 0}, {1, 1}), Line({0, 2}, {2, 0}), true, {1, 1}},
      {Line({3, -7}, {3, 5}), Line({-1, -2}, {4, -2}), true, {3, -2}},
      {Line(1, 0, -1), Line(0, 1, -2), true, {1, 2}},
      {Line({0, 0}, {1, 1}), Line({0, 1}, {1, 2}), false, {}},
      {Line({0, 0}, {1, 1}), Line({2, 2}, {5, 5}), false, {}},  // the same line
      {Line({0, 0}, {0, 0}), Line({0, 1}, {1, 2}), false, {}},  // degenerate
  };
  for (const Case& c : cases) {
    // Marker coordinates that no row expects, used to show that a failed intersection writes
    // nothing.
    Point2Df out{-99, -99};
    EXPECT_EQ(c.first.GetIntersection(c.second, &out), c.meets);
    if (c.meets) {
      EXPECT_NEAR(out.x, c.at.x, 1e-12);
      EXPECT_NEAR(out.y, c.at.y, 1e-12);
    } else {
      EXPECT_EQ(out.x, -99);  // untouched
      EXPECT_EQ(out.y, -99);
    }
  }
  EXPECT_FALSE(Line(1, 0, -1).GetIntersection(Line(0, 1, -2), nullptr));
}

TEST(Line, PerpendicularFoot) {
  const Point2Df onX = Line({0, 0}, {1, 0}).GetPerpendicularFoot({3, 4});
  EXPECT_NEAR(onX.x, 3, 1e-12);
  EXPECT_NEAR(onX.y, 0, 1e-12);
  // The perpendicular to y = x through (2, 0) is x + y = 2, which crosses it at (1, 1).
  const Point2Df onDiagonal = Line({0, 0}, {1, 1}).GetPerpendicularFoot({2, 0});
  EXPECT_NEAR(onDiagonal.x, 1, 1e-12);
  EXPECT_NEAR(onDiagonal.y, 1, 1e-12);
  const Point2Df onPoint = Line({0, 0}, {1, 1}).GetPerpendicularFoot({-3, -3});
  EXPECT_NEAR(onPoint.x, -3, 1e-12);
  EXPECT_NEAR(onPoint.y, -3, 1e-12);
  // Equal points give a line with a = b = 0; its perpendicular is degenerate too, the intersection
  // fails and the fallback (0, 0) is returned.
  const Point2Df degenerate = Line({2, 2}, {2, 2}).GetPerpendicularFoot({5, 6});
  EXPECT_EQ(degenerate.x, 0);
  EXPECT_EQ(degenerate.y, 0);
}

TEST(FitLine, ExactLinesAndLeastSquares) {
  // y = 2x + 1.
  const std::vector<Point2Df> onLine = {{-1, -1}, {0, 1}, {2, 5}, {3.5, 8}};
  Point2Df p0, p1;
  ASSERT_EQ(FitLinePoints(onLine, &p0, &p1), 0);
  EXPECT_EQ(p0.x, 0);
  EXPECT_NEAR(p0.y, 1, 1e-12);
  EXPECT_EQ(p1.x, 1);
  EXPECT_NEAR(p1.y, 3, 1e-12);
  Line line;
  ASSERT_EQ(FitLine(onLine, &line), 0);
  // The fitted line comes out as a = -2, b = 1, c = -1, so its left side has to vanish at the
  // input points.
  for (const Point2Df& p : onLine) EXPECT_NEAR(line.a * p.x + line.b * p.y + line.c, 0, 1e-12);

  // n = 4, Sx = 6, Sy = 4, Sxx = 14, Sxy = 9, D = 20: m = 0.1, k = 0.6.
  ASSERT_EQ(FitLinePoints({{0, 0}, {1, 1}, {2, 1}, {3, 2}}, &p0, &p1), 0);
  EXPECT_NEAR(p0.y, 0.1, 1e-12);
  EXPECT_NEAR(p1.y, 0.7, 1e-12);

  // With equal y values the slope is (2 * 9 - 3 * 6) / 121 = 0, so both returned points have the
  // height 3.
  ASSERT_EQ(FitLinePoints({{-4, 3}, {7, 3}}, &p0, &p1), 0);  // horizontal
  EXPECT_NEAR(p0.y, 3, 1e-12);
  EXPECT_NEAR(p1.y, 3, 1e-12);
}

TEST(FitLine, NoFitWithoutTwoDistinctX) {
  // The second list shows why the limit is relative: its 5.6e-17 is not zero, but the limit 1e-12
  // * n * Sxx is about 2.5e-13 and still rejects it. One point gives D = 1 - 1 = 0.
  const std::vector<std::vector<Point2Df>> inputs = {
      {{3, 0}, {3, 1}, {3, 5}},                 // vertical
      {{0.1, 0}, {0.1, 1}, {0.1, 2}, {0.1, 3}, {0.1, 4}},  // D = 5.6e-17 from rounding
      {{1, 1}},
      {},
  };
  for (const std::vector<Point2Df>& pts : inputs) {
    Point2Df p0{7, 7}, p1{7, 7};
    EXPECT_EQ(FitLinePoints(pts, &p0, &p1), -10000) << pts.size() << " points";
    EXPECT_EQ(p0.y, 7);
    EXPECT_EQ(p1.y, 7);
    // Already a valid line, so the check of c shows that FitLine assigns its output only after a
    // successful fit.
    Line line(1, 2, 3);
    EXPECT_EQ(FitLine(pts, &line), -10000);
    EXPECT_EQ(line.c, 3);
  }
  Point2Df p;
  EXPECT_EQ(FitLinePoints({{0, 0}, {1, 1}}, &p, nullptr), -10000);
  EXPECT_EQ(FitLine({{0, 0}, {1, 1}}, nullptr), -10000);
}

// ---------------------------------------------------------------- Triangle

TEST(Triangle, EdgesCountAsInsideForEitherWinding) {
  const Triangle counterClockwise{{0, 0}, {4, 0}, {0, 4}};
  // The same corners in the other order. At (1, 1) the three cross products are 8, 4 and 4 for the
  // first triangle and negative for this one, so IsInside has to accept either common sign.
  const Triangle clockwise{{0, 0}, {0, 4}, {4, 0}};
  struct Case {
    double x, y;
    bool inside;
  };
  // A point on an edge makes one product zero, which the 1e-12 tolerance admits. (1, -1e-9) gives
  // -4e-9 for the bottom edge, well past that tolerance, and is outside.
  const Case cases[] = {
      {1, 1, true},      {2, 0, true},     {0, 3, true},   {2, 2, true},  // edges
      {0, 0, true},      {4, 0, true},                                    // vertices
      {3, 3, false},     {-0.1, 1, false}, {1, -1e-9, false}, {5, 0, false},
      {2.0001, 2, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(counterClockwise.IsInside(c.x, c.y), c.inside) << c.x << ", " << c.y;
    EXPECT_EQ(clockwise.IsInside(c.x, c.y), c.inside) << c.x << ", " << c.y;
  }
}

}  // namespace
}  // namespace tavri
