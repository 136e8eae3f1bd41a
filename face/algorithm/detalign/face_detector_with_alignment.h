// FaceDetectorWithAlignment: the face finder of both services. Haar cascade
// detection (optionally limited per call to a window-size range and a search
// area), landmarks by a shape regressor, an alignment confidence from the
// landmark-based filter, and non-maximum suppression by detection score or
// by alignment confidence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/config/model.h"
#include "common/config/parameter.h"
#include "common/image/image_base_cimg.h"
#include "face/algorithm/alignment/hog_false_alarm_filter/landmark_based_face_classifier.h"
#include "face/algorithm/alignment/hsr_shape_regression/hsr_shape_regression.h"
#include "face/algorithm/alignment/lbf_shape_regression/lbf_shape_regression.h"
#include "face/algorithm/detalign/non_maximum_suppression.h"
#include "face/algorithm/detector/face_detector_2.h"
#include "face/common/face_result.h"

namespace tavri {
namespace face {

struct FaceDetectorWithAlignmentParam {
  FaceDetector2Param mDetector;
  LBFShapeRegressionParam mLbf;
  HSRShapeRegressionParam mHsr;
  NmsParam mNms;
  double mFilterThreshold = 0.0;
  bool mFilterEnabled = false;
  bool mSecondFilterEnabled = false;  // "caffe_filter" is accepted and ignored
  bool mLbfEnabled = false;
  bool mHsrEnabled = false;
  bool mDlEnabled = false;  // refuses alignment with reverse scanning
  Json::Value mDlConfig;
  // Read and kept without effect.
  double mLeftEyeOriginX = 0.3, mLeftEyeOriginY = 0.3;
  double mLeftEyeCropX = 0.376, mLeftEyeCropY = 0.434;
  double mDlInputHeight = 220, mDlInputWidth = 178;
  int32_t mInferMode = 0;
  int32_t mDetScaleOffset = 3;
  int32_t mMaxFacesAllowed = -1;

  // The configuration file common_path + "/" + configPath with its
  // "common_path" set to commonPath; -10012 when it cannot be read.
  int LoadFromFile(const std::string& configPath, const std::string& commonPath);
  // "common_path" is written into every sub-object before it is read; the
  // detector's overlap is then 2.0 whatever the file says, so that its own
  // merge keeps every candidate. The first failing key's status.
  int Load(const Json::Value& config);
};

struct FaceDetectorWithAlignmentModel {
  FaceDetector2Model mDetector;
  LBFShapeRegressionModel mLbf;
  HSRShapeRegressionModel mHsr;
  LandmarkBasedFaceClassifierModel mFilter;
  // Which of the optional models the configuration loaded.
  bool mLbfLoaded = false;
  bool mHsrLoaded = false;
  bool mFilterLoaded = false;

  // common_path + "/" + configPath with "common_path" and "enable_encrypt"
  // set in it.
  int LoadFromFile(const std::string& configPath, const std::string& commonPath, bool enableEncrypt);
  // "detector" is required; "lbf_regressor" is loaded unless its "is_enable"
  // is false, "hsr_regressor" only when its "is_enable" is true,
  // "landmark_based_face_classifier" when present.
  int Load(const Json::Value& config);
};

// The composite framework's member classes: a text {"common_path",
// "config_path"} names the configuration file.
class FaceDetectorWithAlignmentParamAdapter : public LeafParameter {
 public:
  ~FaceDetectorWithAlignmentParamAdapter() override = default;
  int Load(const std::string& config) override;

  FaceDetectorWithAlignmentParam mParam;
};

class FaceDetectorWithAlignmentModelAdapter : public LeafModel {
 public:
  ~FaceDetectorWithAlignmentModelAdapter() override = default;
  int Load(const std::string& config) override;

  FaceDetectorWithAlignmentModel mModel;
};

// Per call. The default (every flag false): configured window sizes, whole image.
struct FaceDetectorWithAlignmentInferOption {
  bool mUseSizeRatio = false;  // window sides as fractions of the image width
  double mMinSizeRatio = 0;
  double mMaxSizeRatio = 0;
  bool mUseSearchArea = false;  // edges as fractions of the image width and height
  double mSearchX1 = 0, mSearchX2 = 0;
  double mSearchY1 = 0, mSearchY2 = 0;
  bool mUseCopiedScanParam = false;
};

class FaceDetectorWithAlignment {
 public:
  // Copies the parameters, keeps the model (it must outlive this object) and
  // initialises the detector, then the enabled regressors and filter.
  int Init(const FaceDetectorWithAlignmentParam& param, const FaceDetectorWithAlignmentModel* model);

  // Faces of a one-channel image (-103 otherwise, out untouched), suppressed
  // by detection score when the suppression's score type is 0. Negative
  // window sizes count as 0; an empty or inverted search area finds nothing.
  int DoDetectionOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& gray, std::vector<FaceResult>* out,
                                  const FaceDetectorWithAlignmentInferOption& option);
  // Detection on the grey image, HSR landmarks and, with the filter, the
  // alignment confidence of every face; suppressed by alignment confidence
  // when the score type is 1. The first failure ends the call (faces after
  // it stay unaligned); -10007 when HSR or the filter has no model.
  int InferenceThreadUnsafe(const ImageBaseCImg<unsigned char>& image, std::vector<FaceResult>* out,
                            const FaceDetectorWithAlignmentInferOption& option);
  // Landmarks of one detected face by LBF when enabled, else HSR, and the
  // filter's confidence. -10001 for reverseScan with the DL flag, -10007 for
  // a regressor or filter without a model.
  int DoAlignmentOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& image, FaceResult* face,
                                  bool reverseScan);

 private:
  int Classify(const ImageBaseCImg<unsigned char>& gray, FaceResult* face) const;

  FaceDetector2 mDetector;
  LBFShapeRegression mLbf;
  HSRShapeRegression mHsr;
  LandmarkBasedFaceClassifier mFilter;
  FaceDetectorWithAlignmentParam mParam;
  const FaceDetectorWithAlignmentModel* mModel = nullptr;
  // Enabled and with a model.
  bool mLbfReady = false;
  bool mHsrReady = false;
  bool mFilterReady = false;
};

}  // namespace face
}  // namespace tavri
