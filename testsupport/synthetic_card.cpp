/*
 * Paints an identity-card front into a planar RGB image and records where its glyphs and eyes
 * ended up, so a test can compare found positions with known ones. Background, portrait and number
 * go on in that order, each over the one before. A tilt then turns the pixels and the recorded
 * points by one matrix, and the face result comes last because it is built from the turned eye
 * corners.
 */
#include "testsupport/synthetic_card.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "testsupport/glyph_renderer.h"

namespace tavri {
namespace test {
namespace {

constexpr double kWidth = 640, kHeight = 404;
constexpr double kLeftEyeX = 475, kLeftEyeY = 137, kEyeDistance = 60;
constexpr double kGlyphHeight = 28, kGlyphWidth = 14, kMaxGlyphWidth = 16;
// At s = 1 the last of 18 glyphs is centred at 227 + 17 * 21.7 = 595.9, and the row at 137 + 3.3 *
// 60 = 335.
constexpr double kPitch = 21.7, kFirstCentreX = 227, kRowBelowEyes = 3.3;
// The astronaut's eye centres in astronaut.png and the crop used as portrait.
constexpr double kPhotoLeftEyeX = 200, kPhotoEyeY = 105, kPhotoEyeDistance = 45;
constexpr int kPhotoX = 150, kPhotoY = 30, kPhotoW = 150, kPhotoH = 180;

const unsigned char kCard[3] = {226, 230, 236};

unsigned char Clamp8(double v) { return static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L)); }

void PaintBackground(ImageBaseCImg<unsigned char>* image) {
  const unsigned w = image->GetWidth(), h = image->GetHeight();
  const size_t plane = size_t(w) * h;
  unsigned char* data = image->GetData();
  // Using the generator's output directly avoids the standard distributions, whose results may
  // differ between libraries.
  std::mt19937 noise(20231126u);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      // Two faint diagonal waves and at most +-2 of noise.
      const double wave = 2.0 * std::sin((x + 0.6 * y) * 0.09) + 1.5 * std::sin((x * 0.4 - y) * 0.05);
      const int jitter = int(noise() % 5u) - 2;
      // All three channels get the same offset, at most 5.5, so the card keeps its tint.
      for (unsigned c = 0; c < 3; ++c) data[c * plane + size_t(y) * w + x] = Clamp8(kCard[c] + wave + jitter);
    }
  }
}

bool PastePortrait(double s, ImageBaseCImg<unsigned char>* image) {
  ImageBaseCImg<unsigned char> photo, crop, scaled;
  const int code = photo.Load(std::string(TAVRI_TESTDATA_DIR) + "/astronaut.png");
  EXPECT_EQ(code, 0) << "astronaut.png";
  if (code != 0) return false;
  // The photo's eyes are 45 apart, so the factor is 60 / 45 at s = 1. The left eye lies 50 right
  // of and 75 below the crop's corner; subtracting these times p puts it on the card's left eye: x
  // = 475 - 66.7, rounded to 408, and y = 137 - 100 = 37.
  const double p = s * kEyeDistance / kPhotoEyeDistance;
  EXPECT_EQ(photo.GetCrop(&crop, kPhotoX, kPhotoY, kPhotoW, kPhotoH), 0);
  EXPECT_EQ(crop.GetScaled(&scaled, 1, p), 0);
  const int x = int(std::lround(kLeftEyeX * s - (kPhotoLeftEyeX - kPhotoX) * p));
  const int y = int(std::lround(kLeftEyeY * s - (kPhotoEyeY - kPhotoY) * p));
  EXPECT_EQ(image->Paste(scaled, x, y, scaled.GetWidth(), scaled.GetHeight()), 0);
  return true;
}

// Maps card points through the 2 x 3 matrix of the tilt.
Point2Df Map(const cv::Mat& m, const Point2Df& p) {
  return {m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
          m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2)};
}

void Tilt(const SyntheticCardOptions& options, SyntheticCardFront* card) {
  ImageBaseCImg<unsigned char>& image = card->image;
  const int w = int(image.GetWidth()), h = int(image.GetHeight());
  const size_t plane = size_t(w) * h;
  cv::Mat interleaved(h, w, CV_8UC3);
  for (size_t i = 0; i < plane; ++i) {
    for (int c = 0; c < 3; ++c) interleaved.data[i * 3 + size_t(c)] = image.GetData()[size_t(c) * plane + i];
  }
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(float(w / 2.0), float(h / 2.0)), options.tiltDegrees, 1.0);
  cv::Mat turned;
  // Without WARP_INVERSE_MAP, warpAffine takes m as the map from source to result, which is why
  // Map can use the same m for points. Replicating the border fills the uncovered corners with
  // card colours instead of black.
  cv::warpAffine(interleaved, turned, m, interleaved.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  for (size_t i = 0; i < plane; ++i) {
    for (int c = 0; c < 3; ++c) image.GetData()[size_t(c) * plane + i] = turned.data[i * 3 + size_t(c)];
  }
  for (size_t g = 0; g < card->glyphBoxes.size(); ++g) {
    const Rect& box = card->glyphBoxes[g];
    const double l = box.x, t = box.y, r = box.x + double(box.width), b = box.y + double(box.height);
    std::vector<Point2Df> corners = {Map(m, {l, t}), Map(m, {r, t}), Map(m, {l, b}), Map(m, {r, b})};
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const Point2Df& p : corners) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // The size is measured from the floored corner, so the box still covers the far edge: 10.3 to
    // 24.6 becomes x = 10 and width 15.
    card->glyphBoxes[g] = Rect(int(std::floor(minX)), int(std::floor(minY)), unsigned(std::ceil(maxX - std::floor(minX))),
                               unsigned(std::ceil(maxY - std::floor(minY))));
    card->glyphCentres[g] = Map(m, card->glyphCentres[g]);
  }
  for (Point2Df& p : card->eyeCorners) p = Map(m, p);
}

}  // namespace

face::FaceResult PortraitWithEyes(const std::array<Point2Df, 4>& corners, const Rect& faceBox) {
  face::FaceResult face;
  face.mFaceDet.mEnabled = true;
  face.mFaceDet.mDetRect = faceBox;
  face.mFaceAlign.mEnabled = true;
  const char* names[4] = {"left_eye_left", "left_eye_right", "right_eye_left", "right_eye_right"};
  for (int i = 0; i < 4; ++i) face.mFaceAlign.mLandmarks.SetPoint(names[i], corners[size_t(i)]);
  face.mFaceAlign.mLandmarks.UpdatePointList();
  return face;
}

bool MakeSyntheticCardFront(const SyntheticCardOptions& options, SyntheticCardFront* card) {
  const double s = options.eyeDistance / kEyeDistance;
  *card = SyntheticCardFront();
  ImageBaseCImg<unsigned char>& image = card->image;
  EXPECT_EQ(image.Create(unsigned(std::lround(kWidth * s)), unsigned(std::lround(kHeight * s)), 3), 0);
  PaintBackground(&image);
  if (!PastePortrait(s, &image)) return false;

  const unsigned w = image.GetWidth(), h = image.GetHeight();
  const size_t plane = size_t(w) * h;
  unsigned char* data = image.GetData();
  const double aspectOfZero = GlyphAspect('0');
  const unsigned glyphHeight = unsigned(std::lround(kGlyphHeight * s));
  const double centreY = kLeftEyeY * s + kRowBelowEyes * options.eyeDistance;
  for (size_t i = 0; i < options.number.size(); ++i) {
    const char c = options.number[i];
    const double centreX = (kFirstCentreX + kPitch * double(i)) * s;
    // A space adds an entry to both lists, so index i means the same character in number,
    // glyphBoxes and glyphCentres.
    if (c == ' ') {
      card->glyphBoxes.push_back(Rect());
      card->glyphCentres.push_back(Point2Df{centreX, centreY});
      continue;
    }
    const double aspect = GlyphAspect(c);
    EXPECT_GT(aspect, 0.0) << "no glyph for '" << c << "'";
    if (aspect <= 0.0) return false;
    // '0' becomes 14 wide and other glyphs keep their proportion to it; the cap of 16 leaves at
    // least 5.7 between neighbours at the pitch of 21.7, before rounding.
    const double width = std::min(kGlyphWidth * aspect / aspectOfZero, kMaxGlyphWidth) * s;
    const unsigned glyphWidth = unsigned(std::max(1L, std::lround(width)));
    const int left = int(std::lround(centreX - glyphWidth / 2.0));
    const int top = int(std::lround(centreY - glyphHeight / 2.0));
    const GlyphMask mask = RenderGlyph(c, glyphWidth, glyphHeight, false);
    for (unsigned y = 0; y < mask.height; ++y) {
      for (unsigned x = 0; x < mask.width; ++x) {
        const size_t at = size_t(top + int(y)) * w + size_t(left + int(x));
        const double a = mask.At(x, y);
        for (unsigned ch = 0; ch < 3; ++ch) {
          unsigned char& v = data[ch * plane + at];
          // a is the ink's coverage: 0 keeps the background, 1 gives the print colour, and 0.5
          // turns 226 into 127 for a print value of 28.
          v = Clamp8(v * (1.0 - a) + options.printRgb[ch] * a);
        }
      }
    }
    card->glyphBoxes.push_back(Rect(left, top, glyphWidth, glyphHeight));
    // Taken from the rounded box rather than centreX, so the centre fits the pixels drawn.
    card->glyphCentres.push_back(Point2Df{left + glyphWidth / 2.0, top + glyphHeight / 2.0});
  }

  const double d = options.eyeDistance, corner = 0.22 * d;
  const Point2Df l{kLeftEyeX * s, kLeftEyeY * s}, r{kLeftEyeX * s + d, kLeftEyeY * s};
  card->eyeCorners = {Point2Df{l.x - corner, l.y}, Point2Df{l.x + corner, l.y}, Point2Df{r.x - corner, r.y},
                      Point2Df{r.x + corner, r.y}};
  // No tilt means no resampling, so the pixels stay as painted. The face box below needs the
  // turned corners and must come after this.
  if (options.tiltDegrees != 0.0) Tilt(options, card);

  // A face box twice the eye distance wide, centred between the eyes.
  const Point2Df mid{(card->eyeCorners[0].x + card->eyeCorners[3].x) / 2,
                     (card->eyeCorners[0].y + card->eyeCorners[3].y) / 2};
  // The box itself stays upright under a tilt. Without one, eye distance 60 gives the middle (505,
  // 137) and a box at (445, 83) of 120 x 144.
  const Rect faceBox(int(std::lround(mid.x - d)), int(std::lround(mid.y - 0.9 * d)), unsigned(std::lround(2 * d)),
                     unsigned(std::lround(2.4 * d)));
  card->face = PortraitWithEyes(card->eyeCorners, faceBox);
  return true;
}

}  // namespace test
}  // namespace tavri
