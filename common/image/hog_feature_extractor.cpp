/*
 * Turns 8-bit images into grids of gradient orientation histograms and reads window features or
 * linear scores out of them. Compute votes straight from the pixels for each shifted grid;
 * ComputeWindow and ComputeWindows vote from gradients prepared once by ComputeHogGradients,
 * several windows at a time. Both paths fill histograms of one layout, which ComputeFeatures
 * normalises, and both sum in the same order because floating-point sums depend on it. The
 * extractor keeps its grids, cell counts and scratch buffers between calls, so a computation must
 * succeed before the window look-ups have features to read.
 */
#include "common/image/hog_feature_extractor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

#include "common/image/vector_clones.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

// One difference takes 511 values, so a pair (dx, dy) indexes a table of 511 * 511 = 261121
// entries.
constexpr int kGradientRange = 511;  // dx, dy in [-255, 255]
// Bins k and k + 9 are opposite directions along one axis; code that ignores the sign of a
// gradient adds the two.
constexpr int kOrientations = 18;
constexpr double kTruncation = 0.2;
constexpr double kTextureWeight = 0.2357;
constexpr double kEpsilon = 1e-6;

// The largest dx * dx + dy * dy, 130050; the root table has one entry more, for 0.
constexpr int kLargestSquare = 2 * 255 * 255;

struct HogTables {
  std::vector<uint8_t> orientation;
  std::vector<double> magnitude;
  // sqrt(q) for q = dx * dx + dy * dy: the magnitudes by square, a table
  // whose entries for the usual small gradients lie close together.
  std::vector<double> root;

  HogTables()
      : orientation(kGradientRange * kGradientRange),
        magnitude(kGradientRange * kGradientRange),
        root(kLargestSquare + 1) {
    // The same std::sqrt of the same whole number as in the magnitude table, so the two tables
    // agree exactly and either path gives the same votes.
    for (int q = 0; q <= kLargestSquare; ++q) root[q] = std::sqrt(static_cast<double>(q));
    static const double kUnitX[9] = {1.0, 0.9397, 0.766, 0.5, 0.1736, -0.1736, -0.5, -0.766, -0.9397};
    static const double kUnitY[9] = {0.0, 0.342, 0.6428, 0.866, 0.9848, 0.9848, 0.866, 0.6428, 0.342};
    for (int dx = -255; dx <= 255; ++dx) {
      for (int dy = -255; dy <= 255; ++dy) {
        const int index = (dx + 255) * kGradientRange + (dy + 255);
        magnitude[index] = std::sqrt(static_cast<double>(dx * dx + dy * dy));
        double best = 0.0;
        int bin = 0;
        // Picks the axis with the largest projection, the sign choosing between k and k + 9.
        // Strict comparisons leave ties with the earlier bin: (0, 10) projects to 9.848 on both k
        // = 4 and k = 5 and gets bin 4, (-10, 0) gets bin 9, and a zero gradient stays in bin 0.
        for (int k = 0; k < 9; ++k) {
          const double d = kUnitX[k] * dx + kUnitY[k] * dy;
          if (d > best) {
            best = d;
            bin = k;
          } else if (-d > best) {
            best = -d;
            bin = k + 9;
          }
        }
        orientation[index] = static_cast<uint8_t>(bin);
      }
    }
  }
};

// The local static is built once, on the first call, even when threads call together. The loops
// read it through kTablesAtLoad instead of calling this for each pixel.
const HogTables& Tables() {
  static const HogTables tables;
  return tables;
}

// Built while the library loads; read-only afterwards.
const HogTables& kTablesAtLoad = Tables();

// Both differences must lie in [-255, 255], since nothing is checked here; dy moves to the next
// entry and dx by 511 entries.
inline int TableIndex(int dx, int dy) { return (dx + 255) * kGradientRange + (dy + 255); }

// Index 130560, which no other pair shares, so comparing an index with it is the same as testing
// for zero magnitude.
constexpr int kZeroGradient = 255 * kGradientRange + 255;
constexpr int kStripWidth = 16;

// Table indexes of the gradients at columns x0 .. x0 + count - 1 and rows
// 1 .. rows, column i at out[i * rows + y - 1]. Three channels: the channel
// with the strictly largest squared magnitude, the earlier one on ties.
template <int Channels, typename View>
void StripGradients(const View& view, int x0, int count, int rows, int* out) {
  const ptrdiff_t stride = static_cast<ptrdiff_t>(view.stride);
  for (int y = 1; y <= rows; ++y) {
    // A central difference reads the rows above and below, so height - 2 is the last row that can
    // serve; the columns are held in the same way.
    const int yc = std::min(y, view.height - 2);
    const unsigned char* line = view.data + yc * stride;
    int* dst = out + (y - 1);
    for (int i = 0; i < count; ++i, dst += rows) {
      const int xc = std::min(x0 + i, view.width - 2);
      const unsigned char* p = line + xc;
      int dx = p[1] - p[-1];
      int dy = p[stride] - p[-stride];
      if (Channels == 3) {
        int best = dx * dx + dy * dy;
        for (int c = 1; c < 3; ++c) {
          // The same pixel in channel c, one whole image plane further on. A crop must therefore
          // keep the plane distance of the full image, not width * height of its own.
          const unsigned char* q = p + c * view.planeStride;
          const int dx2 = q[1] - q[-1];
          const int dy2 = q[stride] - q[-stride];
          const int v2 = dx2 * dx2 + dy2 * dy2;
          if (v2 > best) {
            best = v2;
            dx = dx2;
            dy = dy2;
          }
        }
      }
      *dst = TableIndex(dx, dy);
    }
  }
}

}  // namespace

// Out of range gives 0, which is also the bin of a zero gradient and of gradients along +x, so the
// result alone does not tell these apart.
int HogOrientationBin(int dx, int dy) {
  if (dx < -255 || dx > 255 || dy < -255 || dy > 255) return 0;
  return kTablesAtLoad.orientation[TableIndex(dx, dy)];
}

double HogMagnitude(int dx, int dy) {
  if (dx < -255 || dx > 255 || dy < -255 || dy > 255) return 0.0;
  return kTablesAtLoad.magnitude[TableIndex(dx, dy)];
}

// The view borrows the image's pixels and must not outlive them. Rows lie width bytes apart and
// channels are whole planes one after another.
template <typename T>
typename HogFeatureExtractor<T>::View HogFeatureExtractor<T>::ViewOf(const ImageBase<unsigned char>& image) {
  View view;
  view.data = image.GetData();
  view.width = static_cast<int>(image.GetWidth());
  view.height = static_cast<int>(image.GetHeight());
  view.stride = image.GetWidth();
  view.planeStride = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
  view.channels = image.GetChannels();
  return view;
}

// Computes binSize / binPartNum grids in each direction, each shifted by a further binPartNum
// pixels, so that a window can later use the grid nearest to its corner. With bins of 8 and parts
// of 4 there are 2 x 2 grids, starting at 0 or 4 in x and y.
template <typename T>
int HogFeatureExtractor<T>::Compute(const ImageBase<unsigned char>& image, int binSize, int binPartNum,
                                    bool reduced, bool cellNormalised) {
  try {
    mGrids.clear();
    mCellsX.clear();
    mCellsY.clear();
    // Until this computation succeeds no feature length is valid: the grids
    // computed before a failure may have another length than the last success.
    mFeatureLength = 0;
    // Comes before the remainder below, which would divide by zero for an empty part.
    if (binSize <= 0 || binPartNum <= 0) return status::kHogBinSizeNotDivisible;
    if (binSize % binPartNum != 0) {
      std::cout << "binSize is not divisible by binPartNum" << std::endl;
      return status::kHogBinSizeNotDivisible;
    }
    mBinSize = binSize;
    mBinPartNum = binPartNum;
    const int n = mGridCount = binSize / binPartNum;
    // Grid (0, 0) is the whole image and is computed first: when its size
    // fails there, the n x n grids (a configured bin size may be huge) are
    // not sized for nothing. Past this check n <= width / 3 and height / 3.
    const unsigned wholeCellsX = image.GetWidth() / binSize, wholeCellsY = image.GetHeight() / binSize;
    if (wholeCellsX == 0) return status::kMatrixZeroColumns;
    // The outer ring of cells gets no features, so fewer than three cells leave nothing to
    // compute: 23 pixels at bin size 8 make 2 cells and fail, 24 make 3 and pass.
    if (wholeCellsX < 3 || wholeCellsY < 3) return status::kMatrixZeroRows;
    mGrids.resize(n);
    mCellsX.assign(n, std::vector<int>(n, 0));
    mCellsY.assign(n, std::vector<int>(n, 0));
    for (auto& column : mGrids) column.resize(n);

    const View view = ViewOf(image);
    if (n == 1) {
      // A single grid is normalised over blocks of four cells whatever cellNormalised says, which
      // is also what ComputeWindow does.
      const int code = ComputeView(view, &mGrids[0][0], &mCellsX[0][0], &mCellsY[0][0], reduced, false);
      if (code != 0) return code;
    } else {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          // Grid (i, j) is the crop from (i * part, j * part) to the image's end.
          View crop = view;
          const int left = i * binPartNum, top = j * binPartNum;
          crop.width = std::max(view.width - left, 0);
          crop.height = std::max(view.height - top, 0);
          // An empty crop keeps the old pointer, as the shifted one could lie outside the image.
          // Stride and plane distance stay those of the whole image, so only data, width and
          // height describe the crop. A shift can cost a cell: 40 pixels hold 5 cells of 8, the
          // crop from 4 holds 4.
          if (crop.width > 0 && crop.height > 0) crop.data = view.data + top * view.stride + left;
          const int code = ComputeView(crop, &mGrids[i][j], &mCellsX[i][j], &mCellsY[i][j], reduced,
                                       cellNormalised);
          if (code != 0) return code;
        }
      }
    }
    // Set once all grids are done; the window look-ups treat a length of 0 as having no features.
    mFeatureLength = reduced ? kReducedFeatureLength : kFeatureLength;
    return status::kOk;
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

// Computes the one unshifted grid into the caller's matrix with the bin size left by an earlier
// call. The object's own grids and feature length are not replaced, but the scratch histograms
// are, so one extractor cannot serve two threads.
template <typename T>
int HogFeatureExtractor<T>::ComputeGrid(const ImageBase<unsigned char>& image, FeatureMatrix* features,
                                        int* cellsX, int* cellsY, bool reduced, bool cellNormalised) {
  const View view = ViewOf(image);
  try {
    return ComputeView(view, features, cellsX, cellsY, reduced, cellNormalised);
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

// Sizes the output, lets each pixel vote into its four nearest cells, then hands the histograms to
// ComputeFeatures. Pixels beyond the last whole cell take no part.
template <typename T>
int HogFeatureExtractor<T>::ComputeView(const View& view, FeatureMatrix* features, int* cellsXOut,
                                        int* cellsYOut, bool reduced, bool cellNormalised) {
  const int s = mBinSize;
  if (s <= 0) return status::kHogBinSizeNotDivisible;
  const int featureLength = reduced ? kReducedFeatureLength : kFeatureLength;
  const int W = view.width, H = view.height;
  const int cx = W / s, cy = H / s;
  // Five whole cells give three with features. The counts are stored before the checks below, so
  // the caller's values are set on failure as well.
  const int cellsX = std::max(cx - 2, 0), cellsY = std::max(cy - 2, 0);
  *cellsXOut = cellsX;
  *cellsYOut = cellsY;
  if (cx == 0) return status::kMatrixZeroColumns;
  if (cy == 0) return status::kMatrixZeroRows;
  int code = features->Create(featureLength, static_cast<unsigned>(cellsX * cellsY));
  if (code != 0) return code;
  if (view.channels != 1 && view.channels != 3) return status::kWrongChannelCount;

  // Cell (a, b), a in [-1, cx], b in [-1, cy], is histogram row
  // (a + 1) + (b + 1) * cx: the stride is cx although a line of the table
  // holds cx + 2 cells, so the border votes of one line land in the next.
  mHistograms.assign(static_cast<size_t>(cx + 2) * (cy + 2) * kOrientations, 0.0);
  double* hist = mHistograms.data();
  const uint8_t* orientation = kTablesAtLoad.orientation.data();
  const double* magnitude = kTablesAtLoad.magnitude.data();

  // The last voting pixel still needs a neighbour inside the whole cells. With s = 8 and cx = 5
  // the cells cover 0 to 39 and the votes run from 1 to 38.
  const int xLast = s * cx - 2, yLast = s * cy - 2;
  if (xLast >= 1 && yLast >= 1) {
    // Per-row vote positions: the histogram row offset of cell (-1, iyp), vy, 1 - vy.
    std::vector<size_t> rowOffsets(yLast + 1);
    std::vector<double> vys(yLast + 1), uys(yLast + 1);
    for (int y = 1; y <= yLast; ++y) {
      // The pixel centre in units of cells, measured from the centre of cell 0; iyp is its floor,
      // found in whole numbers by shifting the numerator up so that it is not negative. For s = 8,
      // y = 1 gives -0.3125, cell -1 and a share of 0.6875 for cell 0; y = 4 gives 0.0625, cell 0
      // and a share of 0.0625 for cell 1.
      const double yp = static_cast<double>(2 * y + 1 - s) / static_cast<double>(2 * s);
      const int iyp = (2 * y + s + 1) / (2 * s) - 1;
      rowOffsets[y] = static_cast<size_t>(iyp + 1) * cx * kOrientations;
      vys[y] = yp - iyp;
      uys[y] = 1.0 - vys[y];
    }
    // The votes run x outer, y inner (the order of the sums). The gradients of
    // a strip of columns are gathered row by row first, stored column-major.
    const int rows = yLast;
    mGradients.resize(static_cast<size_t>(kStripWidth) * rows);
    int* gradients = mGradients.data();
    const size_t cxStride = static_cast<size_t>(cx) * kOrientations;
    // Reading 16 columns at a time walks the row-ordered image along its rows, while the votes can
    // still go down one column after another.
    for (int x0 = 1; x0 <= xLast; x0 += kStripWidth) {
      const int count = std::min(kStripWidth, xLast - x0 + 1);
      if (view.channels == 1)
        StripGradients<1>(view, x0, count, rows, gradients);
      else
        StripGradients<3>(view, x0, count, rows, gradients);
      for (int i = 0; i < count; ++i) {
        const int x = x0 + i;
        const double xp = static_cast<double>(2 * x + 1 - s) / static_cast<double>(2 * s);
        const int ixp = (2 * x + s + 1) / (2 * s) - 1;
        const double vx = xp - ixp, ux = 1.0 - vx;
        double* column = hist + static_cast<size_t>(ixp + 1) * kOrientations;
        const int* g = gradients + static_cast<size_t>(i) * rows - 1;
        for (int y = 1; y <= yLast; ++y) {
          const int index = g[y];
          if (index == kZeroGradient) continue;  // zero magnitude: every vote adds 0
          const double m = magnitude[index];
          const double vy = vys[y], uy = uys[y];
          // The bin of cell (ixp, iyp); one cell right is kOrientations on and one cell down
          // cxStride on. The four weights add up to 1. For s = 8, pixel (4, 1) has vx = 0.0625 and
          // vy = 0.6875, so 0.9375 * 0.6875, about 0.645 of its magnitude, goes to cell (0, 0).
          double* h00 = column + rowOffsets[y] + orientation[index];
          h00[0] += ux * uy * m;
          h00[kOrientations] += vx * uy * m;
          h00[cxStride] += ux * vy * m;
          h00[cxStride + kOrientations] += vx * vy * m;
        }
      }
    }
  }

  ComputeFeatures(mHistograms.data(), cx, cy, reduced, cellNormalised, features);
  return status::kOk;
}

// Works in three passes: the energy of each cell, a factor for each block of cells, then the
// features of the inner cells. It reads just the histograms and sizes given, so both voting paths
// can use it; features must already hold cellsX * cellsY cells.
template <typename T>
void HogFeatureExtractor<T>::ComputeFeatures(const double* hist, int cx, int cy, bool reduced,
                                             bool cellNormalised, FeatureMatrix* features) {
  const int featureLength = reduced ? kReducedFeatureLength : kFeatureLength;
  const int cellsX = std::max(cx - 2, 0), cellsY = std::max(cy - 2, 0);
  // Cell energies, then normalisation factors.
  mEnergies.assign(static_cast<size_t>(cx) * cy, 0.0);
  mNorms.assign(static_cast<size_t>(cx) * cy, 0.0);
  double* energy = mEnergies.data();
  double* norm = mNorms.data();
  for (int b = 0; b < cy; ++b) {
    for (int a = 0; a < cx; ++a) {
      const double* h = hist + (static_cast<size_t>(a + 1) + static_cast<size_t>(b + 1) * cx) * kOrientations;
      double e = 0.0;
      // Opposite directions are added before squaring, so the energy does not depend on whether an
      // edge goes from dark to light or back.
      for (int k = 0; k < 9; ++k) e += (h[k] + h[k + 9]) * (h[k] + h[k + 9]);
      energy[static_cast<size_t>(b) * cx + a] = e;
    }
  }
  // norm[i] belongs to the block whose top left cell is i. The last row and column start no block;
  // their factors stay 0 and are not read below.
  for (int b = 0; b + 1 < cy; ++b) {
    for (int a = 0; a + 1 < cx; ++a) {
      const size_t i = static_cast<size_t>(b) * cx + a;
      // The small constant keeps the factor finite for a flat block: energy 0 gives 1 / sqrt(1e-6)
      // = 1000, which then multiplies votes of 0.
      norm[i] = cellNormalised
                    ? 1.0 / std::sqrt(energy[i] + kEpsilon)
                    : 1.0 / std::sqrt(energy[i] + energy[i + 1] + energy[i + cx] + energy[i + cx + 1] + kEpsilon);
    }
  }

  T* out = features->GetData();
  for (int Y = 0; Y < cellsY; ++Y) {
    for (int X = 0; X < cellsX; ++X) {
      // Feature cell (X, Y) is cell (X + 1, Y + 1) of the image, and the histogram layout adds one
      // more for its border, hence the 2.
      const double* h = hist + (static_cast<size_t>(X + 2) + static_cast<size_t>(Y + 2) * cx) * kOrientations;
      const size_t n4 = static_cast<size_t>(Y) * cx + X;
      // The four blocks that contain this cell, starting at it, above it, left of it and
      // diagonally above left. Their order fixes the order of the four texture values at the end.
      const double N1 = norm[n4 + cx + 1], N2 = norm[n4 + 1], N3 = norm[n4 + cx], N4 = norm[n4];
      T* dst = out + (static_cast<size_t>(Y) * cellsX + X) * featureLength;
      double t1 = 0.0, t2 = 0.0, t3 = 0.0, t4 = 0.0;
      for (int k = 0; k < kOrientations; ++k) {
        // Each normalised vote is cut at 0.2 before it is summed, so one strong edge cannot
        // dominate: 3 votes at a factor of 0.1 count 0.2, not 0.3. A signed feature is thus at
        // most 0.4.
        const double h1 = std::min(h[k] * N1, kTruncation);
        const double h2 = std::min(h[k] * N2, kTruncation);
        const double h3 = std::min(h[k] * N3, kTruncation);
        const double h4 = std::min(h[k] * N4, kTruncation);
        dst[k] = static_cast<T>(0.5 * (h1 + h2 + h3 + h4));
        t1 += h1;
        t2 += h2;
        t3 += h3;
        t4 += h4;
      }
      // A cell is written as 18 signed values, 9 unsigned ones unless reduced, and 4 texture
      // values: 31, or 22 when reduced. The two length constants have to match, since they also
      // set the distance between cells.
      int next = kOrientations;
      if (!reduced) {
        for (int k = 0; k < 9; ++k) {
          // The opposite bins are added first and cut afterwards: two normalised votes of 0.15
          // give 0.2 here, although each passes uncut among the signed values.
          const double sum = h[k] + h[k + 9];
          const double h1 = std::min(sum * N1, kTruncation);
          const double h2 = std::min(sum * N2, kTruncation);
          const double h3 = std::min(sum * N3, kTruncation);
          const double h4 = std::min(sum * N4, kTruncation);
          dst[next++] = static_cast<T>(0.5 * (h1 + h2 + h3 + h4));
        }
      }
      dst[next++] = static_cast<T>(kTextureWeight * t1);
      dst[next++] = static_cast<T>(kTextureWeight * t2);
      dst[next++] = static_cast<T>(kTextureWeight * t3);
      dst[next] = static_cast<T>(kTextureWeight * t4);
    }
  }
}

// Tabulates the four weights of each window pixel, which depend on the sizes alone, so windows of
// one size share them and a repeated call returns at once.
template <typename T>
void HogFeatureExtractor<T>::PrepareVoteWeights(int s, int xLast, int yLast) {
  if (s == mWeightsBinSize && xLast == mWeightsXLast && yLast == mWeightsYLast) return;
  // Zero matches no valid bin size. If an allocation below throws, the next call rebuilds the
  // tables instead of trusting half-filled ones.
  mWeightsBinSize = 0;  // until the tables are complete
  mVoteColumns.assign(static_cast<size_t>(xLast) + 1, 0);
  mVoteRows.assign(static_cast<size_t>(yLast) + 1, 0);
  std::vector<double> vys(static_cast<size_t>(yLast) + 1), uys(static_cast<size_t>(yLast) + 1);
  // The positions and weights of ComputeView's votes.
  for (int y = 1; y <= yLast; ++y) {
    const double yp = static_cast<double>(2 * y + 1 - s) / static_cast<double>(2 * s);
    const int iyp = (2 * y + s + 1) / (2 * s) - 1;
    // Stored with the border row counted, so that row -1 becomes 0 and can index the lanes
    // directly; mVoteColumns keeps the plain cell number, which may be -1.
    mVoteRows[y] = iyp + 1;
    vys[y] = yp - iyp;
    uys[y] = 1.0 - vys[y];
  }
  mVoteWeights.resize(static_cast<size_t>(xLast) * yLast * 4);
  double* w = mVoteWeights.data();
  for (int x = 1; x <= xLast; ++x) {
    const double xp = static_cast<double>(2 * x + 1 - s) / static_cast<double>(2 * s);
    const int ixp = (2 * x + s + 1) / (2 * s) - 1;
    const double vx = xp - ixp, ux = 1.0 - vx;
    mVoteColumns[x] = ixp;
    // Cell column ixp is in lane ixp & 1, ixp + 1 in the other.
    const int left = ixp & 1, right = 1 - left;
    // Weights 0 and 1 are for the upper cell row, 2 and 3 for the lower, each pair ordered by lane
    // rather than from left to right. Cell column -1 lies in lane 1, because -1 & 1 is 1. Pixel
    // (x, y) starts at 4 * ((x - 1) * yLast + y - 1).
    for (int y = 1; y <= yLast; ++y, w += 4) {
      w[left] = ux * uys[y];
      w[right] = vx * uys[y];
      w[2 + left] = ux * vys[y];
      w[2 + right] = vx * vys[y];
    }
  }
  mWeightsBinSize = s;
  mWeightsXLast = xLast;
  mWeightsYLast = yLast;
}

namespace {

// Cell column a enters its lane, which StoreLane left at 0: only cell
// columns cx - 1 and cx share histogram rows with earlier ones (-1 and 0) and
// go on from their sums.
void LoadLane(const double* histograms, int a, int cx, int cy, double* lanes) {
  // Earlier columns have rows of their own and start from the zeros in the lane. With cx = 5, cell
  // (5, 0) and cell (0, 1) both map to row 11, so the later column must continue from what the
  // earlier one stored.
  if (a < cx - 1) return;
  const int lane = a & 1;
  const size_t stride = static_cast<size_t>(cy + 2) * 2;
  for (int b = -1; b <= cy; ++b) {
    const double* h = histograms + static_cast<size_t>((a + 1) + (b + 1) * cx) * kOrientations;
    // The lanes keep one block of stride doubles per bin, with the two cell columns side by side
    // on each cell row. The four sums of one vote are therefore adjacent.
    double* z = lanes + static_cast<size_t>(b + 1) * 2 + lane;
    for (int o = 0; o < kOrientations; ++o) z[o * stride] = h[o];
  }
}

// Cell column a leaves its lane, which is left at 0.
void StoreLane(double* histograms, int a, int cx, int cy, double* lanes) {
  const int lane = a & 1;
  const size_t stride = static_cast<size_t>(cy + 2) * 2;
  for (int b = -1; b <= cy; ++b) {
    double* h = histograms + static_cast<size_t>((a + 1) + (b + 1) * cx) * kOrientations;
    double* z = lanes + static_cast<size_t>(b + 1) * 2 + lane;
    for (int o = 0; o < kOrientations; ++o) {
      // Overwrites rather than adds: for a shared row LoadLane has already brought the earlier
      // sums into the lane.
      h[o] = z[o * stride];
      z[o * stride] = 0.0;
    }
  }
}

// The votes of one column of N windows of one size: pixel y (1 .. yLast)
// of each adds its four weighted magnitudes to the lanes of its cell rows, in
// the order of y. A zero magnitude adds +0 to sums that are never -0, which
// changes nothing. The windows' sums are independent, so the waits of one
// overlap the others'.
template <int N>
struct ColumnSet {
  // Pointers borrowed for one run of votes: magnitudes and bins start at the window's corner in
  // the full gradient image, lanes are that window's own.
  const double* magnitudes[N];
  const uint8_t* bins[N];
  double* lanes[N];
};

// The restrict qualifiers promise that writing the lanes does not change weights or rows, so the
// lanes must be separate memory.
template <int N>
TAVRI_VECTOR_CLONES void VoteColumns(const ColumnSet<N>& set, size_t offset, const double* __restrict weights,
                                     const int* __restrict rows, int yLast, size_t binStride) {
  for (int y = 1; y <= yLast; ++y) {
    const double* w = weights + 4 * static_cast<size_t>(y - 1);
    const size_t row = static_cast<size_t>(rows[y]) * 2;
    for (int k = 0; k < N; ++k) {
      const double m = set.magnitudes[k][offset + y];
      // The bin selects the block and the cell row the place in it: z[0] and z[1] are the two cell
      // columns at row iyp, z[2] and z[3] the same at iyp + 1, matching the order of the weights.
      double* z = set.lanes[k] + set.bins[k][offset + y] * binStride + row;
      z[0] += w[0] * m;
      z[1] += w[1] * m;
      z[2] += w[2] * m;
      z[3] += w[3] * m;
    }
  }
}

}  // namespace

// Fills mVotes[0] to mVotes[count - 1] with the histograms of count windows of one size, at most
// kWindowSet of them. It leaves the feature length at 0; the caller sets it after ComputeFeatures.
template <typename T>
int HogFeatureExtractor<T>::VoteWindows(const HogGradients& gradients, const Point2Di* corners, size_t count,
                                        int width, int height, int binSize, bool reduced) {
  mFeatureLength = 0;
  if (binSize <= 0) return status::kHogBinSizeNotDivisible;
  for (size_t k = 0; k < count; ++k) {
    const int left = corners[k].x, top = corners[k].y;
    // Subtracting the size instead of adding it to the corner avoids overflow for a corner near
    // the largest int; the sizes are known not to be negative by then.
    if (left < 0 || top < 0 || width < 0 || height < 0 || left > gradients.width - width ||
        top > gradients.height - height)
      return status::kInvalidValue;
  }
  mBinSize = binSize;
  mBinPartNum = binSize;
  mGridCount = 1;
  // A single grid from the last call is kept so that its storage can be reused; grids left by a
  // shifted Compute are replaced.
  if (mGrids.size() != 1 || mGrids[0].size() != 1) {
    mGrids.assign(1, std::vector<FeatureMatrix>(1));
    mCellsX.assign(1, std::vector<int>(1, 0));
    mCellsY.assign(1, std::vector<int>(1, 0));
  }
  const int s = binSize;
  const int cx = width / s, cy = height / s;
  mCellsX[0][0] = std::max(cx - 2, 0);
  mCellsY[0][0] = std::max(cy - 2, 0);
  if (cx == 0) return status::kMatrixZeroColumns;
  // The lanes rely on this too: with three cells or more, columns -1 and 0 are stored before
  // columns cx - 1 and cx, which share their rows, are loaded.
  if (cx < 3 || cy < 3) return status::kMatrixZeroRows;
  const int featureLength = reduced ? kReducedFeatureLength : kFeatureLength;
  const int code = mGrids[0][0].Create(featureLength, static_cast<unsigned>((cx - 2) * (cy - 2)));
  if (code != 0) return code;

  // The votes of ComputeView, each histogram value summed in its order (x
  // outer, y inner). Column x reaches the cell columns ixp and ixp + 1
  // only, and ixp grows by at most one from column to column: the two cell
  // columns are kept side by side in lanes, one moved out and the next in
  // when ixp grows. A cell column's histograms are read back when it
  // enters: where the row stride folds two cells onto one row, the later
  // cell goes on from the earlier one's sums as ComputeView does.
  const size_t histogramCount = static_cast<size_t>(cx + 2) * (cy + 2) * kOrientations;
  const int xLast = s * cx - 2, yLast = s * cy - 2;
  PrepareVoteWeights(s, xLast, yLast);
  const size_t binStride = static_cast<size_t>(cy + 2) * 2;
  const size_t column = static_cast<size_t>(gradients.height);
  const double* magnitudes[kWindowSet] = {};
  const uint8_t* bins[kWindowSet] = {};
  double* histograms[kWindowSet] = {};
  double* lanes[kWindowSet] = {};
  for (size_t k = 0; k < count; ++k) {
    WindowVotes& votes = mVotes[k];
    votes.histograms.resize(histogramCount);
    // resize keeps what the previous windows left, so histograms and lanes are both cleared; all
    // bits zero is the double 0.0.
    std::memset(votes.histograms.data(), 0, histogramCount * sizeof(double));
    votes.lanes.resize(binStride * kOrientations);
    std::memset(votes.lanes.data(), 0, votes.lanes.size() * sizeof(double));
    // The gradients are stored column by column, so a step in x is the height of the whole
    // gradient image, not of the window.
    const size_t start = static_cast<size_t>(corners[k].x) * column + static_cast<size_t>(corners[k].y);
    magnitudes[k] = gradients.magnitudes.data() + start;
    bins[k] = gradients.bins.data() + start;
    histograms[k] = votes.histograms.data();
    lanes[k] = votes.lanes.data();
  }
  // The windows in sets of kWindowSet, or of four, two and one.
  ColumnSet<kWindowSet> all;
  ColumnSet<4> four;
  ColumnSet<2> two;
  ColumnSet<1> one;
  size_t next = 0;
  // Hands the windows out in order, next running on from one set to the next, so each window lands
  // in one set: a rest of 3 fills two and one.
  auto fill = [&](auto* set, size_t size) {
    for (size_t k = 0; k < size; ++k, ++next) {
      set->magnitudes[k] = magnitudes[next];
      set->bins[k] = bins[next];
      set->lanes[k] = lanes[next];
    }
  };
  const bool whole = count == kWindowSet;
  if (whole) fill(&all, kWindowSet);
  const bool hasFour = !whole && count - next >= 4;
  if (hasFour) fill(&four, 4);
  const bool hasTwo = !whole && count - next >= 2;
  if (hasTwo) fill(&two, 2);
  const bool hasOne = !whole && count - next >= 1;
  if (hasOne) fill(&one, 1);
  // The size checks make xLast at least 1, so entry 1 exists. For s = 8 the first cell column is
  // -1.
  int current = mVoteColumns[1];
  for (size_t k = 0; k < count; ++k) {
    LoadLane(histograms[k], current, cx, cy, lanes[k]);
    LoadLane(histograms[k], current + 1, cx, cy, lanes[k]);
  }
  for (int x = 1; x <= xLast; ++x) {
    if (mVoteColumns[x] != current) {
      for (size_t k = 0; k < count; ++k) {
        // Columns current and current + 2 have the same parity and so the same lane: the old one
        // has to be stored, which also zeroes the lane, before the new one is loaded. Column
        // current + 1 stays where it is.
        StoreLane(histograms[k], current, cx, cy, lanes[k]);
        LoadLane(histograms[k], current + 2, cx, cy, lanes[k]);
      }
      ++current;
    }
    // Window column 0 is skipped and the last one not reached, so the gradients used have their
    // neighbours inside the window and equal those of a separate crop.
    const size_t offset = static_cast<size_t>(x) * column;
    const double* weights = mVoteWeights.data() + static_cast<size_t>(x - 1) * yLast * 4;
    const int* rows = mVoteRows.data();
    if (whole) VoteColumns<kWindowSet>(all, offset, weights, rows, yLast, binStride);
    if (hasFour) VoteColumns<4>(four, offset, weights, rows, yLast, binStride);
    if (hasTwo) VoteColumns<2>(two, offset, weights, rows, yLast, binStride);
    if (hasOne) VoteColumns<1>(one, offset, weights, rows, yLast, binStride);
  }
  // The last two cell columns are still in the lanes and would be missing from the histograms
  // without this.
  for (size_t k = 0; k < count; ++k) {
    StoreLane(histograms[k], current, cx, cy, lanes[k]);
    StoreLane(histograms[k], current + 1, cx, cy, lanes[k]);
  }
  return status::kOk;
}

// Computes one window as the object's single unshifted grid, so the look-ups then take coordinates
// relative to the window's corner.
template <typename T>
int HogFeatureExtractor<T>::ComputeWindow(const HogGradients& gradients, int left, int top, int width,
                                          int height, int binSize, bool reduced) {
  try {
    const Point2Di corner{left, top};
    const int code = VoteWindows(gradients, &corner, 1, width, height, binSize, reduced);
    if (code != 0) return code;
    ComputeFeatures(mVotes[0].histograms.data(), width / binSize, height / binSize, reduced, false, &mGrids[0][0]);
    mFeatureLength = reduced ? kReducedFeatureLength : kFeatureLength;
    return status::kOk;
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

template <typename T>
int HogFeatureExtractor<T>::ComputeWindows(const HogGradients& gradients, const std::vector<Point2Di>& corners,
                                           int width, int height, int binSize, bool reduced, std::vector<T>* out) {
  try {
    // Features are appended set by set, window after window in the order of corners. If a later
    // set fails, those of the sets before it remain in out; no corners at all is a success with an
    // empty result.
    out->clear();
    for (size_t i = 0; i < corners.size(); i += kWindowSet) {
      const size_t count = std::min<size_t>(kWindowSet, corners.size() - i);
      const int code = VoteWindows(gradients, &corners[i], count, width, height, binSize, reduced);
      if (code != 0) return code;
      const FeatureMatrix& grid = mGrids[0][0];
      for (size_t k = 0; k < count; ++k) {
        ComputeFeatures(mVotes[k].histograms.data(), width / binSize, height / binSize, reduced, false,
                        &mGrids[0][0]);
        // The windows share one feature grid, so each is copied out before the next overwrites it;
        // afterwards the grid holds the last window.
        out->insert(out->end(), grid.GetData(), grid.GetData() + grid.GetSize());
      }
      mFeatureLength = reduced ? kReducedFeatureLength : kFeatureLength;
    }
    return status::kOk;
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

namespace {

// The gradients of column x (1 .. height - 2 of it) from columns x - 1, x
// and x + 1 of each channel (planes apart); three channels: the strictly
// largest squared magnitude, the earlier channel on ties.
template <int Channels>
TAVRI_VECTOR_CLONES void GradientColumn(const uint8_t* __restrict left, const uint8_t* __restrict middle,
                                        const uint8_t* __restrict right, size_t plane, int height,
                                        const double* __restrict root, const uint8_t* __restrict orientation,
                                        int32_t* __restrict squares, int32_t* __restrict indexes,
                                        double* __restrict magnitudes, uint8_t* __restrict bins) {
  // The differences first (a vector loop), then the table reads.
  for (int y = 1; y + 1 < height; ++y) {
    int dx = right[y] - left[y];
    int dy = middle[y + 1] - middle[y - 1];
    int best = dx * dx + dy * dy;
    for (int c = 1; c < Channels; ++c) {
      const int dx2 = right[c * plane + y] - left[c * plane + y];
      const int dy2 = middle[c * plane + y + 1] - middle[c * plane + y - 1];
      const int v2 = dx2 * dx2 + dy2 * dy2;
      // Choosing by value instead of by a branch keeps the loop fit for vector code; the strict
      // comparison leaves ties with the earlier channel, as StripGradients does.
      const bool larger = v2 > best;
      best = larger ? v2 : best;
      dx = larger ? dx2 : dx;
      dy = larger ? dy2 : dy;
    }
    squares[y] = best;
    indexes[y] = (dx + 255) * kGradientRange + (dy + 255);
  }
  for (int y = 1; y + 1 < height; ++y) {
    magnitudes[y] = root[squares[y]];  // = the magnitude table's sqrt(dx * dx + dy * dy)
    bins[y] = orientation[indexes[y]];
  }
}

}  // namespace

// Takes pixels stored column by column, with channel planes width * height apart, and writes
// magnitudes and bins in the same column order that VoteWindows reads.
int ComputeHogGradientsOfColumns(const unsigned char* columns, int width, int height, unsigned channels,
                                 HogGradients* out) {
  if (channels != 1 && channels != 3) return status::kWrongChannelCount;
  try {
    out->width = std::max(width, 0);
    out->height = std::max(height, 0);
    const size_t count = static_cast<size_t>(out->width) * static_cast<size_t>(out->height);
    out->magnitudes.resize(count);
    out->bins.resize(count);
    double* magnitudes = out->magnitudes.data();
    uint8_t* bins = out->bins.data();
    // Without an inner pixel there is no gradient; the result is all zero and still a success.
    if (width < 3 || height < 3) {
      std::memset(magnitudes, 0, count * sizeof(double));
      std::memset(bins, 0, count);
      return status::kOk;
    }
    // The border has no gradient; the columns between are written below.
    const size_t last = static_cast<size_t>(width - 1) * static_cast<size_t>(height);
    // resize may leave values of an earlier image in place, so the first and last columns, and
    // below the top and bottom of each column between, are cleared explicitly.
    std::memset(magnitudes, 0, static_cast<size_t>(height) * sizeof(double));
    std::memset(magnitudes + last, 0, static_cast<size_t>(height) * sizeof(double));
    std::memset(bins, 0, static_cast<size_t>(height));
    std::memset(bins + last, 0, static_cast<size_t>(height));
    for (int x = 1; x + 1 < width; ++x) {
      const size_t top = static_cast<size_t>(x) * static_cast<size_t>(height), bottom = top + height - 1;
      magnitudes[top] = magnitudes[bottom] = 0.0;
      bins[top] = bins[bottom] = 0;
    }
    const double* root = kTablesAtLoad.root.data();
    const uint8_t* orientation = kTablesAtLoad.orientation.data();
    const size_t column = static_cast<size_t>(height);
    std::vector<int32_t> squares(column), indexes(column);
    for (int x = 1; x + 1 < width; ++x) {
      const unsigned char* middle = columns + static_cast<size_t>(x) * column;
      double* m = magnitudes + static_cast<size_t>(x) * column;
      uint8_t* bin = bins + static_cast<size_t>(x) * column;
      if (channels == 1) {
        GradientColumn<1>(middle - column, middle, middle + column, count, height, root, orientation, squares.data(),
                          indexes.data(), m, bin);
      } else {
        GradientColumn<3>(middle - column, middle, middle + column, count, height, root, orientation, squares.data(),
                          indexes.data(), m, bin);
      }
    }
    return status::kOk;
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

// Copies the row-ordered image into column order first, so that the gradient loop can run down
// adjacent bytes.
int ComputeHogGradients(const ImageBase<unsigned char>& image, HogGradients* out) {
  const unsigned channels = image.GetChannels();
  if (channels != 1 && channels != 3) return status::kWrongChannelCount;
  try {
    const size_t width = image.GetWidth(), height = image.GetHeight();
    const size_t plane = width * height;
    std::vector<unsigned char> columns(plane * channels);
    const unsigned char* data = image.GetData();
    for (size_t c = 0; c < channels; ++c)
      for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) columns[c * plane + x * height + y] = data[c * plane + y * width + x];
    return ComputeHogGradientsOfColumns(columns.data(), int(width), int(height), channels, out);
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

// Joins the grids in the order (0, 0), (0, 1) and so on, with the shift in y changing fastest;
// grids without data are left out.
template <typename T>
int HogFeatureExtractor<T>::GetFeatureVector(std::vector<T>* out) const {
  out->clear();
  size_t total = 0;
  for (const auto& column : mGrids)
    for (const FeatureMatrix& m : column) total += static_cast<size_t>(m.GetCols()) * m.GetRows() * (m.GetData() != nullptr);
  out->reserve(total);
  for (const auto& column : mGrids) {
    for (const FeatureMatrix& m : column) {
      if (!m.GetData()) continue;
      out->insert(out->end(), m.GetData(), m.GetData() + static_cast<size_t>(m.GetCols()) * m.GetRows());
    }
  }
  return status::kOk;
}

// Rounds down to a multiple of the part size, 13 to 12 for parts of 4. Division goes towards zero,
// so this holds for coordinates that are not negative.
template <typename T>
int HogFeatureExtractor<T>::AlignToBinPart(const Point2Di& in, Point2Di* out) const {
  if (mBinPartNum <= 0) return status::kHogEmptyGrid;
  out->x = in.x / mBinPartNum * mBinPartNum;
  out->y = in.y / mBinPartNum * mBinPartNum;
  return status::kOk;
}

// The remainder within a bin picks the grid, the whole bins the cell, less one for the outer ring.
// For bins of 8 and parts of 4, x = 20 gives grid 1, cell 1; x = 3 gives grid 0, cell -1, which
// has no features.
template <typename T>
int HogFeatureExtractor<T>::GetCellPosition(const Point2Di& pixel, int* gridX, int* gridY, int* cellX,
                                            int* cellY) const {
  Point2Di aligned;
  const int code = AlignToBinPart(pixel, &aligned);
  if (code != 0 || mBinSize <= 0) return status::kHogEmptyGrid;
  *gridX = (aligned.x % mBinSize) / mBinPartNum;
  *gridY = (aligned.y % mBinSize) / mBinPartNum;
  *cellX = aligned.x / mBinSize - 1;
  *cellY = aligned.y / mBinSize - 1;
  return status::kOk;
}

template <typename T>
int HogFeatureExtractor<T>::LocateWindow(const Rect& window, int* gridX, int* gridY, int* cellX,
                                         int* cellY) const {
  if (window.x < 0 || window.y < 0) return status::kInvalidValue;
  if (GetCellPosition(Point2Di{window.x, window.y}, gridX, gridY, cellX, cellY) != 0)
    return status::kHogEmptyGrid;
  // The indexes are checked against the grids really computed, since a failed call may have left
  // fewer or none; a grid without inner cells is refused next.
  if (*gridX >= static_cast<int>(mCellsX.size()) || *gridY >= static_cast<int>(mCellsX[*gridX].size()))
    return status::kHogEmptyGrid;
  if (mCellsX[*gridX][*gridY] == 0 || mCellsY[*gridX][*gridY] == 0) return status::kHogEmptyGrid;
  return status::kOk;
}

// Writes the window's cells row by row. A cell outside the grid becomes zeros, with a flag of 1 if
// flags are asked for, so the length depends on the window size and not on its place.
template <typename T>
int HogFeatureExtractor<T>::GetWindowFeature(const Rect& window, std::vector<double>* out,
                                             bool withOutsideFlag) const {
  out->clear();
  int gridX = 0, gridY = 0, cellX = 0, cellY = 0;
  const int code = LocateWindow(window, &gridX, &gridY, &cellX, &cellY);
  if (code != 0) return code;
  const int64_t nx = window.width / mBinSize, ny = window.height / mBinSize;
  const int F = mFeatureLength;
  // A window smaller than one bin, or no valid features, is a success with an empty vector.
  if (nx == 0 || ny == 0 || F == 0) return status::kOk;
  const int cellsX = mCellsX[gridX][gridY], cellsY = mCellsY[gridX][gridY];
  const T* features = mGrids[gridX][gridY].GetData();
  const int64_t per = F + (withOutsideFlag ? 1 : 0);
  try {
    out->reserve(static_cast<size_t>(nx * ny * per));
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
  for (int64_t i = 0; i < ny; ++i) {
    const int64_t y = cellY + i;
    for (int64_t j = 0; j < nx; ++j) {
      const int64_t x = cellX + j;
      const bool inside = x >= 0 && x < cellsX && y >= 0 && y < cellsY;
      if (inside) {
        const T* f = features + (y * cellsX + x) * F;
        out->insert(out->end(), f, f + F);
      } else {
        out->insert(out->end(), static_cast<size_t>(F), 0.0);
      }
      if (withOutsideFlag) out->push_back(inside ? 0.0 : 1.0);
    }
  }
  return status::kOk;
}

// Gives the dot product of weights with the vector GetWindowFeature would return, without building
// it, so the cell order and the place of the flag must stay the same in both.
template <typename T>
int HogFeatureExtractor<T>::GetWindowScore(const Rect& window, const std::vector<double>& weights, double* score,
                                           bool withOutsideFlag) const {
  *score = 0.0;
  int gridX = 0, gridY = 0, cellX = 0, cellY = 0;
  const int code = LocateWindow(window, &gridX, &gridY, &cellX, &cellY);
  if (code != 0) return code;
  const int64_t nx = window.width / mBinSize, ny = window.height / mBinSize;
  const int F = mFeatureLength;
  if (nx == 0 || ny == 0 || F == 0 || weights.empty()) return status::kOk;
  const int64_t per = F + (withOutsideFlag ? 1 : 0);
  // Longer weights are accepted and their tail ignored. Empty weights were answered above with a
  // score of 0.
  if (static_cast<uint64_t>(weights.size()) < static_cast<uint64_t>(nx * ny * per)) return status::kInvalidValue;
  const int cellsX = mCellsX[gridX][gridY], cellsY = mCellsY[gridX][gridY];
  const T* features = mGrids[gridX][gridY].GetData();
  const double* w = weights.data();
  double sum = 0.0;
  for (int64_t i = 0; i < ny; ++i) {
    const int64_t y = cellY + i;
    const bool rowInside = y >= 0 && y < cellsY;
    // w moves on for cells outside as well, because they have weights too.
    for (int64_t j = 0; j < nx; ++j, w += per) {
      const int64_t x = cellX + j;
      if (rowInside && x >= 0 && x < cellsX) {
        const T* f = features + (y * cellsX + x) * F;
        for (int k = 0; k < F; ++k) sum += w[k] * f[k];
      } else if (withOutsideFlag) {
        // The features of an outside cell are zero and its flag is 1, so the flag's weight is all
        // it adds.
        sum += w[F];
      }
    }
  }
  *score = sum;
  return status::kOk;
}

// The member templates are defined in this .cpp, so another value type needs its own line here to
// link.
template class HogFeatureExtractor<double>;
template class HogFeatureExtractor<float>;

}  // namespace tavri
