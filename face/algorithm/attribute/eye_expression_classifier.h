// Eye expression: one eye, or both averaged, cut upright from the aligned
// landmarks, described by an LBP block histogram and scored by a linear SVM.
#pragma once

#include <memory>
#include <string>

#include "common/config/model.h"
#include "common/config/parameter.h"
#include "common/image/lbp_feature_extractor.h"
#include "common/machine_learning/svm/svm_predictor_android.h"
#include "face/algorithm/attribute/attribute_classifier_if.h"

namespace tavri {
namespace face {

class EyeExpressionClassifierParam : public LeafParameter {
 public:
  // "threshold", "left_or_right_eye" ("left", "right" or "both"),
  // "attribute_name", then the optional "convert_result". -10302 for a
  // missing key, -10309 for a wrong type, -10031 (logged) for another eye.
  // The set is unchanged on failure.
  int Load(const std::string& config) override;

  bool mConvertResult = false;
  double mThreshold = 0.0;
  std::string mLeftOrRightEye;
  std::string mAttributeName;
};

class EyeExpressionClassifierModel : public LeafModel {
 public:
  // See LoadLbpSvmModel. The model is unchanged on failure.
  int Load(const std::string& config) override;

  SVMPredictor mSvm;
  LbpFeatureExtractor mLbpExtractor;
};

class EyeExpressionClassifier : public AttributeClassifierIf {
 public:
  // The model is not owned; it must outlive the classifier. -10008 for a
  // null model.
  int Init(const EyeExpressionClassifierModel* model, const EyeExpressionClassifierParam& param);
  // Model and parameter set from one configuration; the classifier owns the model.
  int Init(const Json::Value& config) override;
  // Confidence: the eye's SVM score, or the mean of both; positive when it
  // exceeds the threshold (inverted by "convert_result"). -3403 for an
  // absent eye landmark, -10000 for one that is not finite (the corners of
  // the eyes scored, both eye centres), -10007 before Init.
  int Classify(const ImageBaseCImg<unsigned char>& frame, const FaceResult& face,
               AttributeClassificationResult* result) const override;

  const std::string& GetAttributeName() const { return mAttributeName; }
  const EyeExpressionClassifierParam& GetParam() const { return mParam; }

 private:
  std::string mAttributeName;
  const EyeExpressionClassifierModel* mpModel = nullptr;
  std::unique_ptr<EyeExpressionClassifierModel> mOwnedModel;
  EyeExpressionClassifierParam mParam;
};

}  // namespace face
}  // namespace tavri
