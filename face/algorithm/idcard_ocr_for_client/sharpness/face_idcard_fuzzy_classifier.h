// Digit sharpness of a card front: every recognised character of the
// identity number is cut out (its box enlarged 1.5 times about the centre),
// described by LBP histograms and scored by the linear SVM of its character;
// the digits are sharp when the lowest and the mean score clear their
// thresholds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <json/value.h>

#include "common/config/model.h"
#include "common/config/parameter.h"
#include "common/image/image_base_cimg.h"
#include "common/image/lbp_feature_extractor.h"
#include "common/machine_learning/svm/svm_predictor_android.h"
#include "face/module/facial_action/idcard_captor/idcard_captor.h"

namespace tavri {

class FaceIdcardFuzzyClassifierParam : public LeafParameter {
 public:
  // "avg_threshold", "min_threshold", "attribute_name", all required. -10300
  // for a text that does not parse (plain or complemented), -10302 for a
  // missing key, -10309 for a wrong type; unchanged on failure.
  int Load(const std::string& config) override;

  double mMinThreshold = 0.0;
  double mAvgThreshold = 0.0;
  std::string mAttributeName;
};

class FaceIdcardFuzzyClassifierModel : public LeafModel {
 public:
  // "common_path", "lbp_extractor", "model_list", "model_dir". Machine
  // common_path + model_dir + name + ".compress" is stored under the name's
  // first character (a later name replaces an earlier one). The first
  // machine that cannot be read, or whose length is not the LBP feature's,
  // ends the load with -14; the machines before it stay.
  int Load(const std::string& config) override;

  // Null when the character has no machine.
  const SVMPredictor* GetMachine(unsigned char c) const;

  LbpFeatureExtractor mExtractor;
  std::map<unsigned char, SVMPredictor> mMachines;
};

struct DigitSharpnessResult {
  bool isSharp = false;
  int32_t scoredCount = 0;
  double meanScore = 0.0;
  double minScore = 1000.0;
};

class FaceIdcardFuzzyClassifier {
 public:
  virtual ~FaceIdcardFuzzyClassifier() = default;

  // Takes the model; -10008 (model dropped) when it or the parameter set is null.
  int Init(std::unique_ptr<FaceIdcardFuzzyClassifierModel> model, const FaceIdcardFuzzyClassifierParam* param);
  // Model and parameter set from the one object; the first failing code.
  int InitFromJson(const Json::Value& config);

  // -10007 before a successful Init; -10000 when the number is not
  // recognised or its text is shorter than its boxes; a crop's or the
  // extractor's code.
  int Classify(const ImageBaseCImg<unsigned char>& image, const face::module::IdcardNumberResult& number,
               DigitSharpnessResult* out) const;

  const FaceIdcardFuzzyClassifierParam& GetParam() const { return mParam; }

 private:
  std::unique_ptr<FaceIdcardFuzzyClassifierModel> mModel;
  FaceIdcardFuzzyClassifierParam mParam;
};

}  // namespace tavri
