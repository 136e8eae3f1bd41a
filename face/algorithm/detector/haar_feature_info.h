// Per-scale data of the Haar feature evaluation: the resized image with the
// integral images of its feature sources, and the variance-normalisation window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/image/image_base_cimg.h"
#include "common/utility/matrix.h"
#include "face/algorithm/detector/haar_cascade.h"
#include "face/algorithm/detector/haar_scan.h"

namespace tavri {

struct ImageInfo4HaarFeature {
  virtual ~ImageInfo4HaarFeature() = default;

  // Resizes image by 1/scale (nearest neighbour) and builds the integrals of
  // every source. -1005 / -1006 when the mode / name lists do not match the
  // source count.
  int Prepare(const ImageBaseCImg<double>& image, const HaarFeatureFunctorParam& sources,
              double scale);
  // Integrals of mImage: mode 0 plain and squared, 1 squared only, others
  // plain only. A source naming the channel of an earlier mode-0 source shares
  // its integrals (mode 2 its plain, mode 1 its squared one; other modes -10000).
  int BuildIntegrals(const std::vector<int32_t>& modes, const std::vector<std::string>& names,
                     int32_t count);

  ImageBaseCImg<double> mImage;
  std::vector<DoubleMatrix> mIntegrals;         // per source; empty where shared
  std::vector<DoubleMatrix> mSquaredIntegrals;  // per source; empty unless mode 0
  // Per source, the elements of its first and squared integrals (shared ones
  // point into an earlier source's matrices); null where absent.
  std::vector<const double*> mFirst, mSquared;
  uint32_t mWidth = 0, mHeight = 0;
  double mScale = 1;
};

struct WindowInfo4HaarFeature {
  virtual ~WindowInfo4HaarFeature() = default;

  // The outer window (the cascade window) and the inner window (less a margin
  // of margin x the window size, at least one pixel) for integrals of the given
  // row stride. -10000 when either window is degenerate.
  int SetupGeometry(uint32_t stride, int32_t windowWidth, int32_t windowHeight, double s,
                    double margin);
  // SetupGeometry for info's integrals, keeping the integrals of mode-0 sources.
  int Setup(const ImageInfo4HaarFeature& info, const std::vector<int32_t>& modes, int32_t count,
            int32_t windowWidth, int32_t windowHeight, double s, double margin);
  // out[i] = 1 / standard deviation of the inner window at offset o for every
  // mode-0 source with a positive variance; other entries keep their value.
  void ComputeNorms(const std::vector<int32_t>& modes, size_t o, std::vector<double>* out) const;

  NormWindow GetInnerWindow() const { return mInner; }
  NormWindow GetOuterWindow() const { return mOuter; }

  double mScale = 1;
  uint32_t mWinHeight = 0, mWinWidth = 0;
  std::vector<const double*> mPlain, mSquared;
  std::vector<double> mOnes;
  NormWindow mOuter, mInner;
};

}  // namespace tavri
