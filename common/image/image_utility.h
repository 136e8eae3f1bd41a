// Small image algorithms shared by the face aligners and the card reader:
// connected regions of equal value, local-threshold binarisation, a
// least-squares similarity transform between point sets, RGB to HSV and a
// circle for debug pictures.
#pragma once

#include <vector>

#include "common/utility/geometry.h"
#include "common/utility/matrix.h"

namespace tavri {

template <typename T>
class ImageBase;
template <typename T>
class ImageBaseCImg;
class CImgColor;

class FloodFill {
 public:
  // Regions of 4-connected pixels of equal value in a one-channel image, seeded
  // in row-major order and grown breadth first (neighbours left, right, up,
  // down; with eightConnected also the four diagonal ones, 8-connected).
  // Regions of fewer than minSize pixels (compared as unsigned, so a negative
  // minSize drops all) are left out; the others give, at the same index,
  // their bounding box, their value and their pixels in visiting order, seed
  // first. limit is not used. -103 (and a line on standard output) for an
  // image without exactly one channel, -10031 for a null output; the outputs
  // are emptied first.
  static int GetImageFloodFill(const ImageBase<unsigned char>& image, int minSize, int limit,
                               std::vector<Rect>* rects, std::vector<int>* values,
                               std::vector<std::vector<Point2Di>>* pixels, bool eightConnected = false);
};

// Sauvola binarisation of a one-channel image over square windows. Built over
// a source image that must outlive it; Binarization, then target.
class ImageBinarization {
 public:
  explicit ImageBinarization(const ImageBase<unsigned char>& source) : mpSource(&source) {}

  // Window statistics: for every pixel at least windowSize/2 from each edge,
  // the mean and standard deviation of the windowSize x windowSize window
  // whose top-left pixel is windowSize/2 up and left of it; 0 elsewhere.
  // -10001 (and a line on standard output) for a source without exactly one
  // channel, -10031 for a window below 1, a matrix code passed on.
  int Binarization(int windowSize);
  // out := a one-channel image of the source's size: 255 where the source value
  // exceeds mean * (1 - k + k * std / 128), else 0 (the border band stays 0).
  // -10001 (and a line on standard output) when out cannot be created or is
  // null, -10007 before Binarization.
  int target(ImageBase<unsigned char>* out, double k);
  // Integral images of mGray, (width+1) x (height+1): element (x+1, y+1) is the
  // sum of the values (squared values) of the pixels (0, 0) .. (x, y).
  int BuildIntegralImages(DoubleMatrix* sum, DoubleMatrix* squareSum);
  // The sum over the window's pixels from an integral image; 0 for a window
  // that does not lie inside it.
  double GetWindowSum(const DoubleMatrix& integral, const Rect& window);

 private:
  UCharMatrix mGray;
  DoubleMatrix mSum;
  DoubleMatrix mSquareSum;
  DoubleMatrix mMean;
  DoubleMatrix mStd;
  int mWindowSize = 0;
  const ImageBase<unsigned char>* mpSource;
};

// Similarity transforms as 2 x 3 matrices [a, -b, tx; b, a, ty] (3 columns,
// 2 rows) mapping (x, y) to (a*x - b*y + tx, b*x + a*y + ty).
class ImageCorrector {
 public:
  // The least-squares similarity from src to dst. -10023 when the lists differ
  // in length, -10000 when they are empty; m unchanged then. Without spread in
  // src (a = b = 0) every point maps to the centroid of dst.
  int GetSimilarityTransform(const std::vector<Point2Df>& src, const std::vector<Point2Df>& dst,
                             DoubleMatrix* m) const;
  // out = m * (x, y, 1) for any 2 x 3 matrix; -10031 for another shape or a
  // null out.
  int TransformPoint(const Point2Df& in, const DoubleMatrix& m, Point2Df* out) const;
  int TransformPoints(const std::vector<Point2Df>& in, const DoubleMatrix& m,
                      std::vector<Point2Df>* out) const;
  // The inverse of the similarity m; (0, 0) when a*a + b*b < 1e-12.
  int InverseTransformPoint(const Point2Df& in, const DoubleMatrix& m, Point2Df* out) const;
  int InverseTransformPoints(const std::vector<Point2Df>& in, const DoubleMatrix& m,
                             std::vector<Point2Df>* out) const;
  // Not supported: -10001, outputs untouched.
  int GetPerspectiveTransform(const std::vector<Point2Df>& src, const std::vector<Point2Df>& dst,
                              DoubleMatrix* m) const;
  int WarpPerspective(const ImageBase<unsigned char>& src, ImageBase<unsigned char>* dst,
                      const DoubleMatrix& m, int width, int height) const;
};

struct RgbColor {
  int r;
  int g;
  int b;
};

struct HsvColor {
  float h;  // degrees, [0, 360)
  float s;  // [0, 1]
  float v;  // [0, 1]
};

// HSV of an RGB colour (channels 0 .. 255); black and grey have hue 0.
// -10031 for a null out.
int RgbToHsv(RgbColor rgb, HsvColor* out);

// A filled circle of the colour at the truncated centre, at full opacity;
// radius 1 when radius <= 0. -10031 for a null image.
int DrawCircle(ImageBaseCImg<unsigned char>* image, const Point2Df& center, CImgColor color,
               int radius);

}  // namespace tavri
