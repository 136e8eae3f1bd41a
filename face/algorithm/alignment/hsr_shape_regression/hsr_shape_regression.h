// HSR shape regression: places the landmarks of one face inside its detected
// box. The mean shape is stretched over the box and refined by the model's
// stages, each sampling HOG patches around the current landmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/image/hog_feature_extractor.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/geometry.h"
#include "face/algorithm/alignment/hsr_shape_regression/hsr_shape_regression_model.h"
#include "face/algorithm/alignment/shape_regression_common.h"
#include "face/common/face_result.h"
#include "face/common/facial_landmarks.h"

namespace tavri {
namespace face {

// "multi_view_type" codes.
constexpr int kFrontalView = 0;
constexpr int kLeftView = 1;   // the crop is mirrored, the landmarks flipped back
constexpr int kRightView = 2;
constexpr int kDownView = 4;

class HSRShapeRegressionParam : public ShapeRegressionSettings {
 public:
  // "landmarks" (-10000 when missing), "output_stage_debug_image",
  // "output_random_forest_debug_image", "infer_path", "attribute_names"
  // (required), "multi_view_type" (default "frontal_view", -10031 for an
  // unknown view), "output_random_forest_shift" (default false).
  // "output_random_forest_debug_image" makes the stages compute nothing.
  int Load(const Json::Value& config);

  int mMultiViewType = kFrontalView;
};

class HSRShapeRegression {
 public:
  virtual ~HSRShapeRegression() = default;

  // Copies the parameters and keeps the model (not owned); 0.
  int Init(const HSRShapeRegressionParam& param, const HSRShapeRegressionModel* model);

  // The landmarks of the face in image coordinates, under the ids of the
  // "landmarks" template. -10007 without a model, -10000 for an empty id
  // list or a degenerate shape, -3403 when the id list and the model's
  // points differ in number, else the first failing step's code.
  int Inference(const ImageBaseCImg<unsigned char>& image, const DetectedRect& detection,
                FacialLandmarks* out);

  // ---- for tests: the reference feature form and one stage's features ----
  // Computes the features as literally described (whole crop scaled, then
  // each patch cut from it) instead of sampling the patches directly. Both
  // give the same integers; the literal form serves as the tests' reference.
  void SetUseLiteralFeatures(bool literal) { mLiteralFeatures = literal; }

  // The integer features of one stage on a crop: normalised is the shape in
  // mean-shape units, mapped the same points mapped back into the crop.
  // -10000 when the scale factor is not finite and positive.
  int ComputeFeatures(const ImageBaseCImg<unsigned char>& crop, const HSRStage& stage,
                      const std::vector<Point2Df>& normalised, const std::vector<Point2Df>& mapped,
                      std::vector<int32_t>* features);

 private:
  int RunCascade(const ImageBaseCImg<unsigned char>& crop, const Rect& box, double angle,
                 std::vector<Point2Df>* shape);
  int SampleFeatures(const ImageBaseCImg<unsigned char>& crop, const HSRStage& stage, double s,
                     const std::vector<Point2Df>& mapped, std::vector<int32_t>* features);
  int LiteralFeatures(const ImageBaseCImg<unsigned char>& crop, const HSRStage& stage, double s,
                      const std::vector<Point2Df>& mapped, std::vector<int32_t>* features);
  int SampleScaled(const ImageBaseCImg<unsigned char>& crop, uint32_t scaledWidth, uint32_t scaledHeight,
                   int64_t x0, int64_t y0, int w, int h);
  void Regress(const HSRStage& stage);
  int AppendPatchFeatures(const ImageBaseCImg<unsigned char>& patch, const HSRStage& stage,
                          std::vector<int32_t>* features);

  HSRShapeRegressionParam mParam;
  const HSRShapeRegressionModel* mModel = nullptr;
  bool mLiteralFeatures = false;

  // Working storage reused across stages and faces.
  ImageBaseCImg<unsigned char> mCrop;
  ImageBaseCImg<unsigned char> mRotated;
  ImageBaseCImg<unsigned char> mScaled;
  ImageBaseCImg<unsigned char> mPatch;
  std::vector<unsigned char> mRegion;  // column after column
  HogGradients mGradients;
  std::vector<Point2Di> mCorners;
  HogFeatureExtractor<float> mHog;
  std::vector<float> mHogVector;
  std::vector<int32_t> mFeatures;
  std::vector<int16_t> mNarrowFeatures;
  std::vector<int32_t> mSums;
  std::vector<Point2Df> mNormalised, mIncrements, mMapped;
  std::vector<uint32_t> mSourceColumns, mSourceRows;
};

}  // namespace face
}  // namespace tavri
