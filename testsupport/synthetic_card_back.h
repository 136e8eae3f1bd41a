// A synthetic back of an identity card, grey (r = g = b): a light card on a
// darker ground, large shapes in its upper part, a row of ten word blobs and
// below it the validity-date row: a label of five blobs, a gap of about two
// digit heights, then "YYYY.MM.DD-YYYY.MM.DD" (or the start date, a dash and
// a two-glyph long-term mark). The digits are 20 pixels high at scale 1 and
// stand at the aligner's unit positions (0, 1, 2, 3, 4.5, 5.5, 7, 8, then
// 10.3 ... 18.3 pitches of 13.5 pixels from the first digit's centre); dots
// and dash are too small to be taken for characters.
//
// The card is drawn in its own coordinates (512 x 323 at scale 1), scaled,
// turned by the tilt about its centre and placed on the 640 x 404 ground;
// quarter turns then turn the whole picture clockwise.
#pragma once

#include <string>
#include <vector>

#include "common/image/image_base_cimg.h"
#include "common/utility/geometry.h"

namespace tavri {
namespace test {

struct SyntheticCardBackOptions {
  std::string startDate = "20150505";
  std::string endDate = "20350505";  // ignored for a long-term card
  bool longTerm = false;
  double scale = 1.0;        // card size relative to 512 x 323
  Point2Df place{64, 40};    // card top-left on the ground (before a quarter turn)
  double tiltDegrees = 0.0;  // counter-clockwise on screen, about the card centre
  int quarterTurns = 0;      // clockwise, of the whole picture
};

struct SyntheticCardBack {
  ImageBaseCImg<unsigned char> image;  // RGB, 640 x 404 (404 x 640 after an odd quarter turn)
  Rect cardBox;                        // bounding box of the card
  std::vector<Rect> digitBoxes;        // ink box of every date digit, in reading order
  std::vector<Point2Df> digitCentres;
  std::string digits;                  // the digits drawn: 16, or 8 for a long-term card
};

// Card-side layout at scale 1, in card coordinates.
struct CardBackLayout {
  static constexpr double kWidth = 512, kHeight = 323;
  static constexpr double kDigitHeight = 20, kPitch = 13.5;
  static constexpr double kFirstDigitX = 187, kDateRowY = 245, kRowAboveY = 208;
};

constexpr unsigned kCardBackImageWidth = 640, kCardBackImageHeight = 404;

// The card alone, upright, in card coordinates scaled by scale (RGB).
ImageBaseCImg<unsigned char> DrawCardBackCanvas(const SyntheticCardBackOptions& options);

// Fails the running test (and returns false) for dates that are not 8 digits.
bool MakeSyntheticCardBack(const SyntheticCardBackOptions& options, SyntheticCardBack* card);

// The picture turned clockwise by quarter turns (exact remap).
ImageBaseCImg<unsigned char> TurnQuarters(const ImageBaseCImg<unsigned char>& image, int quarterTurns);

}  // namespace test
}  // namespace tavri
