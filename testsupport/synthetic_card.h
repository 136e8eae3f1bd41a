// A synthetic front of an identity card: a light card with a faint
// fixed-seed pattern, the astronaut test photo as the portrait and a dark
// 18-character number, with the ground truth the number reader needs.
//
// Default layout (eye distance 60, unscaled 640 x 404): eye centres
// L = (475, 137) and R = (535, 137); the glyphs are 28 high and about 14
// wide, their centres 21.7 apart on the row 3.3 eye distances below L,
// starting at x = 227, so the span from the first to the last glyph is 369.
// Every length scales with the eye distance.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/image/image_base_cimg.h"
#include "common/utility/geometry.h"
#include "face/common/face_result.h"

namespace tavri {
namespace test {

struct SyntheticCardOptions {
  std::string number = "11010519491231002X";  // a space leaves its place empty
  double eyeDistance = 60.0;
  // Counter-clockwise on screen, about the card centre (OpenCV's warpAffine).
  double tiltDegrees = 0.0;
  std::array<unsigned char, 3> printRgb = {28, 28, 36};
};

struct SyntheticCardFront {
  ImageBaseCImg<unsigned char> image;  // RGB
  // Per character: the ink box (after a tilt, the bounding box of the turned
  // box; empty for a space) and its centre, in card coordinates.
  std::vector<Rect> glyphBoxes;
  std::vector<Point2Df> glyphCentres;
  // "left_eye_left", "left_eye_right", "right_eye_left", "right_eye_right".
  std::array<Point2Df, 4> eyeCorners;
  // Detection box around the eyes and the aligned eye corners.
  face::FaceResult face;
};

// Fails the running test (and returns false) when the photo cannot be read
// or a character has no glyph.
bool MakeSyntheticCardFront(const SyntheticCardOptions& options, SyntheticCardFront* card);

// The portrait with the given eye corners, the rest default.
face::FaceResult PortraitWithEyes(const std::array<Point2Df, 4>& corners, const Rect& faceBox);

}  // namespace test
}  // namespace tavri
