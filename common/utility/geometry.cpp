/*
 * Holds the longer computations of the geometry types: angles and rotation, bounding boxes, union
 * and scaling of rectangles, line intersection and least-squares fitting. Rectangle edges are
 * computed in 64 bits and clamped when they go back into the 32-bit fields. The line functions
 * build on each other: FitLine turns the two points of FitLinePoints into a Line, and
 * GetPerpendicularFoot intersects the line with a perpendicular it constructs.
 */
#include "common/utility/geometry.h"

#include <algorithm>

#include "common/utility/status.h"

namespace tavri {

double Point2Df::GetAngle(bool signedRange) const {
  const double norm = GetNorm();
  // Returning before the division keeps a zero vector from giving 0 / 0.
  if (norm < 1e-6) return 0.0;
  // x / norm can leave [-1, 1] by one ulp.
  const double cosine = std::min(1.0, std::max(-1.0, x / norm));
  if (y >= 0) return std::acos(cosine);
  // acos covers just the upper half plane, so the lower one is mirrored: (0, -1) gives 2*pi - pi/2
  // = 3*pi/2, or -pi/2 in the signed range.
  const double angle = 2 * kPi - std::acos(cosine);
  return signedRange ? angle - 2 * kPi : angle;
}

int Point2Df::Rotate(double angle, double cx, double cy) {
  const double cosine = std::cos(angle);
  const double sine = std::sin(angle);
  // Both offsets are taken before x is overwritten, because the new y needs the old x.
  const double dx = x - cx;
  const double dy = y - cy;
  x = cx + dx * cosine - dy * sine;
  y = cy + dx * sine + dy * cosine;
  return status::kOk;
}

namespace {

Rect BoundingBox(int64_t minX, int64_t minY, int64_t maxX, int64_t maxY) {
  // The maxima are inclusive, hence the + 1. A span from INT_MIN to INT_MAX counts 2^32 columns
  // and is clamped to UINT_MAX.
  return Rect(int(minX), int(minY), ClampToUnsigned(maxX - minX + 1),
              ClampToUnsigned(maxY - minY + 1));
}

}  // namespace

Rect::Rect(const std::vector<Point2Di>& points) {
  if (points.empty()) return;
  int64_t minX = points[0].x, maxX = points[0].x;
  int64_t minY = points[0].y, maxY = points[0].y;
  for (const Point2Di& p : points) {
    minX = std::min<int64_t>(minX, p.x);
    maxX = std::max<int64_t>(maxX, p.x);
    minY = std::min<int64_t>(minY, p.y);
    maxY = std::max<int64_t>(maxY, p.y);
  }
  *this = BoundingBox(minX, minY, maxX, maxY);
}

Rect::Rect(const std::vector<Point2Df>& points) {
  if (points.empty()) return;
  int64_t minX = RoundHalfAwayFromZero(points[0].x), maxX = minX;
  int64_t minY = RoundHalfAwayFromZero(points[0].y), maxY = minY;
  for (const Point2Df& p : points) {
    const int64_t px = RoundHalfAwayFromZero(p.x);
    const int64_t py = RoundHalfAwayFromZero(p.y);
    minX = std::min(minX, px);
    maxX = std::max(maxX, px);
    minY = std::min(minY, py);
    maxY = std::max(maxY, py);
  }
  *this = BoundingBox(minX, minY, maxX, maxY);
}

std::vector<Point2Di> Rect::GetCorners() const {
  const int right = ClampToInt(GetRight());
  const int bottom = ClampToInt(GetBottom());
  return {{x, y}, {right, y}, {x, bottom}, {right, bottom}};
}

Rect Rect::GetUnion(const Rect& other) const {
  // An empty operand must not take part, or its corner would stretch the result.
  if (width == 0 || height == 0) return other;
  if (other.width == 0 || other.height == 0) return *this;
  const int left = std::min(x, other.x);
  const int top = std::min(y, other.y);
  // These edges lie one past the last pixel, so the sizes below need no + 1.
  const int64_t right = std::max(int64_t(x) + width, int64_t(other.x) + other.width);
  const int64_t bottom = std::max(int64_t(y) + height, int64_t(other.y) + other.height);
  return Rect(left, top, ClampToUnsigned(right - left), ClampToUnsigned(bottom - top));
}

int Rect::ScaleX(double f) {
  x = RoundHalfUp(x * f);
  width = TruncateToUnsigned(width * f + 0.5);
  return status::kOk;
}

int Rect::ScaleY(double f) {
  y = RoundHalfUp(y * f);
  height = TruncateToUnsigned(height * f + 0.5);
  return status::kOk;
}

int Rect::ScaleAroundCenter(double f) {
  const unsigned w = TruncateToUnsigned(width * f);
  const unsigned h = TruncateToUnsigned(height * f);
  // For x = 10, width = 7 and f = 0.5, w is 3 and the new x is 10 + 3 - 1 = 12.
  x = ClampToInt(int64_t(x) + width / 2 - int64_t(w) / 2);
  y = ClampToInt(int64_t(y) + height / 2 - int64_t(h) / 2);
  width = w;
  height = h;
  return status::kOk;
}

bool Line::GetIntersection(const Line& other, Point2Df* out) const {
  if (out == nullptr) return false;
  const double a1 = a, b1 = b, c1 = c;
  const double a2 = other.a, b2 = other.b, c2 = other.c;
  if (std::fabs(a2 * b1 - b2 * a1) < 1e-6) return false;
  // Cramer's rule; the denominators of x and y have opposite signs to match their numerators.
  out->x = (c2 * b1 - b2 * c1) / (b2 * a1 - a2 * b1);
  out->y = (c2 * a1 - a2 * c1) / (a2 * b1 - b2 * a1);
  return true;
}

Point2Df Line::GetPerpendicularFoot(const Point2Df& p) const {
  // (b, -a) is at right angles to the normal (a, b), and the last term makes the line pass through
  // p.
  const Line perpendicular(b, -a, -(b * p.x - a * p.y));
  Point2Df foot;
  if (!GetIntersection(perpendicular, &foot)) return Point2Df{};
  return foot;
}

int FitLinePoints(const std::vector<Point2Df>& pts, Point2Df* p0, Point2Df* p1) {
  if (p0 == nullptr || p1 == nullptr) return status::kInvalidInput;
  const double n = double(pts.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const Point2Df& p : pts) {
    sx += p.x;
    sy += p.y;
    sxx += p.x * p.x;
    sxy += p.x * p.y;
  }
  const double d = n * sxx - sx * sx;
  // d = n^2 * variance of x: zero (up to rounding) when all x are equal.
  if (!(std::fabs(d) > 1e-12 * n * sxx)) return status::kInvalidInput;
  // The negated comparison above also rejects NaN and, as 0 > 0 is false, an empty list, so d can
  // be divided by.
  const double m = (sxx * sy - sx * sxy) / d;
  const double k = (n * sxy - sx * sy) / d;
  *p0 = Point2Df{0.0, m};
  *p1 = Point2Df{1.0, m + k};
  return status::kOk;
}

int FitLine(const std::vector<Point2Df>& pts, Line* out) {
  if (out == nullptr) return status::kInvalidInput;
  Point2Df p0, p1;
  const int rtn = FitLinePoints(pts, &p0, &p1);
  if (rtn != 0) return rtn;
  *out = Line(p0, p1);
  return status::kOk;
}

}  // namespace tavri
