/*
 * Turns landmarks into a small upright image of an eye or the mouth. The two geometry functions
 * work out a rectangle, a patch size and a tilt from the landmarks alone, and GetUprightPatch does
 * all the pixel work from that PatchGeometry. GetEyePatch and GetMouthPatch chain the two steps
 * and pass on the first non-zero code. The geometry functions write their output only after all
 * their checks have passed.
 */
#include "face/algorithm/attribute/expression_patch.h"

#include <algorithm>
#include <cmath>

#include "common/image/image_base_cimg.h"
#include "common/utility/input_limits.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"
#include "face/common/facial_landmarks.h"

namespace tavri {
namespace face {
namespace {

Point2Df Midpoint(const Point2Df& a, const Point2Df& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// The maximum is taken while the value is still signed, so a negative size becomes the floor
// instead of wrapping to a huge unsigned number.
unsigned AtLeast(int value, int floor) { return unsigned(std::max(value, floor)); }

}  // namespace

int GetUprightPatch(const ImageBaseCImg<unsigned char>& frame, const PatchGeometry& geometry,
                    ImageBaseCImg<unsigned char>* patch) {
  if (patch == nullptr) return status::kInvalidInput;
  const Rect& r = geometry.rect;
  const Point2Di center = r.GetCenter();
  const double dy = double(r.GetBottom() - center.y);
  const double dx = double(int64_t(r.x) - center.x);
  // Twice the distance from the centre to a corner, that is the rectangle's diagonal, so no tilt
  // turns a corner out of the square. With dx = -30 and dy = 15 it is 2 x 33.54 = 67.08, cut to
  // 67.
  const unsigned side = TruncateToUnsigned(2 * std::sqrt(dy * dy + dx * dx));
  // Checked before the first crop, because the square's memory grows with side x side and the
  // landmarks decide how large it gets.
  if (side > limits::kMaxPatchSide || geometry.width > limits::kMaxPatchSide ||
      geometry.height > limits::kMaxPatchSide) {
    return status::kInvalidValue;
  }
  ImageBaseCImg<unsigned char> square;
  int code = frame.GetCrop(&square, Rect(side, side, center));
  if (code != 0) return code;
  // The centre in the square's own coordinates, 33 for a side of 67. Rotation and final crop must
  // use the same point, or the patch would drift as the tilt changes.
  const Point2Di squareCenter{int(side / 2), int(side / 2)};
  ImageBaseCImg<unsigned char> turned;
  code = square.GetRotated(&turned, squareCenter, Rect(), geometry.tilt);
  if (code != 0) return code;
  return turned.GetCrop(patch, Rect(geometry.width, geometry.height, squareCenter));
}

int GetEyePatchGeometry(const FacialLandmarks& landmarks, EyeSide side, double eyeDistance,
                        PatchGeometry* geometry) {
  if (geometry == nullptr) return status::kInvalidInput;
  const bool left = side == EyeSide::kLeft;
  Point2Df a, b, leftCenter, rightCenter;
  if (landmarks.GetPoint(left ? "left_eye_left" : "right_eye_left", &a) != 0 ||
      landmarks.GetPoint(left ? "left_eye_right" : "right_eye_right", &b) != 0 ||
      landmarks.GetPoint("left_eye_center", &leftCenter) != 0 ||
      landmarks.GetPoint("right_eye_center", &rightCenter) != 0) {
    return status::kLandmarkNotPresent;
  }
  // Has to come before the rounding below, which turns these values into integers.
  for (const Point2Df& point : {a, b, leftCenter, rightCenter}) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return status::kInvalidInput;
  }
  if (!std::isfinite(eyeDistance)) return status::kInvalidInput;
  const double m = eyeDistance;
  const Point2Df p = Midpoint(a, b);
  // For m = 100 and a midpoint of (200, 150) this is the rectangle at (170, 135) of 60 x 30.
  geometry->rect = Rect(RoundHalfAwayFromZero(p.x - 0.3 * m), RoundHalfAwayFromZero(p.y - 0.15 * m),
                        AtLeast(RoundHalfAwayFromZero(0.6 * m), 6),
                        AtLeast(RoundHalfAwayFromZero(0.3 * m), 3));
  geometry->width = AtLeast(RoundHalfAwayFromZero(0.6 * m), 6);
  // The floor is 6 here but 3 for the rectangle: at m = 10 the rectangle is 3 high and the patch
  // 6.
  geometry->height = AtLeast(RoundHalfAwayFromZero(0.3 * m), 6);
  // Taken from the line between both eye centres, so the left and the right patch are turned by
  // the same angle.
  geometry->tilt = (rightCenter - leftCenter).GetAngle(false);
  return status::kOk;
}

int GetEyePatch(const ImageBaseCImg<unsigned char>& frame, const FacialLandmarks& landmarks,
                EyeSide side, double eyeDistance, ImageBaseCImg<unsigned char>* patch) {
  if (patch == nullptr) return status::kInvalidInput;
  PatchGeometry geometry;
  int code = GetEyePatchGeometry(landmarks, side, eyeDistance, &geometry);
  if (code != 0) return code;
  if (side == EyeSide::kLeft) return GetUprightPatch(frame, geometry, patch);
  // The right eye needs a second image, since the mirrored copy is written to patch.
  ImageBaseCImg<unsigned char> upright;
  if ((code = GetUprightPatch(frame, geometry, &upright)) != 0) return code;
  return upright.GetMirrored(patch);
}

int GetMouthPatchGeometry(const FacialLandmarks& landmarks, double heightFactor,
                          PatchGeometry* geometry) {
  if (geometry == nullptr) return status::kInvalidInput;
  Point2Df l, r;
  if (landmarks.GetPoint("mouth_left", &l) != 0 || landmarks.GetPoint("mouth_right", &r) != 0) {
    return status::kLandmarkNotPresent;
  }
  const double f = l.GetDistance(r);
  const int width = RoundHalfAwayFromZero(4 * f / 3);
  // The height is the first to vanish: f = 0.4 still gives width 1 (from 0.53) but height 0, and
  // is refused below.
  const int height = RoundHalfAwayFromZero(f);
  // Corners less than about half a pixel apart (or not finite) leave no patch.
  if (width <= 0 || height <= 0) return status::kInvalidValue;
  const Point2Df p = Midpoint(l, r);
  // For f = 60 the rectangle is 80 x 60 and starts 40 left of the midpoint. A heightFactor of 0.4
  // puts 24 rows above the corners' line and leaves 36 from there down.
  geometry->rect = Rect(RoundHalfAwayFromZero(p.x - 2 * f / 3),
                        RoundHalfAwayFromZero(p.y - heightFactor * f), unsigned(width), unsigned(height));
  geometry->width = unsigned(width);
  geometry->height = unsigned(height);
  geometry->tilt = (r - l).GetAngle(false);
  return status::kOk;
}

int GetMouthPatch(const ImageBaseCImg<unsigned char>& frame, const FacialLandmarks& landmarks,
                  double heightFactor, ImageBaseCImg<unsigned char>* patch) {
  if (patch == nullptr) return status::kInvalidInput;
  PatchGeometry geometry;
  const int code = GetMouthPatchGeometry(landmarks, heightFactor, &geometry);
  if (code != 0) return code;
  return GetUprightPatch(frame, geometry, patch);
}

}  // namespace face
}  // namespace tavri
