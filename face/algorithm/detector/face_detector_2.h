// FaceDetector2: the Haar cascade face detector. Scans the cascade window over
// an image pyramid inside a search rectangle and merges the candidates.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <json/value.h>

#include "common/threading/resource_counter.h"
#include "common/utility/geometry.h"
#include "face/algorithm/detector/face_detector_2_model.h"
#include "face/algorithm/detector/haar_scan.h"
#include "face/common/face_result.h"

namespace tavri {

template <typename T>
class ImageBaseCImg;

// One candidate window, input-image pixels with exclusive x2 and y2.
struct DetectResult {
  uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint32_t stages = 0;
  bool valid = true;
  double score = 0;
  int32_t rotationIndex = 0;
  uint32_t foundX1 = 0, foundY1 = 0, foundX2 = 0, foundY2 = 0;  // the box as found

  // More stages first, then the higher score.
  bool operator<(const DetectResult& other) const {
    return stages != other.stages ? stages > other.stages : score > other.score;
  }
};

namespace face {

struct InplaneRotationParam {
  bool mIsEnabled = true;
  std::vector<double> mThresholds;
  std::vector<double> mRotAngles;  // radians

  int Load(const Json::Value& config);
};

// The scan settings a caller may override per call.
struct DetectorScanSizes {
  uint32_t mMinWSize = 0, mMaxWSize = 0, mMinHSize = 0, mMaxHSize = 0;
  uint32_t mXStep = 1, mYStep = 1;
  bool mIsScaleImageMode = false;
  double mScale = 1.2;
  double mMinSizeRatio = 1.0;

  // -10031 for steps of 0, a scale that is not finite or a ratio <= 0.
  int Validate() const;
};

struct DetectorScanParam {
  bool mUseCuda = false;
  double mThreshold = -9.0;
  DetectorScanSizes mSizes;
  double mOverlap = 0;
  int32_t mMode = 0;
  uint32_t mCuaBlkH = 0, mCuaBlkW = 0;
  int32_t mCandiStageOffset = 5;
  int32_t mCandiRangeX = 0;
  int32_t mCandiRangeY = 0;
  double mCandiThres = 0;

  int Load(const Json::Value& config);
};

struct FaceDetector2Param {
  Rect mSearchArea;
  InplaneRotationParam mRotation;
  DetectorScanParam mScan;
  int32_t mThreadNum = 1;
  int32_t mHaarFeatureSource = 32;

  int Load(const Json::Value& config);
};

class FaceDetector2 {
 public:
  virtual ~FaceDetector2() = default;

  // -10000 without a loaded cascade, -10031 for fewer than one feature copy.
  int Init(const FaceDetector2Param& param, const FaceDetector2Model* model);

  // Faces of a one-channel image inside searchRect (and the configured search
  // area). -10000 for other channel counts.
  int Detect(const ImageBaseCImg<unsigned char>& gray, const Rect& searchRect,
             const DetectorScanSizes& sizes, std::vector<DetectedRect>* out);

  // Scales that fit a w x h image, at most 99; *startScale is the first.
  static int CountScales(uint32_t width, uint32_t height, int32_t windowWidth,
                         int32_t windowHeight, const DetectorScanSizes& sizes, double* startScale);

  // Clusters sorted candidates by overlap and mode (0..3) into exp(score)-
  // weighted mean boxes.
  static std::vector<DetectResult> MergeCandidates(const std::vector<DetectResult>& sorted,
                                                   double overlap, int mode);

  // ---- for tests: the integer scan checked against the general one ----
  // Forces the general scan over double integrals of the configured feature
  // maps even where the 8-bit integer scan applies (the two agree exactly).
  void SetUseGeneralScan(bool general) { mForceGeneralScan = general; }

 private:
  struct ScaleScan;

  int DetectInSearchArea(const ImageBaseCImg<unsigned char>& gray, const Rect& searchRect,
                         const DetectorScanSizes& sizes, std::vector<DetectResult>* out);
  int DetectMultiScale(const ImageBaseCImg<unsigned char>& gray, const Rect& area,
                       const DetectorScanSizes& sizes, std::vector<DetectResult>* out);
  int DetectFaceWithoutRotInOneScale(ScaleScan& scan, std::vector<DetectResult>* out);

  std::vector<HaarFeature> mFeatures;
  const FaceDetector2Model* mModel = nullptr;
  Rect mSearchArea;
  InplaneRotationParam mRotation;
  DetectorScanParam mScan;
  int32_t mThreadNum = 1;
  int32_t mFeatureCopyCount = 0;
  FlatCascade mCascade;
  std::vector<HaarEvalCopy> mEvalCopies;
  std::shared_ptr<ResourceCounter> mCounter;
  bool mFastScan = false;
  bool mForceGeneralScan = false;

  // Buffers reused across scales and frames.
  std::vector<int> mRowTable, mColTable;
  std::vector<uint32_t> mPlain, mSquared;
  std::vector<double> mNorms;
  std::vector<Point2Di> mQueued;
};

}  // namespace face
}  // namespace tavri
