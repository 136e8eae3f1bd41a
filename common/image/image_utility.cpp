/*
 * Provides three independent sets of image routines and an RGB to HSV conversion. The flood fill
 * groups equal-valued touching pixels into regions. The binarization runs in two stages:
 * Binarization() stores a grey copy, the local means and the deviations in members, and target()
 * then turns them into a black and white image, so it has to come second. The corrector fits a
 * scale, rotation and shift to point pairs as a 2x3 matrix, which its other methods apply or
 * invert. Failures are reported as status codes, with zero meaning success.
 */
#include "common/image/image_utility.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

#include "common/image/image_base.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

// I(x+w, y+h) - I(x+w, y) - I(x, y+h) + I(x, y) on an integral image with
// stride elements per row.
inline double WindowSumAt(const double* integral, size_t stride, size_t x, size_t y, size_t w,
                          size_t h) {
  // There is no bounds check here, so x + w must stay below stride and y + h below the row count.
  // For the 2x2 image 1 2 / 3 4, the window x=1, y=1, w=1, h=1 gives 10 - 3 - 4 + 1 = 4.
  return integral[(y + h) * stride + x + w] - integral[y * stride + x + w] -
         integral[(y + h) * stride + x] + integral[y * stride + x];
}

// Guards the direct use of elements 0 to 5 in the transform methods: row one is 0 to 2, row two is
// 3 to 5.
inline bool IsTwoByThree(const DoubleMatrix& m) {
  return m.GetCols() == 3 && m.GetRows() == 2 && !m.IsEmpty();
}

}  // namespace

// Scans in row order and grows a region breadth-first from each pixel not yet seen. The three
// output lists run in parallel: entry i of each describes the same region. Regions of value 0 are
// reported like the others. Pixels are addressed as y * width + x, so rows must be stored without
// padding.
int FloodFill::GetImageFloodFill(const ImageBase<unsigned char>& image, int minSize, int /*limit*/,
                                 std::vector<Rect>* rects, std::vector<int>* values,
                                 std::vector<std::vector<Point2Di>>* pixels, bool eightConnected) {
  if (rects == nullptr || values == nullptr || pixels == nullptr) return status::kInvalidValue;
  rects->clear();
  values->clear();
  pixels->clear();
  if (image.GetChannels() != 1) {
    std::cout << "FloodFill::GetImageFloodFill image channel is not equal to 1" << std::flush;
    return status::kWrongChannelCount;
  }
  const int width = int(image.GetWidth());
  const int height = int(image.GetHeight());
  if (width <= 0 || height <= 0) return status::kOk;
  const unsigned char* data = image.GetData();
  const size_t minimum = size_t(unsigned(minSize));
  try {
    BoolMatrix visited;
    const int rtn = visited.CreateAndFill(unsigned(width), unsigned(height), false);
    if (rtn != 0) return rtn;
    bool* seen = visited.GetData();
    std::vector<Point2Di> work;
    // A region can at most cover the whole image, so this one reservation serves every region;
    // clear() keeps the capacity.
    work.reserve(size_t(width) * size_t(height));

    for (int sy = 0; sy < height; ++sy) {
      for (int sx = 0; sx < width; ++sx) {
        const size_t seed = size_t(sy) * width + sx;
        if (seen[seed]) continue;
        const unsigned char value = data[seed];
        seen[seed] = true;
        work.clear();
        work.push_back({sx, sy});
        int minX = sx, maxX = sx, minY = sy, maxY = sy;
        // work is both the queue and the region's pixel list: k moves forward while new pixels are
        // appended, and nothing is removed. The loop ends when k catches up with the end.
        for (size_t k = 0; k < work.size(); ++k) {
          const Point2Di p = work[k];
          const Point2Di neighbours[8] = {{p.x - 1, p.y},     {p.x + 1, p.y},     {p.x, p.y - 1},
                                          {p.x, p.y + 1},     {p.x - 1, p.y - 1}, {p.x + 1, p.y - 1},
                                          {p.x - 1, p.y + 1}, {p.x + 1, p.y + 1}};
          // The first four neighbours share an edge with p and the last four only a corner, so the
          // order of the table decides what 4-connected means.
          for (int n = 0; n < (eightConnected ? 8 : 4); ++n) {
            const Point2Di& q = neighbours[n];
            if (q.x < 0 || q.x >= width || q.y < 0 || q.y >= height) continue;
            const size_t at = size_t(q.y) * width + q.x;
            if (seen[at] || data[at] != value) continue;
            // Marked when queued, not when visited; otherwise a pixel reachable from two
            // neighbours would be queued twice and inflate the region size.
            seen[at] = true;
            work.push_back(q);
            minX = std::min(minX, q.x);
            maxX = std::max(maxX, q.x);
            minY = std::min(minY, q.y);
            maxY = std::max(maxY, q.y);
          }
        }
        // A region that is too small is dropped, but its pixels stay marked, so the scan does not
        // start from them again.
        if (work.size() < minimum) continue;
        // Both ends are inclusive, hence the + 1: columns 3 to 5 give a width of 3.
        rects->push_back(Rect(minX, minY, unsigned(maxX - minX + 1), unsigned(maxY - minY + 1)));
        values->push_back(value);
        pixels->emplace_back();
        pixels->back().reserve(1024);
        pixels->back().assign(work.begin(), work.end());
      }
    }
  } catch (const std::bad_alloc&) {
    // The lists may have different lengths if an allocation failed between the pushes, so all
    // three are emptied.
    rects->clear();
    values->clear();
    pixels->clear();
    return status::kObjectMissing;
  }
  return status::kOk;
}

// Computes the mean and standard deviation of the window around each pixel. Integral images make
// the cost per pixel independent of windowSize.
int ImageBinarization::Binarization(int windowSize) {
  if (mpSource->GetChannels() != 1) {
    std::cout << "ImageBinarization::Binarization source image not single channel" << std::endl;
    return status::kNotSupported;
  }
  if (windowSize < 1) return status::kInvalidValue;
  mWindowSize = windowSize;
  const unsigned width = mpSource->GetWidth();
  const unsigned height = mpSource->GetHeight();
  int rtn = mGray.Create(width, height);
  if (rtn != 0) return rtn;
  // With its own copy of the pixels, target() does not need to read mpSource.
  std::memcpy(mGray.GetData(), mpSource->GetData(), mGray.GetSize());
  // The loop below skips a border of half a window, so these zeros are the final values there. If
  // the window is larger than the image, they remain everywhere.
  rtn = mMean.CreateAndFill(width, height, 0.0);
  if (rtn != 0) return rtn;
  rtn = mStd.CreateAndFill(width, height, 0.0);
  if (rtn != 0) return rtn;
  rtn = BuildIntegralImages(&mSum, &mSquareSum);
  if (rtn != 0) return rtn;

  const int64_t half = windowSize / 2;
  const size_t window = size_t(windowSize);
  const double area = double(windowSize) * double(windowSize);
  const size_t stride = size_t(width) + 1;
  const double* sum = mSum.GetData();
  const double* squareSum = mSquareSum.GetData();
  double* mean = mMean.GetData();
  double* deviation = mStd.GetData();
  // The limits keep the whole window inside the image. With width 10 and windowSize 5, half is 2,
  // x runs from 2 to 7 and left from 0 to 5, so the furthest integral column read is 10, the last
  // of 11. An even size reaches one pixel further left and up than right and down.
  for (int64_t y = half; y < int64_t(height) - half; ++y) {
    for (int64_t x = half; x < int64_t(width) - half; ++x) {
      const size_t left = size_t(x - half);
      const size_t top = size_t(y - half);
      const double m = WindowSumAt(sum, stride, left, top, window, window) / area;
      const double sq = WindowSumAt(squareSum, stride, left, top, window, window) / area;
      const size_t at = size_t(y) * width + size_t(x);
      mean[at] = m;
      // Variance as the mean of squares minus the square of the mean. The values 0, 0, 100, 100
      // give m = 50 and sq = 5000, so the deviation is sqrt(2500) = 50.
      deviation[at] = std::sqrt(sq - m * m);
    }
  }
  return status::kOk;
}

// Thresholds each pixel against its own neighbourhood, using the results kept by Binarization().
// The size comparison rejects calls made before those matrices exist with matching dimensions.
int ImageBinarization::target(ImageBase<unsigned char>* out, double k) {
  const unsigned width = mGray.GetCols();
  const unsigned height = mGray.GetRows();
  if (mGray.IsEmpty() || mMean.GetCols() != width || mMean.GetRows() != height ||
      mStd.GetCols() != width || mStd.GetRows() != height) {
    return status::kNotInitialized;
  }
  // Starting from a failure code sends a null out into the error branch below, where the non-zero
  // rtn stops the condition before out is dereferenced.
  int rtn = status::kNotSupported;
  if (out != nullptr) {
    try {
      rtn = out->Create(width, height, 1);
    } catch (...) {
      rtn = status::kNotSupported;
    }
  }
  if (rtn != 0 || out->GetData() == nullptr) {
    std::cout << "ImageBinarization::target image set size error" << std::endl;
    return status::kNotSupported;
  }
  // Must match the half used in Binarization(), since the statistics outside that range are only
  // filler zeros. Border pixels of out are not written here.
  const int64_t half = mWindowSize / 2;
  const unsigned char* gray = mGray.GetData();
  const double* mean = mMean.GetData();
  const double* deviation = mStd.GetData();
  unsigned char* binary = out->GetData();
  for (int64_t y = half; y < int64_t(height) - half; ++y) {
    for (int64_t x = half; x < int64_t(width) - half; ++x) {
      const size_t at = size_t(y) * width + size_t(x);
      // Low contrast lowers the threshold and high contrast brings it up to the mean. With k = 0.5
      // and mean 100, a deviation of 0 gives 50 and a deviation of 128 gives 100.
      const double threshold = mean[at] * (1.0 - k + k * deviation[at] / 128.0);
      binary[at] = gray[at] > threshold ? 255 : 0;
    }
  }
  return status::kOk;
}

// Fills two tables one row and one column larger than the image. Entry (x, y) holds the total of
// all pixels left of x and above y, so the zero first row and column let windows touching the edge
// use the same formula as the others.
int ImageBinarization::BuildIntegralImages(DoubleMatrix* sum, DoubleMatrix* squareSum) {
  if (sum == nullptr || squareSum == nullptr || sum == squareSum) return status::kInvalidValue;
  const size_t width = mGray.GetCols();
  const size_t height = mGray.GetRows();
  int rtn = sum->Create(unsigned(width + 1), unsigned(height + 1));
  if (rtn != 0) return rtn;
  rtn = squareSum->Create(unsigned(width + 1), unsigned(height + 1));
  if (rtn != 0) return rtn;
  const size_t stride = width + 1;
  double* s = sum->GetData();
  double* q = squareSum->GetData();
  std::fill(s, s + stride, 0.0);
  std::fill(q, q + stride, 0.0);
  const unsigned char* gray = mGray.GetData();
  for (size_t y = 0; y < height; ++y) {
    double rowSum = 0.0;
    double rowSquareSum = 0.0;
    s[(y + 1) * stride] = 0.0;
    q[(y + 1) * stride] = 0.0;
    for (size_t x = 0; x < width; ++x) {
      const double v = gray[y * width + x];
      rowSum += v;
      rowSquareSum += v * v;
      // The entry above already covers the earlier rows, so only the running total of this row is
      // added. For 1 2 / 3 4 the last entry is 3 + 7 = 10.
      s[(y + 1) * stride + x + 1] = s[y * stride + x + 1] + rowSum;
      q[(y + 1) * stride + x + 1] = q[y * stride + x + 1] + rowSquareSum;
    }
  }
  return status::kOk;
}

// Checked form of the window sum, returning 0 for a window that does not fit. The integral has one
// column more than the image: for a 10-wide image, x = 7 with width 3 ends at 10 and passes, while
// width 4 ends at 11 and is refused. The 64-bit sums avoid overflow.
double ImageBinarization::GetWindowSum(const DoubleMatrix& integral, const Rect& window) {
  if (integral.IsEmpty() || window.x < 0 || window.y < 0 ||
      int64_t(window.x) + window.width >= int64_t(integral.GetCols()) ||
      int64_t(window.y) + window.height >= int64_t(integral.GetRows())) {
    return 0.0;
  }
  return WindowSumAt(integral.GetData(), integral.GetCols(), size_t(window.x), size_t(window.y),
                     window.width, window.height);
}

// Least-squares fit of x' = a*x - b*y + tx and y' = b*x + a*y + ty, where a and b combine scale
// and rotation. Sources (0,0), (1,0) and targets (0,0), (0,2) give e = 0.5, a = 0, b = 2 and no
// shift: a quarter turn with scale 2. The matrix is only touched once the inputs have passed the
// checks.
int ImageCorrector::GetSimilarityTransform(const std::vector<Point2Df>& src,
                                           const std::vector<Point2Df>& dst,
                                           DoubleMatrix* m) const {
  if (src.size() != dst.size()) return status::kListExhausted;
  if (src.empty()) return status::kInvalidInput;
  if (m == nullptr) return status::kInvalidValue;
  const double n = double(src.size());
  double sumSx = 0.0, sumSy = 0.0, sumDx = 0.0, sumDy = 0.0;
  for (size_t i = 0; i < src.size(); ++i) {
    sumSx += src[i].x;
    sumSy += src[i].y;
    sumDx += dst[i].x;
    sumDy += dst[i].y;
  }
  const double msx = sumSx / n, msy = sumSy / n, mdx = sumDx / n, mdy = sumDy / n;
  double spread = 0.0, dot = 0.0, cross = 0.0;
  for (size_t i = 0; i < src.size(); ++i) {
    const Point2Df& s = src[i];
    const Point2Df& d = dst[i];
    spread += s.x * s.x + s.y * s.y;
    dot += s.x * d.x + s.y * d.y;
    cross += s.x * d.y - s.y * d.x;
  }
  // Subtracting the mean terms centres the sums without a further pass over the points.
  const double e = spread - n * (msx * msx + msy * msy);
  double a = 0.0;
  double b = 0.0;
  // With a single point, or all source points coinciding, e is about 0 and cannot be divided by. a
  // and b then stay 0, and the matrix sends every point to the mean of dst.
  if (std::fabs(e) >= 1e-12) {
    a = (dot - n * (msx * mdx + msy * mdy)) / e;
    b = (cross - n * (msx * mdy - msy * mdx)) / e;
  }
  const double tx = mdx - a * msx + b * msy;
  const double ty = mdy - b * msx - a * msy;
  const int rtn = m->Create(3, 2);
  if (rtn != 0) return rtn;
  double* v = m->GetData();
  v[0] = a;
  v[1] = -b;
  v[2] = tx;
  v[3] = b;
  v[4] = a;
  v[5] = ty;
  return status::kOk;
}

int ImageCorrector::TransformPoint(const Point2Df& in, const DoubleMatrix& m, Point2Df* out) const {
  if (out == nullptr || !IsTwoByThree(m)) return status::kInvalidValue;
  const double* v = m.GetData();
  // The copy allows in and out to be the same point; otherwise the new x would be used when
  // computing y.
  const Point2Df p = in;
  out->x = v[0] * p.x + v[1] * p.y + v[2];
  out->y = v[3] * p.x + v[4] * p.y + v[5];
  return status::kOk;
}

int ImageCorrector::TransformPoints(const std::vector<Point2Df>& in, const DoubleMatrix& m,
                                    std::vector<Point2Df>* out) const {
  if (out == nullptr || !IsTwoByThree(m)) return status::kInvalidValue;
  const std::vector<Point2Df> points = in;  // in and out may be the same vector
  out->resize(points.size());
  for (size_t i = 0; i < points.size(); ++i) TransformPoint(points[i], m, &(*out)[i]);
  return status::kOk;
}

// Undoes the shift, then the scaled rotation, reading only a, b and the shift. The result is
// therefore an inverse only for matrices of the form a, -b, tx / b, a, ty, as
// GetSimilarityTransform() builds them. With a = 0, b = 2, the point (0,2) returns to (4/4, 0/4) =
// (1,0).
int ImageCorrector::InverseTransformPoint(const Point2Df& in, const DoubleMatrix& m,
                                          Point2Df* out) const {
  if (out == nullptr || !IsTwoByThree(m)) return status::kInvalidValue;
  const double* v = m.GetData();
  const double a = v[0];
  const double b = v[3];
  const double n = a * a + b * b;
  // A zero scale has no inverse; the origin is returned with kOk, so callers cannot tell this case
  // by the status.
  if (n < 1e-12) {
    *out = Point2Df{0.0, 0.0};
    return status::kOk;
  }
  const double dx = in.x - v[2];
  const double dy = in.y - v[5];
  *out = Point2Df{(a * dx + b * dy) / n, (a * dy - b * dx) / n};
  return status::kOk;
}

int ImageCorrector::InverseTransformPoints(const std::vector<Point2Df>& in, const DoubleMatrix& m,
                                           std::vector<Point2Df>* out) const {
  if (out == nullptr || !IsTwoByThree(m)) return status::kInvalidValue;
  // Copied first because assign() would overwrite the input when both arguments are the same
  // vector.
  const std::vector<Point2Df> points = in;
  out->assign(points.size(), Point2Df{0.0, 0.0});
  for (size_t i = 0; i < points.size(); ++i) InverseTransformPoint(points[i], m, &(*out)[i]);
  return status::kOk;
}

int ImageCorrector::GetPerspectiveTransform(const std::vector<Point2Df>& /*src*/,
                                            const std::vector<Point2Df>& /*dst*/,
                                            DoubleMatrix* /*m*/) const {
  return status::kNotSupported;
}

int ImageCorrector::WarpPerspective(const ImageBase<unsigned char>& /*src*/,
                                    ImageBase<unsigned char>* /*dst*/, const DoubleMatrix& /*m*/,
                                    int /*width*/, int /*height*/) const {
  return status::kNotSupported;
}

// Hue is in degrees from 0 up to but not including 360; saturation and value run from 0 to 1.
// Black and greys return early, which keeps both divisors, maxValue and d, above zero.
int RgbToHsv(RgbColor rgb, HsvColor* out) {
  if (out == nullptr) return status::kInvalidValue;
  const int maxValue = std::max(rgb.r, std::max(rgb.g, rgb.b));
  const int minValue = std::min(rgb.r, std::min(rgb.g, rgb.b));
  if (maxValue == 0) {
    *out = HsvColor{0.0f, 0.0f, 0.0f};
    return status::kOk;
  }
  const float v = float(maxValue) / 255.0f;
  const int d = maxValue - minValue;
  if (d == 0) {
    *out = HsvColor{0.0f, 0.0f, v};
    return status::kOk;
  }
  const float s = float(d) / float(maxValue);
  float h;
  // The largest channel picks the 120 degree sector, and the difference of the other two shifts
  // the hue by up to 60 either way. Ties agree: for (255, 255, 0) the red branch gives 60 * 1, and
  // the green one would give 60 * (-1 + 2).
  if (rgb.r == maxValue) {
    h = 60.0f * (float(rgb.g - rgb.b) / float(d));
  } else if (rgb.g == maxValue) {
    h = 60.0f * (float(rgb.b - rgb.r) / float(d) + 2.0f);
  } else {
    h = 60.0f * (float(rgb.r - rgb.g) / float(d) + 4.0f);
  }
  // Only the red branch can go negative, when blue exceeds green: (255, 0, 255) gives -60, which
  // becomes 300.
  if (h < 0.0f) h += 360.0f;
  *out = HsvColor{h, s, v};
  return status::kOk;
}

}  // namespace tavri
