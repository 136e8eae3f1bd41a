#include "face/module/facial_action/idcard_glare.h"

#include <algorithm>
#include <cmath>

namespace tavri {
namespace face {
namespace module {
namespace {

// v > t for an integer v in 0..255 is v > floor(t); NaN passes nothing.
int IntegerLevel(double t) {
  // 255 because no byte is greater than it, so nothing passes.
  if (std::isnan(t)) return 255;
  // A threshold of 200.99 gives 200, so 201 passes; 201.0 gives 201, so 201 fails. A negative
  // threshold gives -1, which lets 0 pass.
  return int(std::max(-1.0, std::min(255.0, std::floor(t))));
}

}  // namespace

GlareArea MakeGlareArea(const Rect& crop, const Rect& b0, const Rect& b17, const Rect& ref, double xRatio,
                        double yRatio) {
  GlareArea area;
  const unsigned w = crop.width, h = crop.height;
  // Each row starts as the empty range [0, -1], and first = h with last = -1 makes the row loops
  // of the counters run zero times if no row qualifies.
  area.lo.assign(h, 0);
  area.hi.assign(h, -1);
  area.first = h;
  const double span = double(b17.x) - double(b0.x);
  const double left = double(b0.x) - span * xRatio;  // X < left is outside
  const double top = double(b0.y) - span * yRatio;   // Y >= top is inside
  const int64_t right = int64_t(b17.x) + b17.width;
  // Used as an inclusive limit: a box at y 40 with height 6 gives 46, and row 46 still belongs to
  // the area.
  const int64_t bottom = std::max(int64_t(b17.y) + b17.height, int64_t(b0.y) + b0.height);
  // The smallest X with !(X < left); a NaN excludes nothing.
  const int64_t loX = int64_t(std::isnan(left) ? -1e15 : std::max(-1e15, std::min(1e15, std::ceil(left))));
  for (unsigned i = 0; i < h; ++i) {
    const int64_t y = int64_t(i) + crop.y;
    // The negated >= makes a NaN top exclude each row, unlike a NaN left, which excludes no
    // column.
    if (y > bottom || !(double(y) >= top)) continue;
    const int64_t hiX = y < ref.y ? std::min<int64_t>(right, ref.x) : right;
    // From here on columns are relative to the crop, clipped to 0..w-1 with both ends included.
    area.lo[i] = std::max<int64_t>(loX - crop.x, 0);
    area.hi[i] = std::min<int64_t>(hiX - crop.x, int64_t(w) - 1);
    // A row whose range is clipped away keeps lo > hi and does not widen first..last, but it may
    // still lie between them, so the counters must cope with empty rows.
    if (area.lo[i] <= area.hi[i]) {
      area.first = std::min<int64_t>(area.first, i);
      area.last = i;
    }
  }
  return area;
}

int64_t CountBrightPixels(const unsigned char* grey, unsigned width, const GlareArea& area, double threshold) {
  const int level = IntegerLevel(threshold);
  int64_t count = 0;
  for (int64_t i = area.first; i <= area.last; ++i) {
    const unsigned char* row = grey + size_t(i) * width;
    for (int64_t j = area.lo[size_t(i)]; j <= area.hi[size_t(i)]; ++j) count += row[j] > level;
  }
  return count;
}

void GlareRing::Prepare(const std::vector<Point2Df>& offsets, int32_t radius, unsigned width, unsigned height) {
  if (mWidth == width && mHeight == height && mRadius == radius && mOffsetCount == offsets.size()) return;
  const size_t n = offsets.size();
  mWidth = width;
  mHeight = height;
  mRadius = radius;
  mOffsetCount = n;
  mRuns.assign(n, {});
  mRowShift.assign(n, std::vector<int>(height));
  mColLo.assign(n, 0);
  mColHi.assign(n, 0);
  mRowLo.assign(n, 0);
  mRowHi.assign(n, 0);
  // p = (int)(j + r·o), truncated toward zero; p never decreases with j, so
  // the points inside form one range.
  const auto map = [radius](double o, unsigned size, std::vector<int>* shift, int* lo, int* hi) {
    *lo = int(size);
    *hi = 0;
    for (unsigned j = 0; j < size; ++j) {
      const int64_t p = static_cast<int64_t>(double(j) + double(radius) * o);
      (*shift)[j] = int(p - int64_t(j));
      if (p >= 0 && p < int64_t(size)) {
        *lo = std::min(*lo, int(j));
        *hi = std::max(*hi, int(j) + 1);
      }
    }
  };
  std::vector<int> colShift(width);
  for (size_t k = 0; k < n; ++k) {
    map(offsets[k].x, width, &colShift, &mColLo[k], &mColHi[k]);
    map(offsets[k].y, height, &mRowShift[k], &mRowLo[k], &mRowHi[k]);
    for (int j = mColLo[k]; j < mColHi[k];) {
      int e = j + 1;
      while (e < mColHi[k] && colShift[size_t(e)] == colShift[size_t(j)]) ++e;
      mRuns[k].push_back({j, e, colShift[size_t(j)]});
      j = e;
    }
  }
}

int64_t GlareRing::CountGlarePoints(const unsigned char* grey, const GlareArea& area, double threshold,
                                    double minDiff) {
  if (area.last < area.first) return 0;
  const unsigned w = mWidth, h = mHeight;
  const int first = int(area.first), last = int(area.last);
  mMax.assign(size_t(w) * h, 0);
  for (size_t k = 0; k < mOffsetCount; ++k) {
    const int r0 = std::max(mRowLo[k], first), r1 = std::min(mRowHi[k], last + 1);
    for (int i = r0; i < r1; ++i) {
      const unsigned char* src = grey + size_t(i + mRowShift[k][size_t(i)]) * w;
      unsigned char* dst = mMax.data() + size_t(i) * w;
      for (const Run& run : mRuns[k]) {
        const unsigned char* from = src + run.begin + run.shift;
        unsigned char* to = dst + run.begin;
        const int len = run.end - run.begin;
        for (int q = 0; q < len; ++q) to[q] = std::max(to[q], from[q]);
      }
    }
  }
  int edgeMax = -1;  // computed when first needed
  const int level = IntegerLevel(threshold);
  int64_t count = 0;
  for (int i = first; i <= last; ++i) {
    const unsigned char* row = grey + size_t(i) * w;
    const unsigned char* ring = mMax.data() + size_t(i) * w;
    for (int64_t j = area.lo[size_t(i)]; j <= area.hi[size_t(i)]; ++j) {
      if (row[j] <= level) continue;
      int hmax = ring[j];
      if (hmax == 0) {
        // 0 is also the maximum of a ring without a point inside the crop.
        bool inside = false;
        for (size_t k = 0; k < mOffsetCount && !inside; ++k) {
          inside = i >= mRowLo[k] && i < mRowHi[k] && j >= mColLo[k] && j < mColHi[k];
        }
        if (!inside) {
          if (edgeMax < 0) {
            edgeMax = 0;
            for (unsigned y = 0; y < h; ++y) {
              edgeMax = std::max<int>(edgeMax, std::max(grey[size_t(y) * w], grey[size_t(y) * w + w - 1]));
            }
          }
          hmax = edgeMax;
        }
      }
      if (double(row[j]) > double(hmax) + minDiff) ++count;
    }
  }
  return count;
}

}  // namespace module
}  // namespace face
}  // namespace tavri
