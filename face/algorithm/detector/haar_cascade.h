// Haar-like rectangle features, decision stumps and the boosted cascade that
// holds them, with the readers of the cascade's binary file forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavri {

class FeatureFunctorParam {
 public:
  virtual ~FeatureFunctorParam() = default;
};

// The channels the features read: one use-variance mode and one feature-map
// name per source. Mode 0: plain and squared integral, windows variance-
// normalised; 1: the squared integral only; any other: the plain integral only.
class HaarFeatureFunctorParam : public FeatureFunctorParam {
 public:
  int32_t mSourceCount = 0;
  std::vector<int32_t> mUseVarModes;
  std::vector<std::string> mChannelNames;
};

class FeatureFunctor {
 public:
  virtual double GetValue() { return 0.0; }
  virtual ~FeatureFunctor() = default;
};

struct ImageInfo4HaarFeature;

// The evaluation record of one feature: corner pointers into the integral
// image of the current scale, relative to the window origin.
struct HaarFeatureEval {
  uint32_t mRectCount = 0;
  uint32_t mChannel = 0;
  std::vector<const double*> mTopLeft, mTopRight, mBottomLeft, mBottomRight;
  std::vector<double> mWeights;
};

// A weighted sum of up to R rectangles of one channel. Rectangles are in window
// pixels with exclusive right and bottom.
class HaarFeature : public FeatureFunctor {
 public:
  double GetValue() override { return 0.0; }

  // Plain form: explicit rectangles and raw weights.
  void SetRectangles(int32_t channel, const std::vector<uint32_t>& left,
                     const std::vector<uint32_t>& top, const std::vector<uint32_t>& right,
                     const std::vector<uint32_t>& bottom, const std::vector<double>& weights,
                     int32_t windowWidth, int32_t windowHeight);
  // Compact form: a pattern 1..6 over the base cell (x, y, w, h), mirrored left
  // to right in a window of windowWidth when mirror is set. -10000 for an
  // unknown pattern.
  int SetRectangles(int32_t channel, int pattern, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                    bool mirror, int32_t windowWidth, int32_t windowHeight);
  // Raw weights divided by (W - 2) x (H - 2).
  void NormalizeWeights(int32_t windowWidth, int32_t windowHeight);

  void MakeEvalRecord(HaarFeatureEval* out) const;
  // Points out's corners into the first integral of the feature's channel in
  // info (null when info has none), by the corner rule of the form below.
  void BindCorners(const ImageInfo4HaarFeature& info, HaarFeatureEval* out) const;
  // Fills the feature's own corner lists (element indexes) for an integral of
  // the given row stride.
  void BindCorners(uint32_t stride);

  std::vector<uint32_t> mLeft, mTop, mRight, mBottom;
  std::vector<double> mRawWeights;
  uint32_t mRectCount = 0;
  int32_t mChannel = 0;
  std::vector<uint32_t> mTopLeftPos, mTopRightPos, mBottomLeftPos, mBottomRightPos;
  std::vector<double> mNormalizedWeights;
};

class Classifier {
 public:
  virtual int Classify(double* out) = 0;
  virtual int Train() = 0;
  virtual int GetMaxOutput(double* out) = 0;
  virtual int GetMinOutput(double* out) = 0;
  virtual ~Classifier() = default;
};

class StumpClassifier : public Classifier {
 public:
  StumpClassifier() = default;
  StumpClassifier(std::shared_ptr<FeatureFunctor> feature, double threshold, double leftValue,
                  double rightValue)
      : mFeature(std::move(feature)), mThreshold(threshold), mLeftValue(leftValue),
        mRightValue(rightValue) {}

  // leftValue and -1 below the threshold, else rightValue and 1.
  int Classify(double* out) override;
  int Train() override;  // not supported: -10001
  int GetMaxOutput(double* out) override;
  int GetMinOutput(double* out) override;

  std::shared_ptr<FeatureFunctor> mFeature;  // empty inside cascades
  double mThreshold = 0;
  double mLeftValue = 0;
  double mRightValue = 0;
};

// One boosted cascade: the stumps of every stage in order, feature k belonging
// to stump k.
class HaarCascadeModel {
 public:
  // The plain form (type 1). A file that does not agree with itself (counts
  // past its end, rectangles outside the window, channels beyond the sources,
  // no stage, a window of 2 pixels or less) is refused with -10000.
  int LoadBinary(const std::string& bytes);
  // The compact form (types 3 and 4, mirrored for 4); refused as above.
  int LoadQuantized(const std::string& bytes, bool mirror);

  std::vector<StumpClassifier> mStumps;
  std::vector<HaarFeature> mFeatures;
  std::vector<int32_t> mStageSizes;
  std::vector<double> mStageThresholds;
  HaarFeatureFunctorParam mFeatureSources;
  int32_t mStageCount = 0;
  int32_t mWindowWidth = 0;
  int32_t mWindowHeight = 0;
  // Margin of the variance-normalisation window, as a fraction of the window.
  double mWinInfoScale = 0;

 private:
  int Load(const std::string& bytes, bool quantized, bool mirror);
  int Parse(const std::string& bytes, bool quantized, bool mirror);
  void Clear();
};

}  // namespace tavri
