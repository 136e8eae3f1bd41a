// Mouth expression: a lip-gap gate, then the mouth cut upright from the
// aligned landmarks, described by an LBP block histogram and scored by a
// linear SVM.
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

class MouthExpressionClassifierParam : public LeafParameter {
 public:
  // "threshold", "open_or_close" ("open" or "close"), "attribute_name",
  // "udd_threshold", all required. -10302 for a missing key, -10309 for a
  // wrong type, -10031 (logged) for another mode. Unchanged on failure.
  int Load(const std::string& config) override;

  double mThreshold = 0.0;
  double mUddThreshold = 0.0;
  std::string mOpenOrClose;
  std::string mAttributeName;
};

class MouthExpressionClassifierModel : public LeafModel {
 public:
  // See LoadLbpSvmModel; then the optional "h_distance_for_close" and
  // "h_distance_for_open" (-10309 for a wrong type). Unchanged on failure.
  int Load(const std::string& config) override;

  SVMPredictor mSvm;
  LbpFeatureExtractor mLbpExtractor;
  // How far above the mouth corners' midpoint the patch starts, in mouth widths.
  double mHDistanceForOpen = 0.4;
  double mHDistanceForClose = 0.33333;
};

class MouthExpressionClassifier : public AttributeClassifierIf {
 public:
  // The model is not owned; it must outlive the classifier. -10008 for a
  // null model.
  int Init(const MouthExpressionClassifierModel* model, const MouthExpressionClassifierParam& param);
  // Model and parameter set from one configuration; the classifier owns the model.
  int Init(const Json::Value& config) override;
  // A lip gap (in eye distances) beyond "udd_threshold" for the mode ends
  // negative with confidence -3; otherwise the confidence is the SVM score,
  // positive from the threshold on. -3403 for an absent landmark, -10000
  // for an eye distance that is not finite and positive or a lip gap that
  // is not finite, -10031 for mouth
  // corners too close for a patch, -10007 before Init.
  int Classify(const ImageBaseCImg<unsigned char>& frame, const FaceResult& face,
               AttributeClassificationResult* result) const override;

  const std::string& GetAttributeName() const { return mAttributeName; }
  const MouthExpressionClassifierParam& GetParam() const { return mParam; }

 private:
  std::string mAttributeName;
  const MouthExpressionClassifierModel* mpModel = nullptr;
  std::unique_ptr<MouthExpressionClassifierModel> mOwnedModel;
  MouthExpressionClassifierParam mParam;
};

}  // namespace face
}  // namespace tavri
