/*
 * Counts glare on a grey crop, replacing the per-pixel walk over all ring points by row-wise
 * maxima of shifted image rows. MakeGlareArea yields the column range per row that both counts run
 * over. GlareRing::Prepare must run first for a crop size and radius; it sorts the offsets into
 * column sides, row sides and single offsets and depends on no pixel values. CountGlarePoints then
 * merges these three groups into mMax, compares each area pixel with its maximum, and finally
 * corrects the pixels that have no ring point. RowTable and ColTable supply the window maxima for
 * the sides and are rebuilt lazily for each grey image.
 */
#include "face/module/facial_action/idcard_captor/idcard_glare.h"

#include <algorithm>
#include <cmath>

#include "common/image/vector_clones.h"

namespace tavri {
namespace face {
namespace module {
namespace {

// v > t for an integer v in 0..255 is v > floor(t); NaN passes nothing.
int IntegerLevel(double t) {
  if (std::isnan(t)) return 255;
  // The clamp comes before the conversion, so huge or infinite thresholds can't overflow the int.
  // A threshold of 200.99 gives 200, which 201 passes; a negative one gives -1, which even 0
  // passes.
  return int(std::max(-1.0, std::min(255.0, std::floor(t))));
}

// to[q] := max(to[q], from[q]) for q < n.
TAVRI_VECTOR_CLONES
void MaxInto(unsigned char* __restrict to, const unsigned char* __restrict from, int n) {
  for (int q = 0; q < n; ++q) to[q] = to[q] > from[q] ? to[q] : from[q];
}

// Pixels q < n with v[q] > level and v[q] - ring[q] >= margin.
TAVRI_VECTOR_CLONES
int CountAbove(const unsigned char* __restrict v, const unsigned char* __restrict ring, int n, int level,
               int margin) {
  int count = 0;
  for (int q = 0; q < n; ++q) {
    const int x = v[q];
    // The bitwise & evaluates both tests without a branch, which keeps the loop easy to vectorize.
    count += (x > level) & (x - int(ring[q]) >= margin);
  }
  return count;
}

}  // namespace

// Works in image coordinates and converts to crop columns and rows only when storing. Rows outside
// the area keep lo 0 and hi -1; if no row qualifies, first stays h and last stays -1, so loops
// over first..last do nothing.
GlareArea MakeGlareArea(const Rect& crop, const Rect& b0, const Rect& b17, const Rect& ref, double xRatio,
                        double yRatio) {
  GlareArea area;
  const unsigned w = crop.width, h = crop.height;
  area.lo.assign(h, 0);
  area.hi.assign(h, -1);
  area.first = h;
  const double span = double(b17.x) - double(b0.x);
  const double left = double(b0.x) - span * xRatio;  // X < left is outside
  const double top = double(b0.y) - span * yRatio;   // Y >= top is inside
  const int64_t right = int64_t(b17.x) + b17.width;
  // The lower of the two box bottoms counts, so a tilted number line stays inside the area.
  const int64_t bottom = std::max(int64_t(b17.y) + b17.height, int64_t(b0.y) + b0.height);
  // The smallest X with !(X < left); a NaN excludes nothing.
  const int64_t loX = int64_t(std::isnan(left) ? -1e15 : std::max(-1e15, std::min(1e15, std::ceil(left))));
  for (unsigned i = 0; i < h; ++i) {
    const int64_t y = int64_t(i) + crop.y;
    // The bottom row itself belongs to the area. The negated comparison also skips every row when
    // top is NaN.
    if (y > bottom || !(double(y) >= top)) continue;
    const int64_t hiX = y < ref.y ? std::min<int64_t>(right, ref.x) : right;
    // Both ends are clipped to the crop. If the range lies wholly beside the crop, lo ends up
    // greater than hi and the row counts as empty.
    area.lo[i] = std::max<int64_t>(loX - crop.x, 0);
    area.hi[i] = std::min<int64_t>(hiX - crop.x, int64_t(w) - 1);
    if (area.lo[i] <= area.hi[i]) {
      area.first = std::min<int64_t>(area.first, i);
      area.last = i;
    }
  }
  return area;
}

// Expects grey row-major with exactly width bytes per row, and an area built for the same crop.
int64_t CountBrightPixels(const unsigned char* grey, unsigned width, const GlareArea& area, double threshold) {
  const int level = IntegerLevel(threshold);
  int64_t count = 0;
  for (int64_t i = area.first; i <= area.last; ++i) {
    const unsigned char* row = grey + size_t(i) * width;
    for (int64_t j = area.lo[size_t(i)]; j <= area.hi[size_t(i)]; ++j) count += row[j] > level;
  }
  return count;
}

// Call this before CountGlarePoints and again whenever the crop size, radius or offsets change.
// Repeating it with equal arguments costs only the comparison, since nothing stored here depends
// on the image.
void GlareRing::Prepare(const std::vector<Point2Df>& offsets, int32_t radius, unsigned width, unsigned height) {
  const auto same = [](const Point2Df& a, const Point2Df& b) { return a.x == b.x && a.y == b.y; };
  if (mWidth == width && mHeight == height && mRadius == radius && mOffsets.size() == offsets.size() &&
      std::equal(offsets.begin(), offsets.end(), mOffsets.begin(), same)) {
    return;
  }
  const size_t n = offsets.size();
  mWidth = width;
  mHeight = height;
  mRadius = radius;
  mOffsets = offsets;
  mRuns.assign(n, {});
  mRowShift.assign(n, std::vector<int>(height));
  mColShift.assign(n, std::vector<int>(width));
  mRowTable.clear();
  // ColTable only appends missing levels and never resizes existing ones, so tables of the former
  // crop size have to go here.
  mColTable.clear();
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
      // With radius 3 and o = -0.9, column 2 maps to -0.7, which truncates to 0 (shift -2), while
      // column 3 maps to 0.3, also 0 (shift -3). The shift thus changes along the row, and points
      // between -1 and 0 still count as inside.
      const int64_t p = static_cast<int64_t>(double(j) + double(radius) * o);
      (*shift)[j] = int(std::max<int64_t>(std::min<int64_t>(p - int64_t(j), INT32_MAX / 2), INT32_MIN / 2));
      if (p >= 0 && p < int64_t(size)) {
        *lo = std::min(*lo, int(j));
        *hi = std::max(*hi, int(j) + 1);
      }
    }
  };
  // An offset component of exactly -1 or 1 moves every pixel by the same
  // whole number of pixels: such offsets form the four sides of the ring.
  const auto exactShift = [radius](double o, int64_t* shift) {
    if (o != 1.0 && o != -1.0) return false;
    *shift = int64_t(double(radius) * o);
    return true;
  };
  mColumnSides.clear();
  mRowSides.clear();
  mOthers.clear();
  for (size_t k = 0; k < n; ++k) {
    std::vector<int>& colShift = mColShift[k];
    map(offsets[k].x, width, &colShift, &mColLo[k], &mColHi[k]);
    map(offsets[k].y, height, &mRowShift[k], &mRowLo[k], &mRowHi[k]);
    // Neighbouring columns with equal shift become one run that can be processed in a single pass.
    // For width 8 in the example above, the runs are [2, 3) with shift -2 and [3, 8) with shift
    // -3.
    for (int j = mColLo[k]; j < mColHi[k];) {
      int e = j + 1;
      while (e < mColHi[k] && colShift[size_t(e)] == colShift[size_t(j)]) ++e;
      mRuns[k].push_back({j, e, colShift[size_t(j)]});
      j = e;
    }
    int64_t shift = 0;
    // The x component is tested first, so a corner offset such as (-1, 1) joins a column side
    // only. Each offset lands in exactly one of the three groups.
    if (exactShift(offsets[k].x, &shift)) {
      AddToSide(&mColumnSides, shift, k);
    } else if (exactShift(offsets[k].y, &shift)) {
      AddToSide(&mRowSides, shift, k);
    } else {
      mOthers.push_back(k);
    }
  }
  // Sides with the same members share their maxima.
  const auto share = [&](std::vector<Side>& sides, bool byRow) {
    for (size_t a = 0; a < sides.size(); ++a) {
      // A side whose buffer equals its own index is the one that fills that buffer in
      // CountGlarePoints; the others only read it.
      sides[a].buffer = int(a);
      for (size_t b = 0; b < a; ++b) {
        std::vector<double> ka, kb;
        for (size_t k : sides[a].members) ka.push_back(byRow ? offsets[k].y : offsets[k].x);
        for (size_t k : sides[b].members) kb.push_back(byRow ? offsets[k].y : offsets[k].x);
        std::sort(ka.begin(), ka.end());
        std::sort(kb.begin(), kb.end());
        if (ka == kb) {
          // Taking the other side's buffer, not its index, makes all equal sides point to the
          // first of them. That one has the lowest index, so its buffer is filled before the
          // others read it.
          sides[a].buffer = sides[b].buffer;
          break;
        }
      }
    }
  };
  // Members of a column side share x and differ in y, so their y values decide whether two sides
  // are equal; for row sides it is the reverse.
  share(mColumnSides, true);
  share(mRowSides, false);
  std::vector<int> shifts;
  for (size_t a = 0; a < mColumnSides.size(); ++a) {
    Side& side = mColumnSides[a];
    side.rowWindows.assign(height, Window());
    for (unsigned i = 0; i < height; ++i) {
      shifts.clear();
      for (size_t k : side.members) {
        // Members whose point falls outside the crop at this row are left out, which keeps every
        // later window read within the image.
        if (int(i) >= mRowLo[k] && int(i) < mRowHi[k]) shifts.push_back(mRowShift[k][i]);
      }
      side.rowWindows[i] = MakeWindow(&shifts);
    }
  }
  for (size_t a = 0; a < mRowSides.size(); ++a) {
    Side& side = mRowSides[a];
    side.colRuns.clear();
    for (unsigned j = 0; j < width; ++j) {
      shifts.clear();
      for (size_t k : side.members) {
        if (int(j) >= mColLo[k] && int(j) < mColHi[k]) shifts.push_back(mColShift[k][j]);
      }
      const Window window = MakeWindow(&shifts);
      if (!side.colRuns.empty()) {
        WindowRun& run = side.colRuns.back();
        // Columns with the same window extend the last run. Columns with an empty window form runs
        // too, so the runs cover the whole width without gaps.
        if (run.window == window) {
          run.end = int(j) + 1;
          continue;
        }
      }
      side.colRuns.push_back({int(j), int(j) + 1, window});
    }
  }

  // Pixels without a ring point inside the crop: per row, the columns no
  // offset covers.
  mNoRing.clear();
  std::vector<std::pair<int, int>> covered;
  for (unsigned i = 0; i < height; ++i) {
    covered.clear();
    for (size_t k = 0; k < n; ++k) {
      if (int(i) >= mRowLo[k] && int(i) < mRowHi[k] && mColLo[k] < mColHi[k]) covered.push_back({mColLo[k], mColHi[k]});
    }
    // Sorted by start, the ranges can be swept once from left to right. With width 8 and ranges
    // [0, 3) and [5, 8), columns 3 and 4 are recorded.
    std::sort(covered.begin(), covered.end());
    int next = 0;
    for (const auto& c : covered) {
      for (int j = next; j < c.first; ++j) mNoRing.push_back({int(i), j});
      // The maximum is needed because a range may end inside an earlier, longer one.
      next = std::max(next, c.second);
    }
    for (int j = next; j < int(width); ++j) mNoRing.push_back({int(i), j});
  }
}

// Shifts {3, -1, 0, 1, 3} become the parts [-1, 1] and [3, 3]. An empty list gives a window
// without parts, which adds nothing to a maximum.
GlareRing::Window GlareRing::MakeWindow(std::vector<int>* shifts) {
  Window window;
  std::sort(shifts->begin(), shifts->end());
  shifts->erase(std::unique(shifts->begin(), shifts->end()), shifts->end());
  for (const int v : *shifts) {
    // The sum is formed in 64 bits so that adding 1 can't overflow.
    if (!window.parts.empty() && int64_t(window.parts.back().second) + 1 == v) {
      window.parts.back().second = v;
    } else {
      window.parts.push_back({v, v});
    }
  }
  return window;
}

// Gives the largest p with 2^p <= length for a length of at least 1: 1 gives 0, and 5 gives 2. Two
// blocks of 2^p then always cover the length.
int GlareRing::Level(int length) {
  int p = 0;
  while ((2 << p) <= length) ++p;
  return p;
}

void GlareRing::AddToSide(std::vector<Side>* sides, int64_t shift, size_t k) {
  for (Side& side : *sides) {
    if (side.shift == shift) {
      side.members.push_back(k);
      return;
    }
  }
  Side side;
  side.shift = shift;
  side.members = {k};
  // Only a placeholder; Prepare assigns the real buffer once all sides are complete.
  side.buffer = 0;
  sides->push_back(side);
}

// Needs a grey image of exactly the prepared width and height, and an area with one entry per row
// of it. It overwrites the member buffers, so one object can't serve two counts at the same time.
int64_t GlareRing::CountGlarePoints(const unsigned char* grey, const GlareArea& area, double threshold,
                                    double minDiff) {
  if (area.last < area.first) return 0;
  const unsigned w = mWidth, h = mHeight;
  const int first = int(area.first), last = int(area.last);
  const size_t plane = size_t(w) * h;
  mMax.assign(plane, 0);
  // The tables still hold maxima of the previous image. Resetting the level counts forces a
  // rebuild while the allocated memory is kept.
  mRowTableLevels = 0;
  mColTableRows.assign(h, 0);

  // Column sides (x' = j + shift exactly): per row the maximum over the
  // members' rows, then moved by the shift.
  mSideMax.resize(std::max(mColumnSides.size(), mRowSides.size()));
  for (size_t a = 0; a < mColumnSides.size(); ++a) {
    const Side& side = mColumnSides[a];
    std::vector<unsigned char>& v = mSideMax[size_t(side.buffer)];
    if (side.buffer == int(a)) {
      v.assign(plane, 0);
      for (int i = first; i <= last; ++i) {
        unsigned char* dst = v.data() + size_t(i) * w;
        for (const auto& part : side.rowWindows[size_t(i)].parts) {
          // Two overlapping blocks cover the part, which is fine for a maximum. For the part [-2,
          // 2] p is 2, and the blocks of four rows start at i - 2 and i - 1, together spanning i -
          // 2 to i + 2.
          const int p = Level(part.second - part.first + 1);
          const unsigned char* table = RowTable(grey, p);
          MaxInto(dst, table + size_t(i + part.first) * w, int(w));
          MaxInto(dst, table + size_t(i + part.second - (1 << p) + 1) * w, int(w));
        }
      }
    }
    const int64_t s = side.shift;
    // A shift of the full width or more leaves no column whose point is inside.
    if (s >= int64_t(w) || -s >= int64_t(w)) continue;
    const int len = int(int64_t(w) - (s < 0 ? -s : s));
    for (int i = first; i <= last; ++i) {
      unsigned char* dst = mMax.data() + size_t(i) * w;
      const unsigned char* src = v.data() + size_t(i) * w;
      if (s >= 0) {
        MaxInto(dst, src + s, len);
      } else {
        // For a negative shift the target starts further right. With w = 10 and s = -3, columns 3
        // to 9 read columns 0 to 6.
        MaxInto(dst - s, src, len);
      }
    }
  }
  // Row sides (y' = i + shift exactly): per row the maximum over the
  // members' column runs, read shift rows away.
  for (size_t a = 0; a < mRowSides.size(); ++a) {
    const Side& side = mRowSides[a];
    const int64_t s = side.shift;
    const int64_t y0 = std::max<int64_t>(first + s, 0), y1 = std::min<int64_t>(last + s, int64_t(h) - 1);
    std::vector<unsigned char>& m = mSideMax[size_t(side.buffer)];
    if (side.buffer == int(a)) {
      m.assign(plane, 0);
      // Rows a sharing side may read as well.
      int64_t lo = y0, hi = y1;
      for (const Side& other : mRowSides) {
        // Equal sides share the maxima but not the shift, so the filling side covers the rows of
        // all. For area rows 10 to 20 and shifts -3 and 3 in a tall enough crop, it fills rows 7
        // to 23.
        if (other.buffer != int(a)) continue;
        lo = std::min<int64_t>(lo, std::max<int64_t>(first + other.shift, 0));
        hi = std::max<int64_t>(hi, std::min<int64_t>(last + other.shift, int64_t(h) - 1));
      }
      for (int64_t y = lo; y <= hi; ++y) {
        unsigned char* dst = m.data() + size_t(y) * w;
        for (const WindowRun& run : side.colRuns) {
          const int len = run.end - run.begin;
          for (const auto& part : run.window.parts) {
            const int p = Level(part.second - part.first + 1);
            const unsigned char* table = ColTable(grey, p, int(y)) + size_t(y) * w;
            MaxInto(dst + run.begin, table + run.begin + part.first, len);
            MaxInto(dst + run.begin, table + run.begin + part.second - (1 << p) + 1, len);
          }
        }
      }
    }
    for (int64_t y = y0; y <= y1; ++y) {
      // Here y is the row that is read, so y - s is the pixel's own row and stays within
      // first..last.
      MaxInto(mMax.data() + size_t(y - s) * w, m.data() + size_t(y) * w, int(w));
    }
  }
  for (size_t k : mOthers) {
    // Only rows that lie in the area and whose ring point is inside the crop are visited.
    const int r0 = std::max(mRowLo[k], first), r1 = std::min(mRowHi[k], last + 1);
    for (int i = r0; i < r1; ++i) {
      const unsigned char* src = grey + size_t(i + mRowShift[k][size_t(i)]) * w;
      unsigned char* dst = mMax.data() + size_t(i) * w;
      for (const Run& run : mRuns[k]) MaxInto(dst + run.begin, src + run.begin + run.shift, run.end - run.begin);
    }
  }

  // v > h + minDiff in double, as the least v per h; a whole-number margin
  // d with need[h] = h + d for every h lets the count run without a table.
  int need[256];
  // With minDiff 20 and m = 100 the bound is 120 and need becomes 121. The floor is only a first
  // guess that the two loops correct; 256 means no pixel value can pass, as with a NaN bound.
  for (int m = 0; m < 256; ++m) {
    const double bound = double(m) + minDiff;
    int v = std::isnan(bound) ? 256 : int(std::max(0.0, std::min(256.0, std::floor(bound))));
    while (v > 0 && double(v - 1) > bound) --v;
    while (v < 256 && !(double(v) > bound)) ++v;
    need[m] = v;
  }
  // need[m] = m + margin clamped to [0, 256] says the same as v - m >= margin.
  const int margin = need[128] - 128;
  // At 0 or 256 the entry may have been clamped and would hide the true margin.
  bool uniform = need[128] > 0 && need[128] < 256;
  // Rounding can make the margin differ between values. For minDiff -1e-15, need[128] is 129 but
  // need[0] is 0, so the table has to be used.
  for (int m = 0; m < 256 && uniform; ++m) uniform = need[m] == std::max(0, std::min(256, m + margin));
  const int level = IntegerLevel(threshold);
  const auto glare = [&](int v, int m) { return v > level && v >= need[m]; };
  int64_t count = 0;
  for (int i = first; i <= last; ++i) {
    const unsigned char* row = grey + size_t(i) * w;
    const unsigned char* ring = mMax.data() + size_t(i) * w;
    const int64_t lo = area.lo[size_t(i)], hi = area.hi[size_t(i)];
    if (uniform) {
      count += CountAbove(row + lo, ring + lo, int(hi - lo + 1), level, margin);
    } else {
      for (int64_t j = lo; j <= hi; ++j) count += glare(row[j], ring[j]);
    }
  }
  // Pixels without a ring point compare with the crop's edge columns.
  int edgeMax = -1;
  for (const auto& p : mNoRing) {
    const int i = p.first, j = p.second;
    if (i < first || i > last || j < area.lo[size_t(i)] || j > area.hi[size_t(i)]) continue;
    if (edgeMax < 0) {
      edgeMax = 0;
      for (unsigned y = 0; y < h; ++y) {
        edgeMax = std::max<int>(edgeMax, std::max(grey[size_t(y) * w], grey[size_t(y) * w + w - 1]));
      }
    }
    const int v = grey[size_t(i) * w + size_t(j)];
    // The main loop judged this pixel against the 0 left in mMax, so that verdict is taken back
    // and the one against edgeMax added. With threshold 205, minDiff 0, value 210 and edgeMax 230,
    // the count drops by one.
    count += int(glare(v, edgeMax)) - int(glare(v, 0));
    // Stored only after the main loop, because the correction relies on that loop having seen 0
    // here.
    mMax[size_t(i) * w + size_t(j)] = static_cast<unsigned char>(edgeMax);
  }
  return count;
}

// Each level doubles the one below: the maximum over 2^q rows from y is the larger of two
// half-size maxima, at y and at y + step. Level q is stored at index q - 1, since level 0 is grey
// itself.
const unsigned char* GlareRing::RowTable(const unsigned char* grey, int p) {
  if (p == 0) return grey;
  const unsigned w = mWidth, h = mHeight;
  const size_t plane = size_t(w) * h;
  if (mRowTable.size() < size_t(p)) mRowTable.resize(size_t(p));
  for (int q = mRowTableLevels + 1; q <= p; ++q) {
    std::vector<unsigned char>& table = mRowTable[size_t(q - 1)];
    table.assign(plane, 0);
    const unsigned char* below = q == 1 ? grey : mRowTable[size_t(q - 2)].data();
    const int step = 1 << (q - 1);
    // Only starting rows whose whole block fits in the crop are filled; the rest stay 0, and
    // windows made from inside points never ask for them.
    for (int y = 0; y + 2 * step <= int(h); ++y) {
      unsigned char* dst = table.data() + size_t(y) * w;
      std::copy(below + size_t(y) * w, below + size_t(y + 1) * w, dst);
      MaxInto(dst, below + size_t(y + step) * w, int(w));
    }
  }
  mRowTableLevels = std::max(mRowTableLevels, p);
  return mRowTable[size_t(p - 1)].data();
}

// Works like RowTable but across columns and for one row at a time, so only rows that a row side
// reads are built. The returned pointer is the start of the whole table, and the caller adds the
// row offset.
const unsigned char* GlareRing::ColTable(const unsigned char* grey, int p, int y) {
  if (p == 0) return grey;
  const unsigned w = mWidth;
  const size_t plane = size_t(w) * mHeight;
  while (mColTable.size() < size_t(p)) mColTable.emplace_back(plane, 0);
  for (int q = mColTableRows[size_t(y)] + 1; q <= p; ++q) {
    unsigned char* dst = mColTable[size_t(q - 1)].data() + size_t(y) * w;
    const unsigned char* below = (q == 1 ? grey : mColTable[size_t(q - 2)].data()) + size_t(y) * w;
    const int step = 1 << (q - 1);
    const int len = int(w) - 2 * step + 1;
    // A block wider than the crop has no valid start column, so nothing is written for this level.
    if (len <= 0) continue;
    std::copy(below, below + len, dst);
    MaxInto(dst, below + step, len);
  }
  // Keeping the larger value prevents a later request for a lower level from causing a rebuild.
  mColTableRows[size_t(y)] = std::max(mColTableRows[size_t(y)], p);
  return mColTable[size_t(p - 1)].data();
}

}  // namespace module
}  // namespace face
}  // namespace tavri
