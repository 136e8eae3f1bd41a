// Face continuity: whether the face of the current frame is still the face
// of the previous one. Three classifiers compare two consecutive faces by
// their landmark face boxes, their head poses or the colour histograms of
// blocks of the face.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <json/value.h>

#include "common/config/model.h"
#include "common/config/parameter.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/geometry.h"
#include "face/common/face_result.h"

namespace tavri {
namespace face {

struct FaceContinuityResult {
  static constexpr int kContinuous = 0;
  static constexpr int kDiscontinuous = 1;
  static constexpr int kUndecided = 2;

  int result = kUndecided;
  double score = 0.0;
  Json::Value detail;
};

class IFaceContinuityClassifier {
 public:
  virtual ~IFaceContinuityClassifier() = default;
  // Keeps a copy of the parameter set, which must be the classifier's own
  // Param class (-10008 otherwise). No model is used.
  virtual int Init(const Model* model, const Parameter* param) = 0;
  // face1 is the earlier face (of image1), face2 the current one (of image2).
  // out starts undecided with score 0 and an empty detail.
  virtual int Classify(const ImageBaseCImg<unsigned char>& image1, const FaceResult& face1,
                       const ImageBaseCImg<unsigned char>& image2, const FaceResult& face2,
                       FaceContinuityResult* out) = 0;
};

namespace module {

// ---- landmark face boxes ----

class FaceRectBasedFaceContinuityClassifierParam : public Parameter {
 public:
  // Every key required (-10302), -10309 for a wrong type; unchanged on failure.
  int Load(const std::string& config) override;

  double mMinAreaRatioThreshold = 0.0;
  double mMinOverlapRatioThreshold = 0.0;
  // Replaced by the usable window of image 1 at every Classify.
  int mMinFacePosX = 0;
  int mMaxFacePosX = 0;
  int mMinFacePosY = 0;
  int mMaxFacePosY = 0;
  std::vector<int> mLandmarkIdsBound;
};

// Discontinuous when the boxes overlap too little, when faces of one pose
// class differ too much in area, or when a frontal face 2 leaves the usable
// window (x from 100 to width - 100 of image 1). The score is the overlap.
class FaceRectBasedFaceContinuityClassifier : public IFaceContinuityClassifier {
 public:
  int Init(const Model* model, const Parameter* param) override;
  int Classify(const ImageBaseCImg<unsigned char>& image1, const FaceResult& face1,
               const ImageBaseCImg<unsigned char>& image2, const FaceResult& face2,
               FaceContinuityResult* out) override;

  const FaceRectBasedFaceContinuityClassifierParam& GetParam() const { return mParam; }

 private:
  FaceRectBasedFaceContinuityClassifierParam mParam;
};

// ---- head pose ----

class FacePoseBasedFaceContinuityClassifierParam : public Parameter {
 public:
  // Every key required (-10302), -10309 for a wrong type; unchanged on failure.
  int Load(const std::string& config) override;

  double mXMaxDeltaFrontal = 0.0;
  double mYMaxDeltaFrontal = 0.0;
  double mZMaxDeltaFrontal = 0.0;  // no effect
  double mYMinForSide = 0.0;
};

// Compares detection statuses and, for two frontal faces, the pose angles.
// -10031 when either face has no detection.
class FacePoseBasedFaceContinuityClassifier : public IFaceContinuityClassifier {
 public:
  int Init(const Model* model, const Parameter* param) override;
  int Classify(const ImageBaseCImg<unsigned char>& image1, const FaceResult& face1,
               const ImageBaseCImg<unsigned char>& image2, const FaceResult& face2,
               FaceContinuityResult* out) override;

 private:
  FacePoseBasedFaceContinuityClassifierParam mParam;
};

// ---- colour histograms ----

class ColorHistogramBasedFaceContinuityParam : public LeafParameter {
 public:
  // "enable_check_face_pose" optional (default true), every other key
  // required (-10302), -10309 for a wrong type. -10031 for "color_bin_size"
  // outside 1..256 or "block_split_num" or "resized_width" below 1. The mean
  // shape's own code when it does not parse or lacks a listed id.
  // Unchanged on failure.
  int Load(const std::string& config) override;

  bool mEnableCheckFacePose = true;
  double mThresholdForContinuity = 0.0;
  double mThresholdForDiscontinuity = 0.0;
  int mBlockSplitNum = 0;
  int mColorBinSize = 0;
  double mRectShiftRatioForYRot = 0.0;
  int mResizedWidth = 0;
  int mResizedHeight = 0;  // no effect
  // The mean shape's points of the two id lists; kept, not used.
  std::vector<Point2Df> mFrontalViewMeanShapePoints;
  std::vector<Point2Df> mSideViewMeanShapePoints;
  std::vector<int> mFrontalViewLandmarkIds;
  std::vector<int> mSideViewLandmarkIds;
  // No effect.
  std::vector<int> mInnerLandmarkIds;
  std::vector<int> mLeftLandmarkIds;
  std::vector<int> mRightLandmarkIds;
  double mRectSize = 0.0;
};

// The block histograms of a face, by block rectangle.
using ColorHistogramCache = std::map<std::tuple<int, int, unsigned, unsigned>, std::vector<float>>;

// The JSON form of a face's blocks: [{"rect": {"x", "y", "w", "h"},
// "color_hist": [6m values]}, ...] in block order. -10000 for lists of
// different lengths.
int ColorHistogramsToJson(const std::vector<Rect>& rects, const std::vector<std::vector<float>>& hists,
                          Json::Value* out);
// Reads that form into a cache keyed by the whole rectangle. An element
// without "rect" or "color_hist" is logged and gives 10302; a value of the
// wrong type -10309, a bad rectangle its code.
int ColorHistogramsFromJson(const Json::Value& blocks, ColorHistogramCache* out);

// Compares histograms of n x n blocks of the two faces (distance: the sum of
// squared bin differences per block). Histograms cached in a face's
// "color_histogram" entry of "additional_info_set" are reused when the cached
// block has the same rectangle and 6m values.
class ColorHistogramBasedFaceContinuity : public IFaceContinuityClassifier {
 public:
  int Init(const Model* model, const Parameter* param) override;
  // -10031 (logged) when either face has no alignment, -10007 before Init,
  // -103 for an image of fewer than three channels. Blocks that are empty,
  // lie outside the image or scale to nothing leave the answer undecided.
  int Classify(const ImageBaseCImg<unsigned char>& image1, const FaceResult& face1,
               const ImageBaseCImg<unsigned char>& image2, const FaceResult& face2,
               FaceContinuityResult* out) override;

  // ---- for tests: the steps of Classify ----
  // The block rectangles of both faces; both empty when the faces cannot
  // be compared.
  int BuildBlockRects(const FaceResult& face1, const FaceResult& face2, std::vector<Rect>* rects1,
                      std::vector<Rect>* rects2) const;
  // The 6m bins of one block of a planar RGB image; out is left empty when
  // the block clips or scales to nothing.
  int ComputeBlockHistogram(const ImageBaseCImg<unsigned char>& image, const Rect& block,
                            std::vector<float>* out) const;

 private:
  bool mInitialized = false;
  ColorHistogramBasedFaceContinuityParam mParam;
};

}  // namespace module
}  // namespace face
}  // namespace tavri
