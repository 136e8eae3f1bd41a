/*
 * Decides whether an eye shows a given expression: eye patches go through an LBP extractor into an
 * SVM, and the score is held against a threshold. Parameter set and model are each loaded from
 * JSON text into temporaries and copied to the object only on success. Init, which must succeed
 * before Classify can score, joins the two, either pointing to a caller's model or keeping its
 * own. Classify changes nothing in the classifier; the first failing step ends it with that step's
 * code.
 */
#include "face/algorithm/attribute/eye_expression_classifier.h"

#include <vector>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"
#include "face/algorithm/attribute/expression_classifier_model.h"
#include "face/algorithm/attribute/expression_patch.h"
#include "face/common/face_result.h"

namespace tavri {
namespace face {

int EyeExpressionClassifierParam::Load(const std::string& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    int code = helper.LoadFromString(config, true);
    if (code != 0) return code;
    // Starting from defaults makes an absent convert_result false even if this object held true
    // from an earlier load.
    EyeExpressionClassifierParam loaded;
    if ((code = helper.GetDouble("threshold", &loaded.mThreshold)) != 0) return code;
    if ((code = helper.GetString("left_or_right_eye", &loaded.mLeftOrRightEye)) != 0) return code;
    if ((code = helper.GetString("attribute_name", &loaded.mAttributeName)) != 0) return code;
    if (helper.HasKey("convert_result") &&
        (code = helper.GetBool("convert_result", &loaded.mConvertResult)) != 0) {
      return code;
    }
    const std::string& eye = loaded.mLeftOrRightEye;
    // Case matters: "Left" is refused like "middle".
    if (eye != "left" && eye != "right" && eye != "both") {
      TAVRI_LOG(kLogError) << "left_or_right_eye in config is illegal, which is " << eye;
      return status::kInvalidValue;
    }
    *this = loaded;
    return status::kOk;
  });
}

int EyeExpressionClassifierModel::Load(const std::string& config) {
  JsonConfigHelper helper;
  LbpFeatureExtractor extractor;
  SVMPredictor svm;
  const int code = LoadLbpSvmModel(config, &helper, &extractor, &svm);
  if (code != 0) return code;
  mLbpExtractor = extractor;
  mSvm = svm;
  return status::kOk;
}

int EyeExpressionClassifier::Init(const EyeExpressionClassifierModel* model,
                                  const EyeExpressionClassifierParam& param) {
  if (model == nullptr) return status::kObjectMissing;
  mpModel = model;
  mParam = param;
  mAttributeName = param.mAttributeName;
  return status::kOk;
}

int EyeExpressionClassifier::Init(const Json::Value& config) {
  std::unique_ptr<EyeExpressionClassifierModel> model;
  EyeExpressionClassifierParam param;
  const int code = LoadModelAndParam(config, &model, &param);
  if (code != 0) return code;
  // Moving the unique_ptr does not move the model, so the pointer handed to the other Init stays
  // valid while mOwnedModel holds it.
  mOwnedModel = std::move(model);
  return Init(mOwnedModel.get(), param);
}

int EyeExpressionClassifier::Classify(const ImageBaseCImg<unsigned char>& frame, const FaceResult& face,
                                      AttributeClassificationResult* result) const {
  if (result == nullptr) return status::kInvalidInput;
  // Reset before the checks that follow, so their error returns leave a named, negative result.
  ResetAttributeResult(mAttributeName, result);
  if (mpModel == nullptr) return status::kNotInitialized;
  const FacialLandmarks& landmarks = face.mFaceAlign.mLandmarks;
  double eyeDistance = 0.0;
  int code = landmarks.GetEyeDistance(&eyeDistance, false);
  if (code != 0) return code;
  std::vector<EyeSide> eyes;
  const std::string& which = mParam.mLeftOrRightEye;
  if (which == "left" || which == "both") eyes.push_back(EyeSide::kLeft);
  if (which == "right" || which == "both") eyes.push_back(EyeSide::kRight);
  // Reached when the parameters were set without Load and hold some other word.
  if (eyes.empty()) return status::kInvalidValue;
  double sum = 0.0;
  ImageBaseCImg<unsigned char> patch;
  std::vector<double> feature;
  for (EyeSide eye : eyes) {
    if ((code = GetEyePatch(frame, landmarks, eye, eyeDistance, &patch)) != 0) return code;
    if ((code = mpModel->mLbpExtractor.Extract(patch, &feature)) != 0) return code;
    sum += mpModel->mSvm.Predict(feature).second;
  }
  const double score = eyes.size() == 1 ? sum : sum / 2;
  result->confidence = score;
  // Strict: 0.5 against a threshold of 0.5 is negative, and positive with mConvertResult. The
  // confidence itself is not inverted.
  result->isPositive = mParam.mConvertResult ? !(score > mParam.mThreshold) : score > mParam.mThreshold;
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
