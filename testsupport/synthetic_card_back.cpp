/*
 * Draws a card back as ink coverage on a Canvas, turns that into grey pixels and resamples them,
 * tilted, onto a darker picture. Draw hands back the digit boxes in canvas pixels;
 * MakeSyntheticCardBack carries them through the same tilt and quarter turns as the pixels, so
 * boxes and image agree. Two kinds of coordinates meet in Canvas: shapes are passed in card units
 * at scale 1, while stored ink and returned boxes are in scaled pixels.
 */
#include "testsupport/synthetic_card_back.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "testsupport/glyph_renderer.h"

namespace tavri {
namespace test {
namespace {

using L = CardBackLayout;

constexpr double kPaper = 222, kInk = 40, kGround = 96;
// The label's blobs span 74.5 to 141.5 and a '0' as first digit starts at 187 - 5.5 = 181.5, which
// leaves a gap of 40, two digit heights.
constexpr double kLabelFirstX = 80, kLabelPitch = 14, kBlobWidth = 11;
constexpr double kWordPitch = 28, kWordWidth = 20, kMarkWidth = 18;
constexpr double kStroke = 2.5;
constexpr double kDigitWidth = 0.55;  // of the height, for '0'

// Digit positions along the line, in pitches from the first digit's centre.
constexpr double kUnits[16] = {0, 1, 2, 3, 4.5, 5.5, 7, 8, 10.3, 11.3, 12.3, 13.3, 14.8, 15.8, 17.3, 18.3};

unsigned char Clamp8(double v) { return static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L)); }

// Holds one ink value per pixel from 0 (paper) to 1 (full ink); grey is computed only in Image, so
// overlapping shapes do not depend on the drawing order.
class Canvas {
 public:
  Canvas(double scale)
      : mScale(scale),
        mWidth(unsigned(std::lround(L::kWidth * scale))),
        mHeight(unsigned(std::lround(L::kHeight * scale))),
        mInk(size_t(mWidth) * mHeight, 0.0f) {}

  // Ink over a card-coordinate rectangle, with 4 x 4 samples per pixel.
  void Fill(double l, double t, double r, double b) {
    const double s = mScale;
    const int x0 = std::max(0, int(std::floor(l * s))), x1 = std::min(int(mWidth) - 1, int(std::ceil(r * s)));
    const int y0 = std::max(0, int(std::floor(t * s))), y1 = std::min(int(mHeight) - 1, int(std::ceil(b * s)));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            const double cx = (x + (sx + 0.5) / 4) / s, cy = (y + (sy + 0.5) / 4) / s;
            // The half-open test gives a shared edge to one side only. A stroke from 30 to 32.5 at
            // scale 1 covers pixel 32 at two of its four sample columns, so its ink there is 0.5.
            inside += cx >= l && cx < r && cy >= t && cy < b;
          }
        }
        Add(x, y, inside / 16.0f);
      }
    }
  }
  // An outlined rectangle: one connected blob.
  void Ring(double l, double t, double r, double b) {
    // The four strokes lie inside the given bounds and overlap at the corners, where Add stops at
    // full ink.
    Fill(l, t, r, t + kStroke);
    Fill(l, b - kStroke, r, b);
    Fill(l, t, l + kStroke, b);
    Fill(r - kStroke, t, r, b);
  }
  // A character centred at (cx, cy) of the given card-coordinate height;
  // answers its ink box in canvas pixels.
  Rect Glyph(char c, double cx, double cy, double height) {
    const unsigned gh = unsigned(std::lround(height * mScale));
    // '0' is 0.55 of the height wide and other glyphs follow their aspect, up to 16/28. At height
    // 20 that cap is 11.4, so each glyph stays narrower than the pitch of 13.5.
    const double width = std::min(GlyphAspect(c) / GlyphAspect('0') * kDigitWidth, 16.0 / 28.0) * gh;
    const unsigned gw = unsigned(std::max(1L, std::lround(width)));
    const int left = int(std::lround(cx * mScale - gw / 2.0)), top = int(std::lround(cy * mScale - gh / 2.0));
    const GlyphMask mask = RenderGlyph(c, gw, gh, false);
    for (unsigned y = 0; y < mask.height; ++y) {
      for (unsigned x = 0; x < mask.width; ++x) Add(left + int(x), top + int(y), mask.At(x, y));
    }
    return Rect(left, top, gw, gh);
  }

  ImageBaseCImg<unsigned char> Image() const {
    ImageBaseCImg<unsigned char> image(mWidth, mHeight, 3);
    const size_t plane = size_t(mWidth) * mHeight;
    for (size_t i = 0; i < plane; ++i) {
      // Ink 0.5 gives 222 - 182 * 0.5 = 131.
      const unsigned char v = Clamp8(kPaper + (kInk - kPaper) * std::min(1.0f, mInk[i]));
      for (int c = 0; c < 3; ++c) image.GetData()[size_t(c) * plane + i] = v;
    }
    return image;
  }

 private:
  void Add(int x, int y, float a) {
    if (x < 0 || y < 0 || x >= int(mWidth) || y >= int(mHeight)) return;
    float& v = mInk[size_t(y) * mWidth + size_t(x)];
    v = std::min(1.0f, v + a);
  }

  double mScale;
  unsigned mWidth, mHeight;
  std::vector<float> mInk;
};

// Draws the card and answers the digit ink boxes (canvas pixels).
std::vector<Rect> Draw(const SyntheticCardBackOptions& o, Canvas* canvas) {
  // Emblem and title in the upper part.
  canvas->Ring(30, 22, 118, 110);
  canvas->Ring(50, 42, 98, 90);
  canvas->Fill(150, 35, 450, 59);
  canvas->Fill(150, 85, 390, 105);
  canvas->Fill(410, 85, 470, 105);

  const double h = L::kDigitHeight;
  for (const double rowY : {double(L::kRowAboveY), double(L::kDateRowY)}) {
    for (int i = 0; i < 5; ++i) {
      const double cx = kLabelFirstX + kLabelPitch * i;
      canvas->Ring(cx - kBlobWidth / 2, rowY - h / 2, cx + kBlobWidth / 2, rowY + h / 2);
    }
  }
  for (int i = 0; i < 5; ++i) {
    const double l = L::kFirstDigitX - kBlobWidth / 2 + kWordPitch * i;
    canvas->Ring(l, L::kRowAboveY - h / 2, l + kWordWidth, L::kRowAboveY + h / 2);
  }

  const double e = L::kPitch, y = L::kDateRowY, bottom = y + h / 2;
  const std::string digits = o.longTerm ? o.startDate : o.startDate + o.endDate;
  std::vector<Rect> boxes;
  for (size_t i = 0; i < digits.size(); ++i) {
    // The ninth digit, the first of the end date, stands at 187 + 13.5 * 10.3 = 326.05.
    boxes.push_back(canvas->Glyph(digits[i], L::kFirstDigitX + e * kUnits[i], y, h));
  }
  // Dots on the baseline and the dash, all below candidate size.
  const auto dot = [&](double u) {
    const double cx = L::kFirstDigitX + e * u;
    canvas->Fill(cx - 1, bottom - 2, cx + 1, bottom);
  };
  // Each dot sits midway between two entries of kUnits, as 3.75 between 3 and 4.5, and so does the
  // dash at 9.15 between 8 and 10.3.
  dot(3.75);
  dot(6.25);
  const double dash = L::kFirstDigitX + e * 9.15;
  canvas->Fill(dash - 3, y - 1, dash + 3, y + 1);
  if (o.longTerm) {
    for (const double u : {10.4, 11.9}) {
      const double cx = L::kFirstDigitX + e * u;
      canvas->Ring(cx - kMarkWidth / 2, y - h / 2, cx + kMarkWidth / 2, y + h / 2);
    }
  } else {
    dot(14.05);
    dot(16.55);
  }
  return boxes;
}

// Checks the form only; a date such as 20159999 passes.
bool IsEightDigits(const std::string& date) {
  return date.size() == 8 && std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ImageBaseCImg<unsigned char> DrawCardBackCanvas(const SyntheticCardBackOptions& options) {
  Canvas canvas(options.scale);
  Draw(options, &canvas);
  return canvas.Image();
}

ImageBaseCImg<unsigned char> TurnQuarters(const ImageBaseCImg<unsigned char>& image, int quarterTurns) {
  ImageBaseCImg<unsigned char> turned = image;
  // C++ keeps the sign in %, so adding 4 brings -1 to 3 and other negative counts into 0..3.
  for (int q = 0; q < ((quarterTurns % 4) + 4) % 4; ++q) {
    const unsigned w = turned.GetWidth(), h = turned.GetHeight(), channels = turned.GetChannels();
    ImageBaseCImg<unsigned char> next(h, w, channels);
    for (unsigned c = 0; c < channels; ++c) {
      for (unsigned y = 0; y < w; ++y) {
        // Row h - 1 of the old picture becomes column 0 of the new one: its bottom-left pixel
        // moves to the top left, which is a clockwise turn.
        for (unsigned x = 0; x < h; ++x) next.SetPixel(x, y, c, turned.GetPixel(y, h - 1 - x, c));
      }
    }
    turned = std::move(next);
  }
  return turned;
}

bool MakeSyntheticCardBack(const SyntheticCardBackOptions& options, SyntheticCardBack* card) {
  EXPECT_TRUE(IsEightDigits(options.startDate)) << options.startDate;
  EXPECT_TRUE(options.longTerm || IsEightDigits(options.endDate)) << options.endDate;
  // EXPECT_TRUE does not stop the function, so the dates are tested again. Two dates of 8 digits
  // match the 16 places in kUnits.
  if (!IsEightDigits(options.startDate) || (!options.longTerm && !IsEightDigits(options.endDate))) return false;
  *card = SyntheticCardBack();
  Canvas canvas(options.scale);
  const std::vector<Rect> glyphs = Draw(options, &canvas);
  const ImageBaseCImg<unsigned char> drawn = canvas.Image();
  const double cw = drawn.GetWidth(), ch = drawn.GetHeight();

  // Canvas to picture: turn about the card centre, then place.
  const double a = options.tiltDegrees * kPi / 180.0, cosA = std::cos(a), sinA = std::sin(a);
  const Point2Df centre{options.place.x + cw / 2, options.place.y + ch / 2};
  const auto forward = [&](const Point2Df& p) {
    const double dx = p.x - cw / 2, dy = p.y - ch / 2;
    // y grows downwards, hence the signs: at 90 degrees a point right of the centre moves above
    // it.
    return Point2Df{centre.x + cosA * dx + sinA * dy, centre.y - sinA * dx + cosA * dy};
  };
  const auto bounds = [&](double l, double t, double r, double b) {
    std::vector<Point2Df> corners = {forward({l, t}), forward({r, t}), forward({l, b}), forward({r, b})};
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const Point2Df& p : corners) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    return Rect(int(std::floor(minX)), int(std::floor(minY)), unsigned(std::ceil(maxX) - std::floor(minX)),
                unsigned(std::ceil(maxY) - std::floor(minY)));
  };

  ImageBaseCImg<unsigned char> picture(kCardBackImageWidth, kCardBackImageHeight, 3);
  const size_t plane = size_t(kCardBackImageWidth) * kCardBackImageHeight;
  const unsigned char* src = drawn.GetData();
  // Reads the first plane alone, since Image writes equal channels. Neighbours off the card count
  // as ground, which softens the edge of a tilted card.
  const auto sample = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= int(cw) || y >= int(ch)) return kGround;
    return double(src[size_t(y) * size_t(cw) + size_t(x)]);
  };
  for (unsigned oy = 0; oy < kCardBackImageHeight; ++oy) {
    for (unsigned ox = 0; ox < kCardBackImageWidth; ++ox) {
      // Pixel centres map to pixel centres.
      const double dx = ox + 0.5 - centre.x, dy = oy + 0.5 - centre.y;
      // The inverse of forward, so every picture pixel gets a value and the turn leaves no holes.
      // Without tilt, at the default place and scale, it reduces to x = ox - 64 and y = oy - 40, a
      // plain copy.
      const double x = cw / 2 + cosA * dx - sinA * dy - 0.5, y = ch / 2 + sinA * dx + cosA * dy - 0.5;
      // floor, not a cast: -0.3 must give pixel -1 with fx = 0.7.
      const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
      const double fx = x - x0, fy = y - y0;
      const double v = (sample(x0, y0) * (1 - fx) + sample(x0 + 1, y0) * fx) * (1 - fy) +
                       (sample(x0, y0 + 1) * (1 - fx) + sample(x0 + 1, y0 + 1) * fx) * fy;
      for (int c = 0; c < 3; ++c) picture.GetData()[size_t(c) * plane + size_t(oy) * kCardBackImageWidth + ox] = Clamp8(v);
    }
  }

  card->cardBox = bounds(0, 0, cw, ch);
  for (const Rect& g : glyphs) {
    card->digitBoxes.push_back(bounds(g.x, g.y, g.x + double(g.width), g.y + double(g.height)));
    card->digitCentres.push_back(forward({g.x + g.width / 2.0, g.y + g.height / 2.0}));
  }
  card->digits = options.longTerm ? options.startDate : options.startDate + options.endDate;

  // Quarter turns of the whole picture, clockwise.
  const int q = ((options.quarterTurns % 4) + 4) % 4;
  card->image = TurnQuarters(picture, q);
  double W = kCardBackImageWidth, H = kCardBackImageHeight;
  for (int i = 0; i < q; ++i) {
    // H is the height before this turn. The default card box (64, 40, 512 x 323) becomes x = 404 -
    // 40 - 323 = 41, y = 64, 323 x 512.
    const auto turnBox = [&](Rect* r) {
      *r = Rect(int(H) - r->y - int(r->height), r->x, r->height, r->width);
    };
    turnBox(&card->cardBox);
    for (Rect& r : card->digitBoxes) turnBox(&r);
    // Centres are measured from the picture's edge, not in pixel indices, so there is no - 1 here.
    for (Point2Df& p : card->digitCentres) p = {H - p.y, p.x};
    // The next turn starts from the swapped size.
    std::swap(W, H);
  }
  return true;
}

}  // namespace test
}  // namespace tavri
