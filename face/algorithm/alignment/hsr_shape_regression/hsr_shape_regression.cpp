#include "face/algorithm/alignment/hsr_shape_regression/hsr_shape_regression.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/config/json_config_helper.h"
#include "common/image/image_utility.h"
#include "common/image/vector_clones.h"
#include "common/utility/log_message.h"
#include "common/utility/matrix.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"
#include "common/utility/time_utility.h"

namespace tavri {
namespace face {
namespace {

// HOG values are multiplied by this and truncated, so 0.1999 becomes 49. RunCascade divides the
// stage scale by the same 250, and the two numbers must change together.
constexpr float kFeatureQuantisation = 250.0f;
// Cannot clash with a real index, because a source index is below a 32-bit size and so is at most
// UINT32_MAX - 1.
constexpr uint32_t kOutside = UINT32_MAX;

// Starts a named timer and stops it when it goes out of scope.
class ScopedTimer {
 public:
  explicit ScopedTimer(const char* name) : mName(name) { StartTimer(mName); }
  ~ScopedTimer() { StopTimer(mName); }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

 private:
  // An owned copy, so that the destructor stops the timer under the name it was started with even
  // if the caller's string is gone.
  std::string mName;
};

// Leaves *code untouched for an unknown name. Of the four codes, only kLeftView changes how
// Inference works.
int ViewCode(const std::string& name, int* code) {
  if (name == "frontal_view") {
    *code = kFrontalView;
  } else if (name == "left_view") {
    *code = kLeftView;
  } else if (name == "right_view") {
    *code = kRightView;
  } else if (name == "down_view") {
    *code = kDownView;
  } else {
    TAVRI_LOG(kLogError) << "Does not support such a view: " << name;
    return status::kInvalidValue;
  }
  return status::kOk;
}

// Source index of each of count positions starting at first in an axis of
// scaledSize pixels resampled (nearest neighbour) from sourceSize pixels;
// kOutside beyond the scaled axis.
void SourceIndexes(int64_t first, int count, uint32_t scaledSize, uint32_t sourceSize,
                   std::vector<uint32_t>* out) {
  // With first -2, count 5, scaledSize 4 and sourceSize 10 the result is kOutside, kOutside, 0, 2,
  // 5: the step is 2 remainder 2, and the second step carries one into the quotient.
  out->assign(size_t(count), kOutside);
  const int64_t begin = std::max<int64_t>(first, 0);
  const int64_t end = std::min<int64_t>(first + count, int64_t(scaledSize));
  // Also returns for a scaledSize of 0, before the divisions below.
  if (begin >= end) return;
  // floor(v * sourceSize / scaledSize) stepped exactly: quotient and remainder.
  const uint64_t start = uint64_t(begin) * sourceSize;
  uint64_t quotient = start / scaledSize, remainder = start % scaledSize;
  const uint64_t stepQuotient = sourceSize / scaledSize, stepRemainder = sourceSize % scaledSize;
  for (int64_t v = begin; v < end; ++v) {
    (*out)[size_t(v - first)] = uint32_t(quotient);
    quotient += stepQuotient;
    remainder += stepRemainder;
    // Both terms are below scaledSize, so their sum is below twice that and one subtraction is
    // enough.
    if (remainder >= scaledSize) {
      remainder -= scaledSize;
      ++quotient;
    }
  }
}

// The 32-bit dot products of kDotRows rows of 8-bit weights (row after row,
// stride apart) with the 16-bit features g[0 .. n-1], into out; the caller
// bounds n so that no sum overflows. Plain loops that the compiler
// vectorises (multiply-adds of 16-bit pairs).
constexpr size_t kDotRows = 4;

TAVRI_VECTOR_CLONES
void DotRows(const int8_t* __restrict w, size_t stride, const int16_t* __restrict g, size_t n,
             int32_t* __restrict out) {
  const int8_t* w0 = w;
  const int8_t* w1 = w + stride;
  const int8_t* w2 = w + 2 * stride;
  const int8_t* w3 = w + 3 * stride;
  int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  for (size_t c = 0; c < n; ++c) {
    const int16_t f = g[c];
    s0 += int16_t(w0[c]) * f;
    s1 += int16_t(w1[c]) * f;
    s2 += int16_t(w2[c]) * f;
    s3 += int16_t(w3[c]) * f;
  }
  out[0] = s0;
  out[1] = s1;
  out[2] = s2;
  out[3] = s3;
}

TAVRI_VECTOR_CLONES
int32_t DotRow(const int8_t* __restrict w, const int16_t* __restrict g, size_t n) {
  int32_t sum = 0;
  for (size_t c = 0; c < n; ++c) sum += int16_t(w[c]) * g[c];
  return sum;
}

// out[i] := values[i] * 250 in single precision, truncated to an integer
// (TruncateToInt). HOG values lie in [0, 1]: then a plain conversion, which
// the compiler vectorises, is the same.
TAVRI_VECTOR_CLONES
void QuantiseFeatures(const float* __restrict values, size_t count, int32_t* __restrict out) {
  int outside = 0;  // NaN counts as outside
  for (size_t i = 0; i < count; ++i) outside |= !(values[i] >= 0.0f && values[i] <= 1.0f);
  const bool plain = outside == 0;
  for (size_t i = 0; i < count; ++i) {
    const float product = values[i] * kFeatureQuantisation;  // single precision, truncated
    out[i] = plain ? static_cast<int32_t>(product) : TruncateToInt(product);
  }
}

}  // namespace

// The first failing step ends the load, so settings read before it stay changed.
int HSRShapeRegressionParam::Load(const Json::Value& config) {
  int code = LoadLeadingKeys(config);
  if (code != 0) return code;
  code = CatchJsonErrors([&] {
    JsonConfigHelper helper;
    helper.SetRoot(config);
    std::string view = "frontal_view";
    if (helper.HasKey("multi_view_type")) helper.GetString("multi_view_type", &view);
    return ViewCode(view, &mMultiViewType);
  });
  if (code != 0) return code;
  return LoadShiftKey(config);
}

// A null model is accepted here and reported by Inference. The model is used through the pointer
// on each call, so it must outlive this object or be replaced by another Init.
int HSRShapeRegression::Init(const HSRShapeRegressionParam& param, const HSRShapeRegressionModel* model) {
  mParam = param;
  mModel = model;
  return status::kOk;
}

// Until the cascade has succeeded *out is not written, so an earlier failure leaves the caller's
// landmarks as they were.
int HSRShapeRegression::Inference(const ImageBaseCImg<unsigned char>& image, const DetectedRect& detection,
                                  FacialLandmarks* out) {
  if (mModel == nullptr) return status::kNotInitialized;
  if (out == nullptr || mParam.mLandmarks.mLandmarkIds.empty()) return status::kInvalidInput;
  try {
    const Rect& face = detection.mDetRect;
    Rect cropRect = face;
    // The margin gives patches around landmarks near the box edge real pixels to read. A face at x
    // 100 with width 80 is cropped from x 60 with width 160, which puts box.x at 40.
    cropRect.ScaleAroundCenter(2.0);
    int code = image.GetCrop(&mCrop, cropRect);
    if (code != 0) return code;
    const int ox = cropRect.x, oy = cropRect.y;
    // The subtraction is done in 64 bits because the difference of two ints may not fit an int;
    // the result is then clamped.
    Rect box(ClampToInt(int64_t(face.x) - ox), ClampToInt(int64_t(face.y) - oy), face.width, face.height);
    double angle = detection.mDetInplaneRot;
    const bool mirrored = mParam.mMultiViewType == kLeftView;
    if (mirrored) {
      if ((code = mCrop.Mirror()) != 0) return code;
      // The box's right edge becomes its left edge: in a crop 160 wide, a box at x 30 with width
      // 80 moves to 160 - 30 - 80 = 50.
      box.x = ClampToInt(int64_t(mCrop.GetWidth()) - box.x - int64_t(box.width));
      // Mirroring reverses the sense of rotation.
      angle = -angle;
    }
    std::vector<Point2Df> shape;
    {
      ScopedTimer timer("HSRShapeRegression::Inference");
      code = RunCascade(mCrop, box, angle, &shape);
    }
    if (code != 0) return code;

    *out = mParam.mLandmarks;
    // The copy brings the template's ids; its own points are cleared before the computed ones are
    // set.
    out->Clear();
    if (out->SetPoints(shape) != 0) return status::kLandmarkNotPresent;
    // The flip uses the crop's width, so it must come before the shift to image coordinates.
    if (mirrored) out->FlipHorizontally(double(mCrop.GetWidth()));
    // Moving the origin to minus the crop corner adds the corner to each point: crop x 45 with ox
    // 60 becomes image x 105.
    return out->ShiftOrigin(Point2Df{-double(ox), -double(oy)});
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

// Starts from the stretched mean shape and returns it, turned by the angle, when no stage
// contributes. The box is not rotated; the image is turned under it instead.
int HSRShapeRegression::RunCascade(const ImageBaseCImg<unsigned char>& crop, const Rect& box, double angle,
                                   std::vector<Point2Df>* shape) {
  const std::vector<Point2Df>& mean = mModel->GetMeanShape();
  *shape = StretchMeanShape(mean, box);
  const Point2Df c = box.GetCenterF();
  const double a = angle * kPi / 180.0;
  const ImageBaseCImg<unsigned char>* work = &crop;
  // The crop is turned once for all stages, about the box centre. At angle 0 the crop is used
  // directly and no copy is made.
  if (angle != 0.0) {
    const int code = crop.GetRotated(&mRotated, c, Rect(), a);
    if (code != 0) return code;
    work = &mRotated;
  }

  ImageCorrector corrector;
  DoubleMatrix m;
  for (const HSRStage& stage : mModel->GetStages()) {
    // Stages without features, and every stage in random-forest debug mode, add nothing.
    if (stage.mFeatureType != HSRStage::kHogFeatures || mParam.mOutputRandomForestDebugImage) continue;
    // m belongs to the shape as it stands at the start of this stage. The same m must map the
    // corrected points back below, so it may not be recomputed in between.
    int code = NormaliseShape(*shape, mean, &m, &mNormalised);
    if (code != 0) return code;
    if ((code = corrector.InverseTransformPoints(mNormalised, m, &mMapped)) != 0) return code;
    if ((code = ComputeFeatures(*work, stage, mNormalised, mMapped, &mFeatures)) != 0) return code;
    // Regress indexes the features by weight column without a bounds check and relies on this
    // test.
    if (mFeatures.size() != size_t(stage.mColumnCount)) return status::kInvalidValue;

    ScopedTimer timer("Linear_Regression");
    // Removes the feature factor and applies the weight scale in one step. Weight 10 with feature
    // 0.2 sums to 10 x 50 = 500, and 500 / 250 gives 2 times mScale, as 10 x 0.2 would.
    const double step = stage.mScale / 250.0;
    Regress(stage);
    for (size_t r = 0; r < mSums.size(); ++r) {
      // Rows alternate x and y, so row 7 is the y offset of point 3.
      if (r % 2 == 0) {
        mNormalised[r / 2].x += mSums[r] * step;
      } else {
        mNormalised[r / 2].y += mSums[r] * step;
      }
    }
    if ((code = corrector.InverseTransformPoints(mNormalised, m, shape)) != 0) return code;
  }

  // The points refer to the rotated copy, so they are turned about the same centre to fit the crop
  // again.
  if (angle != 0.0) TurnAbout(c, a, shape);
  return status::kOk;
}

// The 32-bit row sums of the kept weights times the features, accumulated
// without overflow and narrowed (modulo 2^32).
void HSRShapeRegression::Regress(const HSRStage& stage) {
  const size_t rows = 2 * mNormalised.size();
  mSums.assign(rows, 0);
  const int32_t* f = mFeatures.data();
  if (stage.mDense.empty()) {
    const int8_t* q = stage.mValues.data();
    const int32_t* column = stage.mColumns.data();
    for (size_t r = 0; r < rows; ++r) {
      int64_t sum = 0;
      for (int32_t k = stage.mRowCounts[r]; k > 0; --k) sum += int64_t(*q++) * f[*column++];
      mSums[r] = int32_t(uint32_t(uint64_t(sum)));
    }
    return;
  }
  // HOG features times 250 are small non-negative integers: 16 bits hold
  // them, and a block of products of at most 128 x the largest feature stays
  // within 32 bits; the integer sums are exact in any order.
  const size_t columns = size_t(stage.mColumnCount);
  int32_t lowest = 0, highest = 0;
  for (size_t c = 0; c < columns; ++c) {
    lowest = std::min(lowest, f[c]);
    highest = std::max(highest, f[c]);
  }
  if (lowest < INT16_MIN || highest > INT16_MAX) {
    for (size_t r = 0; r < rows; ++r) {
      const int8_t* w = stage.mDense.data() + r * columns;
      int64_t sum = 0;
      for (size_t c = 0; c < columns; ++c) sum += int64_t(w[c]) * f[c];
      mSums[r] = int32_t(uint32_t(uint64_t(sum)));
    }
    return;
  }
  mNarrowFeatures.resize(columns);
  for (size_t c = 0; c < columns; ++c) mNarrowFeatures[c] = int16_t(f[c]);
  const int32_t largest = std::max({int32_t(1), -lowest, highest});
  const size_t block = size_t(INT32_MAX / (128 * largest));
  const int16_t* g = mNarrowFeatures.data();
  int64_t sums[kDotRows];
  for (size_t r = 0; r < rows; r += kDotRows) {
    const size_t count = std::min(kDotRows, rows - r);
    const int8_t* w = stage.mDense.data() + r * columns;
    std::fill(sums, sums + kDotRows, 0);
    for (size_t begin = 0; begin < columns; begin += block) {
      const size_t n = std::min(columns - begin, block);
      int32_t part[kDotRows] = {};
      if (count == kDotRows) {
        DotRows(w + begin, columns, g + begin, n, part);
      } else {
        for (size_t i = 0; i < count; ++i) part[i] = DotRow(w + i * columns + begin, g + begin, n);
      }
      for (size_t i = 0; i < count; ++i) sums[i] += part[i];
    }
    for (size_t i = 0; i < count; ++i) mSums[r + i] = int32_t(uint32_t(uint64_t(sums[i])));
  }
}

int HSRShapeRegression::ComputeFeatures(const ImageBaseCImg<unsigned char>& crop, const HSRStage& stage,
                                        const std::vector<Point2Df>& normalised,
                                        const std::vector<Point2Df>& mapped, std::vector<int32_t>* features) {
  features->clear();
  if (normalised.empty() || mapped.size() != normalised.size()) return status::kInvalidInput;
  double s = 0.0;
  {
    ScopedTimer timer("HoG_preprocess");
    const double e = normalised.front().GetDistance(normalised.back());
    const double l = mapped.front().GetDistance(mapped.back());
    const float patchSide = stage.mHalfSize + stage.mHalfSize;
    // Chooses the scale at which a patch of twice mHalfSize mean-shape units becomes mPatchWidth
    // pixels wide. With patchSide 0.5, e 1 and l 100 the patch covers 50 crop pixels, so a width
    // of 32 gives s = 0.64. The patch height plays no part.
    s = stage.mPatchWidth / (double(patchSide) / (e / l));
    // Coinciding end points are caught here: l = 0 gives infinity, e = 0 gives 0, and both at
    // once, as with a single point, give NaN.
    if (!std::isfinite(s) || !(s > 0.0)) return status::kInvalidInput;
  }
  ScopedTimer timer("HoG_calc");
  return mLiteralFeatures ? LiteralFeatures(crop, stage, s, mapped, features)
                          : SampleFeatures(crop, stage, s, mapped, features);
}

int HSRShapeRegression::LiteralFeatures(const ImageBaseCImg<unsigned char>& crop, const HSRStage& stage,
                                        double s, const std::vector<Point2Df>& mapped,
                                        std::vector<int32_t>* features) {
  int code = crop.GetScaled(&mScaled, 0, s);
  if (code != 0) return code;
  for (const Point2Df& p : mapped) {
    const int px = RoundHalfAwayFromZero(p.x * s), py = RoundHalfAwayFromZero(p.y * s);
    // The halves use integer division, so a patch 5 wide around px 10 covers columns 8 to 12.
    // SampleFeatures must place its patches the same way.
    code = mScaled.GetCrop(&mPatch, ClampToInt(int64_t(px) - stage.mPatchWidth / 2),
                           ClampToInt(int64_t(py) - stage.mPatchHeight / 2), unsigned(stage.mPatchWidth),
                           unsigned(stage.mPatchHeight));
    if (code != 0) return code;
    if ((code = AppendPatchFeatures(mPatch, stage, features)) != 0) return code;
  }
  return status::kOk;
}

// The patches of LiteralFeatures read straight from the crop: pixel X of the
// scaled crop is crop pixel X * W / Ws (W, Ws: crop and scaled widths), rows
// likewise, and the parts of a patch beyond the scaled crop are 0. The
// gradients inside a patch are those of the zero-padded scaled crop, so when
// the patches overlap enough they are computed once over the box holding
// them all, else patch by patch.
int HSRShapeRegression::SampleFeatures(const ImageBaseCImg<unsigned char>& crop, const HSRStage& stage,
                                       double s, const std::vector<Point2Df>& mapped,
                                       std::vector<int32_t>* features) {
  const uint32_t width = crop.GetWidth(), height = crop.GetHeight();
  const uint32_t scaledWidth = TruncateToUnsigned(std::round(width * s));
  const uint32_t scaledHeight = TruncateToUnsigned(std::round(height * s));
  // An empty scaled crop gives empty patches, which have no HOG cell.
  if (crop.GetCImg() == nullptr || scaledWidth == 0 || scaledHeight == 0) return status::kMatrixZeroColumns;
  const int A = stage.mPatchWidth, B = stage.mPatchHeight;
  if (A <= 0 || B <= 0) return status::kMatrixZeroColumns;
  mCorners.clear();
  int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
  for (const Point2Df& p : mapped) {
    const int px = RoundHalfAwayFromZero(p.x * s), py = RoundHalfAwayFromZero(p.y * s);
    const Point2Di corner{ClampToInt(int64_t(px) - A / 2), ClampToInt(int64_t(py) - B / 2)};
    mCorners.push_back(corner);
    left = std::min<int64_t>(left, corner.x);
    top = std::min<int64_t>(top, corner.y);
    right = std::max<int64_t>(right, int64_t(corner.x) + A);
    bottom = std::max<int64_t>(bottom, int64_t(corner.y) + B);
  }
  const double patchArea = double(A) * double(B);
  const bool shared = double(right - left) * double(bottom - top) <= patchArea * double(mCorners.size());
  auto append = [&](const float* values, size_t count) {
    const size_t start = features->size();
    features->resize(start + count);
    QuantiseFeatures(values, count, features->data() + start);
  };
  if (shared) {
    int code = SampleScaled(crop, scaledWidth, scaledHeight, left, top, int(right - left), int(bottom - top));
    if (code != 0) return code;
    if ((code = ComputeHogGradientsOfColumns(mRegion.data(), int(right - left), int(bottom - top),
                                             crop.GetChannels(), &mGradients)) != 0)
      return code;
    for (Point2Di& corner : mCorners) corner = Point2Di{int(corner.x - left), int(corner.y - top)};
    code = mHog.ComputeWindows(mGradients, mCorners, A, B, stage.mBinSize, true, &mHogVector);
    append(mHogVector.data(), mHogVector.size());
    return code;
  }
  for (const Point2Di& corner : mCorners) {
    int code = SampleScaled(crop, scaledWidth, scaledHeight, corner.x, corner.y, A, B);
    if (code != 0) return code;
    if ((code = ComputeHogGradientsOfColumns(mRegion.data(), A, B, crop.GetChannels(), &mGradients)) != 0)
      return code;
    if ((code = mHog.ComputeWindow(mGradients, 0, 0, A, B, stage.mBinSize, true)) != 0) return code;
    const FloatMatrix& grid = mHog.GetGrid(0, 0);
    append(grid.GetData(), size_t(grid.GetCols()) * grid.GetRows());
  }
  return status::kOk;
}

// mRegion := the w x h pixels at (x0, y0) of the crop scaled (nearest
// neighbour) to scaledWidth x scaledHeight, 0 beyond the scaled crop, stored
// column after column.
int HSRShapeRegression::SampleScaled(const ImageBaseCImg<unsigned char>& crop, uint32_t scaledWidth,
                                     uint32_t scaledHeight, int64_t x0, int64_t y0, int w, int h) {
  const uint32_t width = crop.GetWidth(), height = crop.GetHeight(), channels = crop.GetChannels();
  if (crop.GetData() == nullptr) return status::kObjectMissing;
  const size_t regionPlane = size_t(w) * size_t(h);
  mRegion.assign(regionPlane * channels, 0);
  SourceIndexes(x0, w, scaledWidth, width, &mSourceColumns);
  SourceIndexes(y0, h, scaledHeight, height, &mSourceRows);
  // The columns inside the scaled crop form one run [inside, outside).
  const uint32_t* columns = mSourceColumns.data();
  int inside = 0;
  while (inside < w && columns[inside] == kOutside) ++inside;
  int outside = inside;
  while (outside < w && columns[outside] != kOutside) ++outside;
  const unsigned char* source = crop.GetData();
  const size_t plane = size_t(width) * height;
  for (uint32_t ch = 0; ch < channels; ++ch) {
    const unsigned char* src = source + ch * plane;
    unsigned char* dst = mRegion.data() + ch * regionPlane;
    for (int v = 0; v < h; ++v) {
      const uint32_t row = mSourceRows[size_t(v)];
      if (row == kOutside) continue;
      const unsigned char* line = src + size_t(row) * width;
      for (int u = inside; u < outside; ++u) dst[size_t(u) * size_t(h) + size_t(v)] = line[columns[u]];
    }
  }
  return status::kOk;
}

// Appends without clearing, so the features lie patch after patch in landmark order, the order the
// weight columns expect.
int HSRShapeRegression::AppendPatchFeatures(const ImageBaseCImg<unsigned char>& patch, const HSRStage& stage,
                                            std::vector<int32_t>* features) {
  const int code = mHog.Compute(patch, stage.mBinSize, stage.mBinSize, true, false);
  if (code != 0) return code;
  mHog.GetFeatureVector(&mHogVector);
  for (float f : mHogVector) {
    const float product = f * kFeatureQuantisation;  // single precision, truncated
    features->push_back(TruncateToInt(product));
  }
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
