/*
 * Finds faces in a grey image by running a cascade of Haar features over windows at many positions
 * and scales. Detect checks its input and hands over to DetectInSearchArea, which has
 * DetectMultiScale collect candidates scale by scale, sorts them, merges overlapping ones and
 * moves them to image coordinates. A scale is scanned on integer integrals if Init found that the
 * model allows it, otherwise on double integrals. Init must come first, and the model must outlive
 * the detector. Tables, integrals, norms and the queue are members reused between scales, so one
 * detector serves one call at a time.
 */
#include "face/algorithm/detector/face_detector_2.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"
#include "common/utility/time_utility.h"
#include "face/algorithm/detector/haar_feature_info.h"

namespace tavri {
namespace face {
namespace {

constexpr double kPi = 3.141592653589793;
// Bounds the pyramid when the factor is barely above 1 and the sizes would take very long to reach
// their limit.
constexpr int kMaxScales = 99;

// Tells a missing key from a present one; the type of the value is not looked at here.
int Required(const JsonConfigHelper& json, const char* key) {
  return json.HasKey(key) ? status::kOk : status::kJsonKeyMissing;
}

// Adding a half and cutting off rounds to the nearest pixel, 2.5 to 3 for example. The value must
// not be negative, since an unsigned integer cannot hold it.
uint32_t RoundToPixel(double v) { return uint32_t(v + 0.5); }

// The one-channel double image with the values of an 8-bit one.
int ToDoubleImage(const ImageBaseCImg<unsigned char>& in, ImageBaseCImg<double>* out) {
  // The image needs no initial values, because the loop below writes all of its pixels.
  const int code = out->CreateUninitialized(in.GetWidth(), in.GetHeight(), 1);
  if (code != 0) return code;
  const size_t n = size_t(in.GetWidth()) * in.GetHeight();
  const unsigned char* src = in.GetData();
  double* dst = out->GetData();
  for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  return status::kOk;
}

}  // namespace

// Angles come in degrees and are stored in radians, 30 as 0.5236; Detect turns them back for its
// results. With rotation switched off the two arrays are not read, so they may be absent from the
// configuration.
int InplaneRotationParam::Load(const Json::Value& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper json;
    json = config;
    *this = InplaneRotationParam();
    if (json.HasKey("is_enabled")) json.GetBool("is_enabled", &mIsEnabled);
    if (!mIsEnabled) {
      mThresholds.clear();
      mRotAngles.clear();
      return status::kOk;
    }
    int code = json.GetDoubleArray("thresholds", &mThresholds);
    if (code != 0) return code;
    code = json.GetDoubleArray("rot_angles", &mRotAngles);
    if (code != 0) return code;
    for (double& a : mRotAngles) a = a * kPi / 180;
    return status::kOk;
  });
}

// The comparison is written as !(x > 0) so that NaN fails as well. A step of 0 would keep the scan
// loops from advancing. A finite scale of 1 or less passes here and simply yields no scales in
// CountScales.
int DetectorScanSizes::Validate() const {
  if (mXStep == 0 || mYStep == 0 || !(mMinSizeRatio > 0) || !std::isfinite(mMinSizeRatio) ||
      !std::isfinite(mScale)) {
    TAVRI_LOG(kLogError) << "invalid scan sizes: steps " << mXStep << "x" << mYStep
                         << ", min size ratio " << mMinSizeRatio << ", scale " << mScale;
    return status::kInvalidValue;
  }
  return status::kOk;
}

// The listed keys are mandatory, the CUDA ones included, while the threshold and the candidate
// settings may be absent and then keep their defaults. The object is reset first, so a missing key
// leaves defaults behind and not the former settings.
int DetectorScanParam::Load(const Json::Value& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper json;
    json = config;
    *this = DetectorScanParam();
    for (const char* key : {"isScaleImageMode", "overlap", "mode", "maxWSize", "maxHSize",
                            "minWSize", "minHSize", "minSizeRatio", "scale", "xStep", "yStep",
                            "useCuda", "cuaBlkH", "cuaBlkW"}) {
      const int code = Required(json, key);
      if (code != 0) return code;
    }
    int mode = 0;
    json.GetBool("isScaleImageMode", &mSizes.mIsScaleImageMode);
    json.GetDouble("overlap", &mOverlap);
    json.GetInt("mode", &mode);
    // A mode outside 0 to 3, such as -1 or 7, becomes 0, so MergeCandidates gets a number it has a
    // rule for.
    mMode = mode >= 0 && mode <= 3 ? mode : 0;
    json.GetUInt("maxWSize", &mSizes.mMaxWSize);
    json.GetUInt("maxHSize", &mSizes.mMaxHSize);
    json.GetUInt("minWSize", &mSizes.mMinWSize);
    json.GetUInt("minHSize", &mSizes.mMinHSize);
    json.GetDouble("minSizeRatio", &mSizes.mMinSizeRatio);
    json.GetDouble("scale", &mSizes.mScale);
    json.GetUInt("xStep", &mSizes.mXStep);
    json.GetUInt("yStep", &mSizes.mYStep);
    json.GetBool("useCuda", &mUseCuda);
    json.GetUInt("cuaBlkH", &mCuaBlkH);
    json.GetUInt("cuaBlkW", &mCuaBlkW);
    if (json.HasKey("threshold")) json.GetDouble("threshold", &mThreshold);
    if (json.HasKey("candi_stage_offset")) json.GetInt("candi_stage_offset", &mCandiStageOffset);
    if (json.HasKey("candi_range_x")) json.GetInt("candi_range_x", &mCandiRangeX);
    if (json.HasKey("candi_range_y")) json.GetInt("candi_range_y", &mCandiRangeY);
    if (json.HasKey("candi_thres")) json.GetDouble("candi_thres", &mCandiThres);
    return mSizes.Validate();
  });
}

// A missing "inplane_rotation" section counts as an empty one and keeps the defaults. A missing
// "detector" section counts as empty too, but then fails, because the scan parameters have
// mandatory keys.
int FaceDetector2Param::Load(const Json::Value& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper json;
    json = config;
    *this = FaceDetector2Param();
    int code = mRotation.Load(json.HasKey("inplane_rotation") ? config["inplane_rotation"]
                                                             : Json::Value(Json::objectValue));
    if (code != 0) return code;
    code = mScan.Load(json.HasKey("detector") ? config["detector"] : Json::Value(Json::objectValue));
    if (code != 0) return code;
    code = mSearchArea.FromJson(config, "search_area", 1.0);
    if (code != 0) return code;
    if (json.HasKey("thread_num")) json.GetInt("thread_num", &mThreadNum);
    if (json.HasKey("haar_feature_source")) json.GetInt("haar_feature_source", &mHaarFeatureSource);
    return status::kOk;
  });
}

// The checks come before the first assignment, so a refused call leaves an earlier setup intact.
// The model is kept as a pointer, while its features are copied and mCascade is built from it.
int FaceDetector2::Init(const FaceDetector2Param& param, const FaceDetector2Model* model) {
  if (!model || model->GetCascade().mStumps.empty()) return status::kInvalidInput;
  if (param.mHaarFeatureSource < 1) {
    TAVRI_LOG(kLogError) << "haar_feature_source must be at least 1: " << param.mHaarFeatureSource;
    return status::kInvalidValue;
  }
  const HaarCascadeModel& cascade = model->GetCascade();
  mModel = model;
  mSearchArea = param.mSearchArea;
  mRotation = param.mRotation;
  mScan = param.mScan;
  mThreadNum = param.mThreadNum;
  mFeatureCopyCount = param.mHaarFeatureSource;
  mFeatures = cascade.mFeatures;
  mCascade.Build(cascade);
  // There are as many evaluation copies as the counter has indices to hand out. They start
  // unbound, because their corner offsets depend on the row length of a scale.
  mEvalCopies.assign(size_t(mFeatureCopyCount), HaarEvalCopy());
  mCounter = std::make_shared<ResourceCounter>(mFeatureCopyCount, 1);
  // The integer scan applies to one 8-bit "gray" source with variance
  // normalisation, for windows whose squared sums fit 32 bits.
  const HaarFeatureFunctorParam& sources = cascade.mFeatureSources;
  // Testing the source count first makes index 0 valid in the checks after it. The largest squared
  // sum of a 24 x 24 window is 576 * 65025 = 37454400 and fits; 257 x 257 pixels still pass and
  // 258 x 257 do not. Integrals over a large image may wrap around, but unsigned corner
  // differences are still right while the window's own sum fits.
  mFastScan = sources.mSourceCount == 1 && sources.mUseVarModes[0] == 0 &&
              sources.mChannelNames[0] == "gray" &&
              int64_t(cascade.mWindowWidth) * cascade.mWindowHeight * 255 * 255 < (int64_t(1) << 32);
  return status::kOk;
}

// Counts the window sizes from the smallest allowed one upwards. With a 24 x 24 window, minimum
// sides of 48, a limit of 100 and a factor of 1.5 the scales 2 and 3 give sides of 48 and 72, and
// 4.5 gives 108, which is too large: the count is 2 and startScale 2.
int FaceDetector2::CountScales(uint32_t width, uint32_t height, int32_t windowWidth,
                               int32_t windowHeight, const DetectorScanSizes& sizes,
                               double* startScale) {
  *startScale = 0;
  if (sizes.mScale < 1.000001 || !(sizes.mMinSizeRatio > 0)) return 0;
  // The larger of the two ratios is taken so that the first window reaches both the minimum width
  // and the minimum height.
  const double s0 = std::max(double(sizes.mMinWSize) / windowWidth,
                             double(sizes.mMinHSize) / windowHeight);
  if (!(s0 > 0)) return 0;
  *startScale = s0;
  // The window may cover at most the given fraction of the area: a width of 640 and a ratio of 3
  // limit it to 213 pixels, or to mMaxWSize if that is less.
  const double limW = std::min(double(sizes.mMaxWSize), std::trunc(width / sizes.mMinSizeRatio));
  const double limH = std::min(double(sizes.mMaxHSize), std::trunc(height / sizes.mMinSizeRatio));
  int count = 0;
  for (double s = s0; count < kMaxScales && windowWidth * s <= limW && windowHeight * s <= limH;
       s *= sizes.mScale)
    ++count;
  return count;
}

// Expects the candidates best first, because the first member of a cluster is the box that later
// ones are compared with and the one whose score is kept. A candidate joins the earliest cluster
// that matches, not the closest. The mode numbers differ from those of NmsParam: 0 here is the
// either-ratio rule, which is 1 there.
std::vector<DetectResult> FaceDetector2::MergeCandidates(const std::vector<DetectResult>& sorted,
                                                         double overlap, int mode) {
  struct Cluster {
    DetectResult first;
    double sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0, weight = 0;
  };
  std::vector<Cluster> clusters;
  for (const DetectResult& c : sorted) {
    // Dropping boxes without area keeps the divisions by a and b defined and the unsigned
    // differences below from wrapping around.
    if (c.x1 >= c.x2 || c.y1 >= c.y2) continue;
    const double a = double(c.x2 - c.x1) * double(c.y2 - c.y1);
    Cluster* target = nullptr;
    for (Cluster& cluster : clusters) {
      const DetectResult& r = cluster.first;
      // The coordinates are unsigned, so the difference is taken in double, where boxes that lie
      // apart give a negative width.
      const double iw = double(std::min(c.x2, r.x2)) - double(std::max(c.x1, r.x1));
      const double ih = double(std::min(c.y2, r.y2)) - double(std::max(c.y1, r.y1));
      const double inter = iw > 0 && ih > 0 ? iw * ih : 0.0;
      const double b = double(r.x2 - r.x1) * double(r.y2 - r.y1);
      bool join = false;
      switch (mode) {
        case 0: join = inter / a > overlap || inter / b > overlap; break;
        case 1: join = inter / a > overlap; break;
        case 2: join = inter / b > overlap; break;
        default: join = inter / (a + b - inter) > overlap; break;
      }
      if (join) {
        target = &cluster;
        break;
      }
    }
    if (!target) {
      // Growing the vector can move the clusters, so the pointer is taken after the insertion and
      // not kept beyond this candidate.
      clusters.push_back({c});
      target = &clusters.back();
    }
    // A score higher by 1 weighs 2.72 times as much. Left edges of 20 and 40 with scores 1 and 0
    // give (2.718 * 20 + 40) / 3.718 = 25.38, rounded to 25.
    const double w = std::exp(c.score);
    target->sx1 += w * c.x1;
    target->sy1 += w * c.y1;
    target->sx2 += w * c.x2;
    target->sy2 += w * c.y2;
    target->weight += w;
  }
  std::vector<DetectResult> merged;
  merged.reserve(clusters.size());
  for (const Cluster& cluster : clusters) {
    DetectResult r = cluster.first;
    // A weight that underflows to 0 or overflows keeps the first member's box.
    if (cluster.weight > 0 && std::isfinite(cluster.weight) && std::isfinite(cluster.sx2) &&
        std::isfinite(cluster.sy2)) {
      // The sums of the left and top edges need no check of their own: members have x1 < x2 and y1
      // < y2, so these sums cannot exceed the two that were checked.
      r.x1 = RoundToPixel(cluster.sx1 / cluster.weight);
      r.y1 = RoundToPixel(cluster.sy1 / cluster.weight);
      r.x2 = RoundToPixel(cluster.sx2 / cluster.weight);
      r.y2 = RoundToPixel(cluster.sy2 / cluster.weight);
    }
    merged.push_back(r);
  }
  return merged;
}

// The list in out is replaced after the scan has succeeded, so an error from a check or from the
// scan leaves it as it was. An empty search area is no error and gives an empty list.
int FaceDetector2::Detect(const ImageBaseCImg<unsigned char>& gray, const Rect& searchRect,
                          const DetectorScanSizes& sizes, std::vector<DetectedRect>* out) {
  if (!mModel) return status::kNotInitialized;
  if (gray.GetChannels() != 1) return status::kInvalidInput;
  int code = sizes.Validate();
  if (code != 0) return code;
  std::vector<DetectResult> found;
  try {
    code = DetectInSearchArea(gray, searchRect, sizes, &found);
    if (code != 0) return code;
    out->clear();
    for (const DetectResult& r : found) {
      DetectedRect rect;
      rect.mEnabled = true;
      rect.mDetRect = Rect(int(r.x1), int(r.y1), r.x2 - r.x1, r.y2 - r.y1);
      rect.mDetScore = r.score;
      // An index without an entry in mRotAngles leaves the angle at 0; otherwise the stored
      // radians are turned into whole degrees.
      rect.mDetInplaneRot = 0;
      if (r.rotationIndex >= 0 && size_t(r.rotationIndex) < mRotation.mRotAngles.size())
        rect.mDetInplaneRot = int(std::round(mRotation.mRotAngles[r.rotationIndex] * 180 / kPi));
      out->push_back(rect);
    }
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
  return status::kOk;
}

// Candidates are found and merged in coordinates relative to the corner of the area and shifted at
// the end, which keeps the unsigned arithmetic free of the offset.
int FaceDetector2::DetectInSearchArea(const ImageBaseCImg<unsigned char>& gray,
                                      const Rect& searchRect, const DetectorScanSizes& sizes,
                                      std::vector<DetectResult>* out) {
  const Rect area = searchRect.GetIntersection(mSearchArea);
  if (area.width == 0 || area.height == 0) {
    TAVRI_LOG(kLogWarning) << "Empty search area, skip.";
    return status::kOk;
  }
  std::vector<DetectResult> candidates;
  const int code = DetectMultiScale(gray, area, sizes, &candidates);
  if (code != 0) return code;
  // The merge needs this order. Candidates that compare equal stay in the order the scan found
  // them, so the same one leads its cluster on each run.
  std::stable_sort(candidates.begin(), candidates.end());
  *out = MergeCandidates(candidates, mScan.mOverlap, mScan.mMode);
  // Just the merged box is shifted; foundX1 to foundY2 keep the leading window's own position,
  // relative to the area.
  for (DetectResult& r : *out) {
    r.x1 += uint32_t(area.x);
    r.x2 += uint32_t(area.x);
    r.y1 += uint32_t(area.y);
    r.y2 += uint32_t(area.y);
  }
  return status::kOk;
}

// The integrals and normalisation window of one scale, for either scan.
struct FaceDetector2::ScaleScan {
  double scale = 1;
  uint32_t width = 0, height = 0;  // resized size
  // One first-integral pointer per source (integer or double integrals).
  std::vector<const uint32_t*> plainU;
  const uint32_t* squaredU = nullptr;
  // One of the two pointer lists is filled: an empty plainU tells DetectFaceWithoutRotInOneScale
  // to use the double integrals, and squaredU stays null then.
  std::vector<const double*> plainD;
  const WindowInfo4HaarFeature* window = nullptr;
  NormWindow norm;
  const std::vector<int32_t>* modes = nullptr;
  uint32_t xStep = 1, yStep = 1;
};

// The window keeps its model size while the image shrinks by s, so one cascade serves the whole
// pyramid. The integer way samples straight from the full image, the general way resizes a cropped
// copy made once before the loop. No fitting scale returns success without candidates.
int FaceDetector2::DetectMultiScale(const ImageBaseCImg<unsigned char>& gray, const Rect& area,
                                    const DetectorScanSizes& sizes,
                                    std::vector<DetectResult>* out) {
  const HaarCascadeModel& cascade = mModel->GetCascade();
  const int32_t W = cascade.mWindowWidth, H = cascade.mWindowHeight;
  double s = 0;
  const int count = CountScales(area.width, area.height, W, H, sizes, &s);
  if (count == 0) return status::kOk;

  const bool fast = mFastScan && !mForceGeneralScan;
  ImageBaseCImg<double> cropped;
  if (!fast) {
    ImageBaseCImg<unsigned char> crop;
    int code = gray.GetCrop(&crop, area);
    if (code != 0) return code;
    code = ToDoubleImage(crop, &cropped);
    if (code != 0) return code;
  }
  for (int i = 0; i < count; ++i, s *= mScan.mSizes.mScale) {
    if (!(H * s >= sizes.mMinHSize && H * s <= sizes.mMaxHSize && W * s >= sizes.mMinWSize &&
          W * s <= sizes.mMaxWSize))
      continue;
    ScaleScan scan;
    scan.scale = s;
    scan.modes = &cascade.mFeatureSources.mUseVarModes;
    scan.xStep = sizes.mXStep;
    scan.yStep = sizes.mYStep;
    // Both are declared outside the branches because scan holds pointers obtained from them until
    // the scan of this scale has returned.
    ImageInfo4HaarFeature info;
    WindowInfo4HaarFeature window;
    if (fast) {
      // An area 101 pixels wide at scale 2 becomes int(50.5 + 0.5) = 51 columns.
      scan.width = uint32_t(area.width * (1 / s) + 0.5);
      scan.height = uint32_t(area.height * (1 / s) + 0.5);
      if (scan.width < uint32_t(W) || scan.height < uint32_t(H)) continue;
      // The tables name the source column and row of each resized pixel. With area.x 10, width 101
      // and 51 columns, column 50 reads 10 + 50 * 101 / 51 = 109. As x is below scan.width, the
      // result stays inside the area, and the 64-bit product cannot overflow.
      mColTable.resize(scan.width);
      mRowTable.resize(scan.height);
      for (uint32_t x = 0; x < scan.width; ++x)
        mColTable[x] = area.x + int(uint64_t(x) * area.width / scan.width);
      for (uint32_t y = 0; y < scan.height; ++y)
        mRowTable[y] = area.y + int(uint64_t(y) * area.height / scan.height);
      BuildIntegerIntegrals(gray.GetData(), int(gray.GetWidth()), int(gray.GetHeight()), mRowTable,
                            mColTable, &mPlain, &mSquared);
      // The integrals are rewritten for the next scale, so these pointers hold for the current one
      // alone.
      scan.plainU = {mPlain.data()};
      scan.squaredU = mSquared.data();
    } else {
      int code = info.Prepare(cropped, cascade.mFeatureSources, s);
      if (code != 0) return code;
      scan.width = info.mWidth;
      scan.height = info.mHeight;
      if (scan.width < uint32_t(W) || scan.height < uint32_t(H)) continue;
      scan.plainD = info.mFirst;
    }
    const int code =
        fast ? window.SetupGeometry(scan.width + 1, W, H, 1.0, cascade.mWinInfoScale)
             : window.Setup(info, *scan.modes, cascade.mFeatureSources.mSourceCount, W, H, 1.0,
                            cascade.mWinInfoScale);
    if (code != 0) return code;
    scan.window = &window;
    scan.norm = window.GetInnerWindow();
    const int scanCode = DetectFaceWithoutRotInOneScale(scan, out);
    if (scanCode != 0) return scanCode;
  }
  return status::kOk;
}

// Scans one scale in two passes: first a grid with the configured steps, then the neighbours of
// promising grid windows at single-pixel distance. Coarse steps thus save time without losing the
// best position around a face. Hits are appended to out, which already holds those of earlier
// scales.
int FaceDetector2::DetectFaceWithoutRotInOneScale(ScaleScan& scan,
                                                  std::vector<DetectResult>* out) {
  const HaarCascadeModel& cascade = mModel->GetCascade();
  const int32_t W = cascade.mWindowWidth, H = cascade.mWindowHeight;
  const uint32_t S = uint32_t(cascade.mStageCount);
  // Counts the window positions: 51 columns and a window of 24 give 28. Signed 64-bit values make
  // an image smaller than the window give 0 or less instead of a huge unsigned number.
  const int64_t cols = int64_t(scan.width) - W + 1, rows = int64_t(scan.height) - H + 1;
  if (cols <= 0 || rows <= 0) return status::kOk;
  const uint32_t stride = scan.width + 1;
  const size_t sources = scan.modes->size();

  StartTimer("FaceDetector2::DetectFaceWithoutRotInOneScale--GetNewHaarFeature");
  // Reserves one evaluation copy. A negative index is an error code and is passed on to the
  // caller.
  ResourceGuard guard(mCounter);
  if (guard.GetIndex() < 0 || size_t(guard.GetIndex()) >= mEvalCopies.size())
    return guard.GetIndex() < 0 ? guard.GetIndex() : status::kIndexOutOfRange;
  HaarEvalCopy& copy = mEvalCopies[size_t(guard.GetIndex())];
  // The corner offsets of a copy depend on the row length, so it is bound anew when the stride
  // differs from that of its last use.
  if (copy.mStride != stride || copy.mCorners.empty()) copy.Bind(mCascade, stride);
  StopTimer("FaceDetector2::DetectFaceWithoutRotInOneScale--GetNewHaarFeature");

  mNorms.assign(sources, 0.0);
  std::vector<const uint32_t*> windowU(scan.plainU.size());
  std::vector<const double*> windowD(scan.plainD.size());
  const bool fast = !scan.plainU.empty();

  // Evaluates the window at (x, y); returns the stages passed.
  auto evaluate = [&](int64_t x, int64_t y, double* score) -> uint32_t {
    // The integrals have one column more than the image, so rows are scan.width + 1 entries apart,
    // and the offset leads to the top left corner of the window.
    const size_t o = size_t(x + y * int64_t(stride));
    if (fast) {
      const double norm = WindowNorm(scan.plainU[0] + o, scan.squaredU + o, scan.norm, 0.0);
      if (!copy.mPacked.empty())
        return EvaluatePackedCascade(mCascade, copy, scan.plainU[0] + o, norm, score);
      mNorms[0] = norm;
      windowU[0] = scan.plainU[0] + o;
      return EvaluateCascade(mCascade, copy, windowU.data(), mNorms.data(), score);
    }
    std::fill(mNorms.begin(), mNorms.end(), 0.0);
    scan.window->ComputeNorms(*scan.modes, o, &mNorms);
    for (size_t k = 0; k < windowD.size(); ++k) windowD[k] = scan.plainD[k] + o;
    return EvaluateCascade(mCascade, copy, windowD.data(), mNorms.data(), score);
  };
  auto addCandidate = [&](int64_t x, int64_t y, uint32_t h, double score) {
    // A window that fails just the last stage is still accepted if its score exceeds the
    // threshold: with 22 stages, h may be 21 or 22.
    if (h + 1 >= S && score > mScan.mThreshold) {
      DetectResult r;
      // Edges are scaled back and rounded one by one: x = 10 at scale 1.5 with a window of 24
      // gives 15 and 34 * 1.5 = 51.
      r.x1 = RoundToPixel(double(x) * scan.scale);
      r.y1 = RoundToPixel(double(y) * scan.scale);
      r.x2 = RoundToPixel(double(x + W) * scan.scale);
      r.y2 = RoundToPixel(double(y + H) * scan.scale);
      r.stages = h;
      r.score = score;
      // Keeps the window as found, because merging overwrites x1 to y2 with the weighted mean.
      r.foundX1 = r.x1;
      r.foundY1 = r.y1;
      r.foundX2 = r.x2;
      r.foundY2 = r.y2;
      out->push_back(r);
    }
  };

  // With 22 stages and an offset of -1 the limit is 21: a window that passes 21 stages or more has
  // its neighbours queued, and one that passes 20 does if its score exceeds mCandiThres.
  const uint32_t queueLimit = uint32_t(int64_t(S) + mScan.mCandiStageOffset);
  mQueued.clear();
  for (int64_t y = 0; y < rows; y += scan.yStep) {
    for (int64_t x = 0; x < cols; x += scan.xStep) {
      double score = 0;
      const uint32_t h = evaluate(x, y, &score);
      if (h + 1 > queueLimit || (h + 1 == queueLimit && score > mScan.mCandiThres)) {
        // The range is cut off at the first and last valid position, so a queued window cannot
        // reach beyond the integrals.
        const int64_t x0 = std::max<int64_t>(0, x - mScan.mCandiRangeX);
        const int64_t x1 = std::min<int64_t>(cols - 1, x + mScan.mCandiRangeX);
        const int64_t y0 = std::max<int64_t>(0, y - mScan.mCandiRangeY);
        const int64_t y1 = std::min<int64_t>(rows - 1, y + mScan.mCandiRangeY);
        for (int64_t qx = x0; qx <= x1; ++qx)
          for (int64_t qy = y0; qy <= y1; ++qy)
            if (qx != x || qy != y) mQueued.push_back({int(qx), int(qy)});
      }
      addCandidate(x, y, h, score);
    }
  }
  // Ranges of nearby windows overlap and queue a position several times. Sorting brings equal
  // positions together, which the comparison with the previous entry relies on.
  std::sort(mQueued.begin(), mQueued.end());
  for (size_t i = 0; i < mQueued.size(); ++i) {
    if (i > 0 && mQueued[i].x == mQueued[i - 1].x && mQueued[i].y == mQueued[i - 1].y) continue;
    double score = 0;
    // Windows from the queue do not queue neighbours of their own, so the refinement ends after
    // this one round.
    const uint32_t h = evaluate(mQueued[i].x, mQueued[i].y, &score);
    addCandidate(mQueued[i].x, mQueued[i].y, h, score);
  }
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
