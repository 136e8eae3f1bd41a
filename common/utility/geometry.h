// Plain geometry values: points, integer rectangles with inclusive corners,
// lines a*x + b*y + c = 0 and triangles, with their small helpers.
//
// Rect has a signed corner and an unsigned size. Every edge computation goes
// through the signed 64-bit helpers Rect::GetRight, GetBottom and GetArea64:
// mixing int and unsigned in x + width - 1 would silently become unsigned.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <json/forwards.h>

#include "common/utility/rounding.h"

namespace tavri {

constexpr double kPi = 3.141592653589793;

// A point or 2-D vector with double coordinates.
struct Point2Df {
  double x = 0.0;
  double y = 0.0;

  double GetNorm() const { return std::sqrt(x * x + y * y); }
  double GetDistance(const Point2Df& other) const {
    const double dx = x - other.x;
    const double dy = y - other.y;
    return std::sqrt(dx * dx + dy * dy);
  }
  // Angle to the positive x axis in radians: [0, 2*pi), or (-pi, pi] with
  // signedRange; 0 for a vector shorter than 1e-6.
  double GetAngle(bool signedRange) const;
  // Rotates in place by angle radians about (cx, cy); 0.
  int Rotate(double angle, double cx, double cy);

  Point2Df operator+(const Point2Df& other) const { return {x + other.x, y + other.y}; }
  Point2Df operator-(const Point2Df& other) const { return {x - other.x, y - other.y}; }
  // Both coordinates divided by d; d == 0 leaves the point unchanged.
  Point2Df operator/(double d) const {
    if (d == 0.0) return *this;
    return {x / d, y / d};
  }
};

// An integer pixel position.
struct Point2Di {
  int x = 0;
  int y = 0;

  // Key order of sorted sets and maps: by x, then by y.
  bool operator<(const Point2Di& other) const {
    return x < other.x || (x == other.x && y < other.y);
  }
  bool operator==(const Point2Di& other) const { return x == other.x && y == other.y; }
  bool operator!=(const Point2Di& other) const { return !(*this == other); }
};

// Axis-aligned rectangle covering the pixels x .. x+width-1, y .. y+height-1.
class Rect {
 public:
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;

  Rect() = default;
  Rect(int x, int y, unsigned width, unsigned height) : x(x), y(y), width(width), height(height) {}
  // The given size centred on center (integer halves).
  Rect(unsigned width, unsigned height, const Point2Di& center)
      : x(ClampToInt(int64_t(center.x) - width / 2)),
        y(ClampToInt(int64_t(center.y) - height / 2)),
        width(width),
        height(height) {}
  // Bounding boxes; an empty list gives (0, 0, 0, 0). Double coordinates are
  // first rounded to the nearest integer, halves away from zero.
  explicit Rect(const std::vector<Point2Di>& points);
  explicit Rect(const std::vector<Point2Df>& points);

  // Signed corner arithmetic: last column, last row and area. An empty
  // rectangle has GetRight() == x - 1 (or GetBottom() == y - 1).
  int64_t GetRight() const { return int64_t(x) + int64_t(width) - 1; }
  int64_t GetBottom() const { return int64_t(y) + int64_t(height) - 1; }
  // Areas beyond INT64_MAX (both sides near 2^32) give INT64_MAX.
  int64_t GetArea64() const {
    const uint64_t area = uint64_t(width) * uint64_t(height);
    return area > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(area);
  }

  Point2Di GetCenter() const {
    return {ClampToInt(int64_t(x) + width / 2), ClampToInt(int64_t(y) + height / 2)};
  }
  Point2Df GetCenterF() const { return {x + width * 0.5, y + height * 0.5}; }
  Point2Di GetTopLeft() const { return {x, y}; }
  Point2Di GetTopRight() const { return {ClampToInt(GetRight()), y}; }
  Point2Di GetBottomLeft() const { return {x, ClampToInt(GetBottom())}; }
  // Top-left, top-right, bottom-left, bottom-right.
  std::vector<Point2Di> GetCorners() const;
  // width * height in unsigned arithmetic (wraps for areas of 2^32 and more;
  // GetArea64 does not).
  unsigned GetArea() const { return width * height; }

  // The common pixels, or (0, 0, 0, 0) when there are none.
  Rect GetIntersection(const Rect& other) const {
    const int64_t top = y > other.y ? y : other.y;
    const int64_t left = x > other.x ? x : other.x;
    const int64_t bottom = GetBottom() < other.GetBottom() ? GetBottom() : other.GetBottom();
    const int64_t right = GetRight() < other.GetRight() ? GetRight() : other.GetRight();
    if (bottom >= top && right >= left) {
      return Rect(int(left), int(top), unsigned(right - left + 1), unsigned(bottom - top + 1));
    }
    return Rect();
  }
  unsigned GetIntersectionArea(const Rect& other) const { return GetIntersection(other).GetArea(); }
  // Intersection over union; 0 when the union is empty. Areas in double, so
  // that every size gives a ratio in [0, 1].
  double GetOverlapRatio(const Rect& other) const {
    const Rect common = GetIntersection(other);
    const double inter = double(common.width) * double(common.height);
    const double uni = double(width) * double(height) + double(other.width) * double(other.height) - inter;
    if (uni < 1e-6) return 0.0;
    return inter / uni;
  }
  // Smallest rectangle holding both; an empty operand yields the other one.
  Rect GetUnion(const Rect& other) const;
  // Both corners within [left, right] x [top, bottom], bounds inclusive.
  bool IsInside(int left, int top, int right, int bottom) const {
    return IsInsideEdges(left, top, right, bottom);
  }
  bool IsInside(const Rect& box) const {
    return IsInsideEdges(box.x, box.y, box.GetRight(), box.GetBottom());
  }

  // x = floor(x*f + 0.5), width = (unsigned)(width*f + 0.5); 0.
  int ScaleX(double f);
  // The same for y and height; 0.
  int ScaleY(double f);
  // Size scaled and truncated, centre kept (integer halves); 0.
  int ScaleAroundCenter(double f);

  // The JSON form (defined in common/config/rect_json.cpp).
  // {"x", "y", "w", "h"} as integers; -10000 for a null out.
  int ToJson(Json::Value* out) const;
  // -10302 when a key is missing, -10031 when "w" or "h" is negative or a
  // value does not fit, -10309 for a value of the wrong type. Nothing is
  // changed unless the result is 0.
  int FromJson(const Json::Value& value);
  // Every value read as a double, times scale, rounded half away from zero.
  int FromJson(const Json::Value& value, double scale);
  // The scaled form on member key of parent; -10302 when it is missing.
  int FromJson(const Json::Value& parent, const std::string& key, double scale);

  bool operator==(const Rect& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
  bool operator!=(const Rect& other) const { return !(*this == other); }

 private:
  bool IsInsideEdges(int64_t left, int64_t top, int64_t right, int64_t bottom) const {
    const int64_t r = GetRight();
    const int64_t b = GetBottom();
    return x >= left && x <= right && y >= top && y <= bottom && r >= left && r <= right &&
           b >= top && b <= bottom;
  }
};

// The line a*x + b*y + c = 0.
struct Line {
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;

  Line() = default;
  Line(double a, double b, double c) : a(a), b(b), c(c) {}
  // The line through p1 and p2.
  Line(const Point2Df& p1, const Point2Df& p2) : a(p1.y - p2.y), b(p2.x - p1.x), c(0.0) {
    c = -(p1.x * a + p1.y * b);
  }

  // The common point; false (out untouched) for parallel lines or a null out.
  bool GetIntersection(const Line& other, Point2Df* out) const;
  // The foot of the perpendicular from p; (0, 0) for a degenerate line.
  Point2Df GetPerpendicularFoot(const Point2Df& p) const;
};

// Least-squares fit of y = k*x + m: p0 = (0, m), p1 = (1, m + k); 0.
// -10000 for fewer than two distinct x values (no such fit) or a null output.
int FitLinePoints(const std::vector<Point2Df>& pts, Point2Df* p0, Point2Df* p1);
// The fitted line as a Line; codes of FitLinePoints, -10000 for a null out.
int FitLine(const std::vector<Point2Df>& pts, Line* out);

struct Triangle {
  Point2Df a;
  Point2Df b;
  Point2Df c;

  // Inside or on an edge, for either winding.
  bool IsInside(double x, double y) const {
    const double dax = a.x - x, day = a.y - y;
    const double dbx = b.x - x, dby = b.y - y;
    const double dcx = c.x - x, dcy = c.y - y;
    const double c1 = dbx * dcy - dby * dcx;
    const double c2 = dax * dby - day * dbx;
    const double c3 = dcx * day - dcy * dax;
    return (c1 > -1e-12 && c2 > -1e-12 && c3 > -1e-12) || (c1 < 1e-12 && c2 < 1e-12 && c3 < 1e-12);
  }
};

}  // namespace tavri
