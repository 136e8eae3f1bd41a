// Histogram-of-oriented-gradient cell features (18 contrast-sensitive and 9
// contrast-insensitive orientation bins, 4 texture values, 2 x 2 block
// energy normalisation, truncation at 0.2) over several cell grids shifted by
// binPartNum pixels, with window features and linear window scores.
//
// T is the storage type of the features (double or float); the arithmetic is
// always double precision.
#pragma once

#include <cstdint>
#include <vector>

#include "common/image/image_base.h"
#include "common/utility/geometry.h"
#include "common/utility/matrix.h"

namespace tavri {

template <typename T>
struct HogMatrixOf;
template <>
struct HogMatrixOf<double> {
  using type = DoubleMatrix;
};
template <>
struct HogMatrixOf<float> {
  using type = FloatMatrix;
};

// Orientation bin (0..17) and magnitude of the gradient (dx, dy), each in
// [-255, 255], from the process-wide tables built when the library loads.
int HogOrientationBin(int dx, int dy);
double HogMagnitude(int dx, int dy);

// The gradient of every pixel of an image as the votes of a grid read it:
// orientation bin and magnitude of pixel (x, y) at entry x * height + y
// (column after column). Pixels of the first and last row and column have
// none (magnitude 0).
struct HogGradients {
  int width = 0, height = 0;
  std::vector<double> magnitudes;
  std::vector<uint8_t> bins;
};

// Central differences of a one- or three-channel image (three: the channel
// with the strictly largest squared magnitude, the earlier one on ties).
// -103 for another channel count.
int ComputeHogGradients(const ImageBase<unsigned char>& image, HogGradients* out);
// The same from an image stored column after column: pixel (x, y) of channel
// c at columns[(c * width + x) * height + y].
int ComputeHogGradientsOfColumns(const unsigned char* columns, int width, int height, unsigned channels,
                                 HogGradients* out);

template <typename T>
class HogFeatureExtractor {
 public:
  using FeatureMatrix = typename HogMatrixOf<T>::type;
  static constexpr int kFeatureLength = 31;
  static constexpr int kReducedFeatureLength = 22;

  HogFeatureExtractor() = default;

  // Features of every shifted grid: grid (i, j) starts at pixel
  // (i * binPartNum, j * binPartNum). -3201 for a bin size or part that is
  // not positive or does not divide; otherwise the first grid's failure
  // (200: narrower than one cell, 201: no output cell, -103: channel count).
  int Compute(const ImageBase<unsigned char>& image, int binSize, int binPartNum, bool reduced,
              bool cellNormalised);
  // Features of one grid over the whole image with the current bin size.
  // Row r of features holds output cell r (row-major), one column per feature.
  int ComputeGrid(const ImageBase<unsigned char>& image, FeatureMatrix* features, int* cellsX, int* cellsY,
                  bool reduced, bool cellNormalised);

  // The one block-normalised grid of Compute(window, binSize, binSize,
  // reduced, false) for the window of width x height pixels at (left, top)
  // of the image whose gradients are given: the same features as that
  // window cut out. -10031 for a window not inside the image, else the
  // failures of Compute.
  int ComputeWindow(const HogGradients& gradients, int left, int top, int width, int height, int binSize,
                    bool reduced);
  // ComputeWindow for the windows at corners one after another, out := their
  // features in that order, each window's as GetFeatureVector gives them.
  // The first failure is returned.
  int ComputeWindows(const HogGradients& gradients, const std::vector<Point2Di>& corners, int width, int height,
                     int binSize, bool reduced, std::vector<T>* out);

  // All grids' features, grid x outer, grid y inner, row after row.
  int GetFeatureVector(std::vector<T>* out) const;
  // Each coordinate truncated to a multiple of binPartNum.
  int AlignToBinPart(const Point2Di& in, Point2Di* out) const;
  // The grid and output cell whose area starts at the (aligned) pixel.
  int GetCellPosition(const Point2Di& pixel, int* gridX, int* gridY, int* cellX, int* cellY) const;

  // The features of the window's whole cells, rows outer, columns inner; cells
  // outside the grid are zeros, and withOutsideFlag appends to every cell 0
  // (inside) or 1 (outside). -3202 when the window's grid has no output cells
  // (or nothing was computed), -10031 for a corner left of or above the image.
  int GetWindowFeature(const Rect& window, std::vector<double>* out, bool withOutsideFlag) const;
  // weights . GetWindowFeature(window) without building the vector.
  // -10031 when the weights are shorter than that vector (but not empty).
  int GetWindowScore(const Rect& window, const std::vector<double>& weights, double* score,
                     bool withOutsideFlag) const;

  int GetBinSize() const { return mBinSize; }
  int GetBinPartNum() const { return mBinPartNum; }
  int GetGridCount() const { return mGridCount; }
  int GetFeatureLength() const { return mFeatureLength; }
  // Grid (i, j); i, j < GetGridCount() after a Compute that passed its checks.
  const FeatureMatrix& GetGrid(int i, int j) const { return mGrids[i][j]; }
  int GetCellsX(int i, int j) const { return mCellsX[i][j]; }
  int GetCellsY(int i, int j) const { return mCellsY[i][j]; }

 private:
  struct View {
    const unsigned char* data;  // pixel (0, 0) of channel 0
    int width, height;
    size_t stride;              // elements per row
    size_t planeStride;         // elements per channel
    unsigned channels;
  };
  static View ViewOf(const ImageBase<unsigned char>& image);
  int ComputeView(const View& view, FeatureMatrix* features, int* cellsX, int* cellsY, bool reduced,
                  bool cellNormalised);
  // Energies, normalisation factors and features of the cx x cy cells
  // whose histograms are hist.
  void ComputeFeatures(const double* hist, int cx, int cy, bool reduced, bool cellNormalised,
                       FeatureMatrix* features);
  static constexpr size_t kWindowSet = 8;
  // The checks and grid of ComputeWindow for count (1 to kWindowSet) windows of one
  // size, and their histograms in mVotes.
  int VoteWindows(const HogGradients& gradients, const Point2Di* corners, size_t count, int width, int height,
                  int binSize, bool reduced);
  // The vote weights of every pixel of a window of (xLast + 2) x (yLast + 2)
  // pixels in cells of binSize, kept until another size is asked for.
  void PrepareVoteWeights(int binSize, int xLast, int yLast);
  // The grid indexes and first cell of a window; -3202 or -10031 when unusable.
  int LocateWindow(const Rect& window, int* gridX, int* gridY, int* cellX, int* cellY) const;

  std::vector<std::vector<FeatureMatrix>> mGrids;
  std::vector<std::vector<int>> mCellsX;
  std::vector<std::vector<int>> mCellsY;
  int mBinSize = -1;
  int mGridCount = 0;
  int mBinPartNum = 0;
  int mFeatureLength = 0;

  // Working storage reused across calls.
  std::vector<double> mHistograms;
  std::vector<double> mEnergies;
  std::vector<double> mNorms;
  std::vector<int> mGradients;
  // Vote weights of a window: per pixel (x, y) at ((x - 1) * yLast + y - 1) * 4
  // the four bilinear weights in lane order (below); per column x the cell
  // column ixp of its top-left cell, per row y the cell row iyp plus 1.
  int mWeightsBinSize = 0, mWeightsXLast = 0, mWeightsYLast = 0;
  std::vector<double> mVoteWeights;
  std::vector<int> mVoteColumns, mVoteRows;
  // The histograms of up to kWindowSet windows, and of the two cell columns their
  // votes reach at once, cell column a in lane a & 1: (bin, cell row b + 1,
  // lane) at (bin * (cy + 2) + b + 1) * 2 + lane.
  struct WindowVotes {
    std::vector<double> histograms, lanes;
  };
  WindowVotes mVotes[kWindowSet];
};

extern template class HogFeatureExtractor<double>;
extern template class HogFeatureExtractor<float>;

}  // namespace tavri
