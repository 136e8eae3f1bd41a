// The glare test of the front-side captor on a grey crop of the card: the
// area over the number line, the count of bright pixels, and the count of
// points that outshine the ring of 84 points around them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/utility/geometry.h"

namespace tavri {
namespace face {
namespace module {

// Per crop row i the area's columns [lo[i], hi[i]] (none when lo > hi);
// rows first..last hold all of it.
struct GlareArea {
  std::vector<int64_t> lo, hi;
  int64_t first = 0, last = -1;
};

// The area of a crop at crop.x, crop.y of crop.width x crop.height: the
// number line from span x xRatio left of the first digit box b0 to the end
// of the last b17, widened up to span x yRatio above b0 only left of the
// reference box ref.
GlareArea MakeGlareArea(const Rect& crop, const Rect& b0, const Rect& b17, const Rect& ref, double xRatio,
                        double yRatio);

// Area pixels whose value is greater than threshold.
int64_t CountBrightPixels(const unsigned char* grey, unsigned width, const GlareArea& area, double threshold);

// The ring maximum h of a pixel (j, i): the largest value at
// ((int)(j + r·ox), (int)(i + r·oy)) over the offsets that land inside the
// crop, or, when none does, the largest of the first and last pixel of every
// row. The maps from pixel to ring point are built once per crop size and
// radius; the maximum is then taken over shifted rows, run by run.
class GlareRing {
 public:
  void Prepare(const std::vector<Point2Df>& offsets, int32_t radius, unsigned width, unsigned height);
  // Area points with value > threshold and value > h + minDiff.
  int64_t CountGlarePoints(const unsigned char* grey, const GlareArea& area, double threshold, double minDiff);
  // The ring maxima h of the last count, rows first..last of its area (0
  // elsewhere), row-major.
  const std::vector<unsigned char>& RingMaxima() const { return mMax; }

 private:
  struct Run {
    int begin, end, shift;  // columns [begin, end) read column + shift
  };
  // Offsets that move every pixel by the same whole number of columns (or
  // rows), with the buffer of maxima they share with an equal side.
  // The members' shifts at one row (or column) as runs of consecutive whole
  // numbers [first, last]: the maximum over each run is that of a window.
  struct Window {
    std::vector<std::pair<int, int>> parts;
    bool operator==(const Window& other) const { return parts == other.parts; }
  };
  struct WindowRun {
    int begin, end;  // columns [begin, end)
    Window window;
  };
  struct Side {
    int64_t shift;
    std::vector<size_t> members;
    int buffer;
    std::vector<Window> rowWindows;   // column sides: per row
    std::vector<WindowRun> colRuns;   // row sides: runs of columns
  };
  // The windows of the shifts (sorted and freed of repeats in place).
  static Window MakeWindow(std::vector<int>* shifts);
  // Level p of a table of maxima over 2^p rows (or columns).
  static int Level(int length);
  // Level p of the tables, built up to p when first asked for in a count.
  const unsigned char* RowTable(const unsigned char* grey, int p);
  const unsigned char* ColTable(const unsigned char* grey, int p, int row);
  static void AddToSide(std::vector<Side>* sides, int64_t shift, size_t k);

  unsigned mWidth = 0, mHeight = 0;
  int32_t mRadius = -1;
  std::vector<Point2Df> mOffsets;
  // Per offset: the column runs inside the crop, the row shift per row and
  // the rows [rowLo, rowHi) and columns [colLo, colHi) whose point is inside.
  std::vector<std::vector<Run>> mRuns;
  std::vector<std::vector<int>> mRowShift, mColShift;
  std::vector<int> mColLo, mColHi, mRowLo, mRowHi;
  std::vector<Side> mColumnSides, mRowSides;
  std::vector<size_t> mOthers;
  std::vector<std::pair<int, int>> mNoRing;  // (row, column) without a ring point inside
  std::vector<std::vector<unsigned char>> mSideMax;
  // Maxima of grey over 2^p rows (mRowTable) and 2^p columns (mColTable)
  // starting at each pixel, p = 1, 2, ...
  std::vector<std::vector<unsigned char>> mRowTable, mColTable;
  int mRowTableLevels = 0;
  std::vector<int> mColTableRows;  // per row, the levels of mColTable built
  std::vector<unsigned char> mMax;
};

}  // namespace module
}  // namespace face
}  // namespace tavri
