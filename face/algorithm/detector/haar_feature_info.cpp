/*
 * Prepares one scale of an image for Haar evaluation and computes window contrast norms.
 * ImageInfo4HaarFeature resizes the image and builds integral images per source;
 * WindowInfo4HaarFeature then turns the window size into corner offsets for those integrals and
 * borrows their pointers. Setup therefore has to follow Prepare or BuildIntegrals, and the image
 * info must outlive the window info's use. ComputeNorms can then run for many window offsets
 * without rebuilding anything.
 */
#include "face/algorithm/detector/haar_feature_info.h"

#include <cmath>

#include "common/utility/rounding.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

// I(y, x) = sum of f(v(r, c)) over r < y and c < x, in (w + 1) x (h + 1).
template <typename F>
int Integrate(const DoubleMatrix& map, F f, DoubleMatrix* out) {
  // The extra zero row and column let a box touching the top or left edge use the same four-corner
  // formula as the rest. For rows (1, 2) and (3, 4) the last element is 10. Row 0 and column 0 are
  // never written in the loop, so they depend on the fill with 0.0.
  const unsigned w = map.GetCols(), h = map.GetRows();
  const int code = out->CreateAndFill(w + 1, h + 1, 0.0);
  if (code != 0) return code;
  const double* v = map.GetData();
  double* I = out->GetData();
  const size_t stride = size_t(w) + 1;
  for (unsigned y = 0; y < h; ++y) {
    double row = 0;
    for (unsigned x = 0; x < w; ++x) {
      row += f(v[size_t(y) * w + x]);
      I[(y + 1) * stride + x + 1] = I[y * stride + x + 1] + row;
    }
  }
  return status::kOk;
}

int Trunc(double v) { return TruncateToInt(v); }

}  // namespace

int ImageInfo4HaarFeature::Prepare(const ImageBaseCImg<double>& image,
                                   const HaarFeatureFunctorParam& sources, double scale) {
  if (int64_t(sources.mUseVarModes.size()) != sources.mSourceCount) return status::kHaarSourceModesMismatch;
  if (int64_t(sources.mChannelNames.size()) != sources.mSourceCount) return status::kHaarSourceNamesMismatch;
  mScale = scale;
  // Adding 0.5 before truncation rounds to the nearest size: 100 pixels at scale 1.5 become 67.
  // The scale must be nonzero.
  mWidth = TruncateToUnsigned(image.GetWidth() * (1 / scale) + 0.5);
  mHeight = TruncateToUnsigned(image.GetHeight() * (1 / scale) + 0.5);
  const int code = image.GetResized(mWidth, mHeight, &mImage, 0);
  if (code != 0) return code;
  return BuildIntegrals(sources.mUseVarModes, sources.mChannelNames, sources.mSourceCount);
}

int ImageInfo4HaarFeature::BuildIntegrals(const std::vector<int32_t>& modes,
                                          const std::vector<std::string>& names, int32_t count) {
  if (int64_t(modes.size()) < count) return status::kHaarSourceModesMismatch;
  if (int64_t(names.size()) < count) return status::kHaarSourceNamesMismatch;
  // A negative count is treated as no sources: the vectors are emptied and the call succeeds.
  const size_t n = size_t(count > 0 ? count : 0);
  mIntegrals.assign(n, DoubleMatrix());
  mSquaredIntegrals.assign(n, DoubleMatrix());
  mFirst.assign(n, nullptr);
  mSquared.assign(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    bool shared = false;
    for (size_t j = 0; j < i && !shared; ++j) {
      // Sharing looks backwards only, so a mode-0 source has to come before the sources that reuse
      // it. With "gray" in mode 0 and then "gray" in mode 1, the second takes the first's squared
      // integral as its mFirst and computes nothing. A second mode-0 "gray" is rejected.
      if (names[j] != names[i] || modes[j] != 0) continue;
      if (modes[i] == 2) {
        mFirst[i] = mFirst[j];
      } else if (modes[i] == 1) {
        mFirst[i] = mSquared[j];
      } else {
        return status::kInvalidInput;
      }
      shared = true;
    }
    if (shared) continue;
    DoubleMatrix map;
    int code = mImage.GetFeatureMap(&map, names[i]);
    if (code != 0) return code;
    if (modes[i] == 0) {
      code = Integrate(map, [](double v) { return v; }, &mIntegrals[i]);
      if (code == 0) code = Integrate(map, [](double v) { return v * v; }, &mSquaredIntegrals[i]);
      // These pointers refer to matrices owned by this object, and the next BuildIntegrals call
      // replaces them.
      mSquared[i] = mSquaredIntegrals[i].GetData();
    } else if (modes[i] == 1) {
      code = Integrate(map, [](double v) { return v * v; }, &mIntegrals[i]);
    } else {
      code = Integrate(map, [](double v) { return v; }, &mIntegrals[i]);
    }
    if (code != 0) return code;
    mFirst[i] = mIntegrals[i].GetData();
  }
  return status::kOk;
}

int WindowInfo4HaarFeature::SetupGeometry(uint32_t stride, int32_t W, int32_t H, double s,
                                          double l) {
  mScale = s;
  mWinHeight = TruncateToUnsigned(H * s + 0.5);
  mWinWidth = TruncateToUnsigned(W * s + 0.5);
  // The signed 64-bit stride keeps the offset products from overflowing or turning unsigned; the
  // final offsets must still fit in 32 bits.
  const int64_t st = stride;
  // The outer window is inset by one unscaled pixel on each side. For a 24 x 24 window at s = 1, a
  // = 1 and b = c = 23, an area of 22 x 22; with a stride of 101, tl is 102 and br is 2346.
  const int a = Trunc(s + 0.5), b = Trunc((W - 1) * s + 0.5), c = Trunc((H - 1) * s + 0.5);
  if (b == a || c == a) return status::kInvalidInput;
  mOuter.tl = int32_t(a * st + a);
  mOuter.tr = int32_t(a * st + b);
  mOuter.bl = int32_t(c * st + a);
  mOuter.br = int32_t(c * st + b);
  // The reciprocal is taken in single precision and then widened, so computing it in double would
  // slightly change the norms.
  mOuter.inverseArea = double(1.0f / float((b - a) * (c - a)));

  // Margins are rounded in unscaled pixels first and scaled afterwards. For W = 24 and l = 0.2,
  // left is 5 and right is 18 at s = 1, and 8 and 27 at s = 1.5.
  const int left = Trunc(Trunc(W * l + 1) * s + 0.5);
  const int top = Trunc(Trunc(H * l + 1) * s + 0.5);
  const int right = Trunc(RoundHalfAwayFromZero(W * (1 - l) - 1) * s + 0.5);
  const int bottom = Trunc(RoundHalfAwayFromZero(H * (1 - l) - 1) * s + 0.5);
  if (bottom == top || right == left) return status::kInvalidInput;
  mInner.tl = int32_t(left + st * top);
  mInner.tr = int32_t(right + st * top);
  mInner.bl = int32_t(left + st * bottom);
  mInner.br = int32_t(right + st * bottom);
  mInner.inverseArea = double(1.0f / float((bottom - top) * (right - left)));
  return status::kOk;
}

int WindowInfo4HaarFeature::Setup(const ImageInfo4HaarFeature& info,
                                  const std::vector<int32_t>& modes, int32_t count, int32_t W,
                                  int32_t H, double s, double l) {
  // The integrals have one column more than the image, hence a stride of mWidth + 1.
  const int code = SetupGeometry(info.mWidth + 1, W, H, s, l);
  if (code != 0) return code;
  const size_t n = size_t(count > 0 ? count : 0);
  mPlain.assign(n, nullptr);
  mSquared.assign(n, nullptr);
  mOnes.assign(n, 1.0);
  for (size_t i = 0; i < n && i < modes.size() && i < info.mFirst.size(); ++i) {
    // Sources of other modes keep null pointers, which ComputeNorms skips.
    if (modes[i] != 0) continue;
    mPlain[i] = info.mFirst[i];
    mSquared[i] = info.mSquared[i];
  }
  return status::kOk;
}

// Since unchanged entries survive, passing the same vector for successive windows carries the
// previous norm into a flat window. Entries added by the resize start at 0. A mean of 10 with a
// mean square of 104 gives variance 4 and norm 0.5. modes needs an entry for each source held in
// mPlain.
void WindowInfo4HaarFeature::ComputeNorms(const std::vector<int32_t>& modes, size_t o,
                                          std::vector<double>* out) const {
  out->resize(mPlain.size());
  for (size_t i = 0; i < mPlain.size(); ++i) {
    if (modes[i] != 0 || !mPlain[i] || !mSquared[i]) continue;
    (*out)[i] = WindowNorm(mPlain[i] + o, mSquared[i] + o, mInner, (*out)[i]);
  }
}

}  // namespace tavri
