/*
 * Judges whether the digits of a recognised number are sharp, using one linear SVM per character
 * over LBP features. InitFromJson turns the configuration into text, loads model and thresholds
 * from that same text and hands both to Init, which takes ownership of the model. Classify then
 * picks the machine for each character, scores its enlarged crop and compares the lowest and the
 * mean score with the thresholds. An empty mModel marks the classifier as not initialised, and
 * every failed initialisation leaves it so.
 */
#include "face/algorithm/idcard_ocr_for_client/sharpness/face_idcard_fuzzy_classifier.h"

#include <algorithm>
#include <vector>

#include "common/config/json_config_helper.h"
#include "common/utility/status.h"

namespace tavri {

int FaceIdcardFuzzyClassifierParam::Load(const std::string& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper json;
    int code = json.LoadFromString(config, true);
    if (code != 0) return code;
    // Values are collected here and copied to the object only once all three keys have been read,
    // which keeps a failed load from changing it.
    FaceIdcardFuzzyClassifierParam loaded;
    if ((code = json.GetDouble("avg_threshold", &loaded.mAvgThreshold)) != 0) return code;
    if ((code = json.GetDouble("min_threshold", &loaded.mMinThreshold)) != 0) return code;
    if ((code = json.GetString("attribute_name", &loaded.mAttributeName)) != 0) return code;
    *this = loaded;
    // The cast gives every return of the lambda the type int, which its deduced return type
    // requires.
    return int(status::kOk);
  });
}

int FaceIdcardFuzzyClassifierModel::Load(const std::string& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper json;
    int code = json.LoadFromString(config, false);
    if (code != 0) return code;
    std::string commonPath, modelDir;
    if ((code = json.GetString("common_path", &commonPath)) != 0) return code;
    // Tested separately so that a missing section and one that is not an object report different
    // codes.
    if (!json.HasKey("lbp_extractor")) return int(status::kJsonKeyMissing);
    const Json::Value& lbp = json.GetRoot()["lbp_extractor"];
    if (!lbp.isObject()) return int(status::kJsonTypeError);
    JsonConfigHelper lbpConfig;
    lbpConfig = lbp;
    // The extractor has to be set up before the loop, since its feature length is what each
    // machine is measured against.
    if ((code = mExtractor.Init(lbpConfig)) != 0) return code;
    std::vector<std::string> names;
    if ((code = json.GetStringArray("model_list", &names)) != 0) return code;
    if ((code = json.GetString("model_dir", &modelDir)) != 0) return code;
    const size_t featureLength = mExtractor.GetFeatureLength();
    for (const std::string& name : names) {
      SVMPredictor machine;
      // The parts are joined without separators, so both directories must end in a slash: "/d/" +
      // "m/" + "1" + ".compress".
      if ((code = machine.Load(commonPath + modelDir + name + ".compress")) != 0) return code;
      // A shorter machine would score only part of the feature.
      if (size_t(machine.GetDimension()) != featureLength) return int(status::kSvmModelUnreadable);
      // Keyed by unsigned char, as in the lookup, so bytes above 127 match too. An empty name is
      // stored under the zero character.
      mMachines[static_cast<unsigned char>(name.empty() ? '\0' : name[0])] = machine;
    }
    return int(status::kOk);
  });
}

const SVMPredictor* FaceIdcardFuzzyClassifierModel::GetMachine(unsigned char c) const {
  const auto found = mMachines.find(c);
  return found == mMachines.end() ? nullptr : &found->second;
}

int FaceIdcardFuzzyClassifier::Init(std::unique_ptr<FaceIdcardFuzzyClassifierModel> model,
                                    const FaceIdcardFuzzyClassifierParam* param) {
  // The old model is released before the arguments are checked, so a failed call never leaves it
  // in use.
  mModel = std::move(model);
  if (mModel == nullptr || param == nullptr) {
    mModel.reset();
    return status::kObjectMissing;
  }
  mParam = *param;
  return status::kOk;
}

int FaceIdcardFuzzyClassifier::InitFromJson(const Json::Value& config) {
  mModel.reset();
  JsonConfigHelper json;
  json = config;
  std::string text;
  int code = json.ToCompactString(&text);
  if (code != 0) return code;
  // Held locally until everything has loaded; an early return frees a half-filled model.
  std::unique_ptr<FaceIdcardFuzzyClassifierModel> model(new FaceIdcardFuzzyClassifierModel);
  if ((code = model->Load(text)) != 0) return code;
  FaceIdcardFuzzyClassifierParam param;
  if ((code = param.Load(text)) != 0) return code;
  return Init(std::move(model), &param);
}

int FaceIdcardFuzzyClassifier::Classify(const ImageBaseCImg<unsigned char>& image,
                                        const face::module::IdcardNumberResult& number,
                                        DigitSharpnessResult* out) const {
  if (out == nullptr) return status::kInvalidInput;
  *out = DigitSharpnessResult();
  if (mModel == nullptr) return status::kNotInitialized;
  // The loop indexes the text by box, so the text may be longer than the box list but not shorter.
  if (!number.recognized || number.text.size() < number.charBoxes.size()) return status::kInvalidInput;
  double sum = 0.0;
  ImageBaseCImg<unsigned char> crop;
  std::vector<double> feature;
  for (size_t i = 0; i < number.charBoxes.size(); ++i) {
    const SVMPredictor* machine = mModel->GetMachine(static_cast<unsigned char>(number.text[i]));
    if (machine == nullptr) continue;
    ++out->scoredCount;
    Rect box = number.charBoxes[i];
    // Works on a copy, so the caller's boxes keep their size.
    box.ScaleAroundCenter(1.5);
    int code = image.GetCrop(&crop, box);
    if (code != 0) return code;
    feature.clear();
    if ((code = mModel->mExtractor.ExtractGeneral(crop, &feature)) != 0) return code;
    const double score = machine->Predict(feature).second;
    out->minScore = std::min(out->minScore, score);
    sum += score;
  }
  // If no character had a machine this is 0 / 0, a NaN, and the comparison below is then false.
  // Both thresholds must be exceeded; a score equal to one is not enough.
  out->meanScore = sum / double(out->scoredCount);
  out->isSharp = out->meanScore > mParam.mAvgThreshold && out->minScore > mParam.mMinThreshold;
  return status::kOk;
}

}  // namespace tavri
