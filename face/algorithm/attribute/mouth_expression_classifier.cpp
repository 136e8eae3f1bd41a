/*
 * Decides whether a mouth shows the configured state, open or closed, in two stages. A gate first
 * compares the gap between the lips, measured in eye distances, with a limit and turns away faces
 * that contradict the state. The others have a mouth patch cut from the frame, described by an LBP
 * histogram and scored by a linear SVM. The loaders fill local objects and copy them to the
 * members at the end, so a failed load leaves the old state in place. Init must succeed before
 * Classify can score.
 */
#include "face/algorithm/attribute/mouth_expression_classifier.h"

#include <cmath>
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
namespace {

// The confidence of a face refused by the lip-gap gate.
constexpr double kGatedConfidence = -3.0;

}  // namespace

int MouthExpressionClassifierParam::Load(const std::string& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    int code = helper.LoadFromString(config, true);
    if (code != 0) return code;
    MouthExpressionClassifierParam loaded;
    if ((code = helper.GetDouble("threshold", &loaded.mThreshold)) != 0) return code;
    if ((code = helper.GetString("open_or_close", &loaded.mOpenOrClose)) != 0) return code;
    if ((code = helper.GetString("attribute_name", &loaded.mAttributeName)) != 0) return code;
    if ((code = helper.GetDouble("udd_threshold", &loaded.mUddThreshold)) != 0) return code;
    // The comparison respects case, so "Open" is refused. It runs after all keys were read, so a
    // missing key is reported before an illegal value.
    if (loaded.mOpenOrClose != "open" && loaded.mOpenOrClose != "close") {
      TAVRI_LOG(kLogError) << "open_or_close must be \"open\" or \"close\"" << ", here it is "
                           << loaded.mOpenOrClose;
      return status::kInvalidValue;
    }
    *this = loaded;
    return status::kOk;
  });
}

int MouthExpressionClassifierModel::Load(const std::string& config) {
  JsonConfigHelper helper;
  LbpFeatureExtractor extractor;
  SVMPredictor svm;
  int code = LoadLbpSvmModel(config, &helper, &extractor, &svm);
  if (code != 0) return code;
  // These values hold when the optional keys are absent. A key that is present but unreadable
  // fails the load and does not fall back to them.
  double forClose = 0.33333;
  double forOpen = 0.4;
  code = CatchJsonErrors([&] {
    int rc = 0;
    if (helper.HasKey("h_distance_for_close") && (rc = helper.GetDouble("h_distance_for_close", &forClose)) != 0)
      return rc;
    if (helper.HasKey("h_distance_for_open") && (rc = helper.GetDouble("h_distance_for_open", &forOpen)) != 0)
      return rc;
    return int(status::kOk);
  });
  if (code != 0) return code;
  mLbpExtractor = extractor;
  mSvm = svm;
  mHDistanceForClose = forClose;
  mHDistanceForOpen = forOpen;
  return status::kOk;
}

int MouthExpressionClassifier::Init(const MouthExpressionClassifierModel* model,
                                    const MouthExpressionClassifierParam& param) {
  if (model == nullptr) return status::kObjectMissing;
  // The model is borrowed here and must outlive its use by Classify. A null model returns above,
  // before anything changes.
  mpModel = model;
  mParam = param;
  mAttributeName = param.mAttributeName;
  return status::kOk;
}

int MouthExpressionClassifier::Init(const Json::Value& config) {
  std::unique_ptr<MouthExpressionClassifierModel> model;
  MouthExpressionClassifierParam param;
  const int code = LoadModelAndParam(config, &model, &param);
  if (code != 0) return code;
  // Ownership moves first because the local pointer is empty afterwards; the address passed on
  // must come from the member.
  mOwnedModel = std::move(model);
  return Init(mOwnedModel.get(), param);
}

int MouthExpressionClassifier::Classify(const ImageBaseCImg<unsigned char>& frame, const FaceResult& face,
                                        AttributeClassificationResult* result) const {
  if (result == nullptr) return status::kInvalidInput;
  // Resetting before the first check means that the early returns below do not leave the previous
  // face's verdict in the result.
  ResetAttributeResult(mAttributeName, result);
  if (mpModel == nullptr) return status::kNotInitialized;
  const bool close = mParam.mOpenOrClose == "close";
  // Init takes a parameter set without checking it, so one that was filled by hand can still carry
  // another word.
  if (!close && mParam.mOpenOrClose != "open") return status::kInvalidValue;
  const FacialLandmarks& landmarks = face.mFaceAlign.mLandmarks;
  Point2Df bottomLip, topLip;
  double eyeDistance = 0.0;
  int code = landmarks.GetPoint("mouth_bottom_lip_up", &bottomLip);
  if (code == 0) code = landmarks.GetPoint("mouth_top_lip_down", &topLip);
  if (code == 0) code = landmarks.GetEyeDistance(&eyeDistance, false);
  if (code != 0) return code;
  if (!std::isfinite(eyeDistance) || !(eyeDistance > 0.0)) return status::kInvalidInput;
  // Dividing by the eye distance makes the gap independent of the face's size in the frame: 4 px
  // at a distance of 40 is 0.1, as is 8 px at 80.
  const double gap = bottomLip.GetDistance(topLip) / eyeDistance;
  if (!std::isfinite(gap)) return status::kInvalidInput;  // no gate would refuse a NaN gap
  // With a limit of 0.1, "close" turns away a gap of 0.15 and "open" one of 0.05; a gap of exactly
  // 0.1 passes in both modes. The gate is a valid outcome, so it returns kOk, and isPositive keeps
  // its value from the reset.
  if (close ? gap > mParam.mUddThreshold : gap < mParam.mUddThreshold) {
    result->confidence = kGatedConfidence;
    return status::kOk;
  }
  ImageBaseCImg<unsigned char> patch;
  // The factor sets how far the patch reaches above the mouth corners: for a mouth 30 px wide, 0.4
  // puts the top 12 px above their midpoint and 0.33333 puts it 10 px above.
  const double heightFactor = close ? mpModel->mHDistanceForClose : mpModel->mHDistanceForOpen;
  if ((code = GetMouthPatch(frame, landmarks, heightFactor, &patch)) != 0) return code;
  std::vector<double> feature;
  if ((code = mpModel->mLbpExtractor.Extract(patch, &feature)) != 0) return code;
  const double score = mpModel->mSvm.Predict(feature).second;
  result->confidence = score;
  result->isPositive = score >= mParam.mThreshold;
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
