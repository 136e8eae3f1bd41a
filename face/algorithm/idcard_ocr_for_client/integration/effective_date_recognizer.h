// Reads the validity dates of a card back: each character crop classified
// by a one-versus-all SVM set over HOG features, the digit sequence scored
// for plausibility and, optionally, repaired by the rules linking the start
// and end dates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/image/hog_feature_extractor.h"
#include "common/image/image_base_cimg.h"
#include "common/machine_learning/svm/svm_predictor_android.h"
#include "face/module/facial_action/idcard_captor/idcard_captor.h"

namespace tavri {

using face::module::EffectiveDateResult;

struct EffectiveDateRecognizerParam {
  int32_t hogBinSize = 0;
  uint32_t rectWidth = 0;
  uint32_t rectHeight = 0;
  bool contextBasedDateRefine = false;
};

class EffectiveDateRecognizer {
 public:
  // Digit scores of one position, indexed by digit value.
  using DigitScores = std::vector<double>;

  // The "rec" object with "common_path". 0; -10302 / -10309; -10031 for
  // "hog_bin_size" < 1 or a character image under three cells a side; the
  // set's load code; -14 for a set without machines or whose length is not
  // (rect_width / b - 2) x (rect_height / b - 2) x 31.
  int Init(const Json::Value& config);

  // 0 (dates written, or emptied for an implausible reading); -6251 without
  // crops; -6252 for a crop count that fits no layout; -10009 for a text of
  // the wrong length; -10007 before Init; a failing step's code.
  int RecognizeEffectiveDate(const ImageBaseCImg<unsigned char>& card, EffectiveDateResult* result);
  // Classifies every crop, appending to text and scores and adding to
  // *plausibility; refines a 16-digit reading when configured.
  int ClassifyCharacters(const std::vector<ImageBaseCImg<unsigned char>>& crops, std::string* text,
                         std::vector<double>* scores, double* plausibility);
  // The feature of one character crop.
  int ComputeFeature(const ImageBaseCImg<unsigned char>& crop, std::vector<double>* feature);

  // The date rules over a 16-digit text and its per-position digit scores.
  static void RefineDates(std::string* text, std::vector<double>* scores,
                          const std::vector<DigitScores>& digitScores);

  const EffectiveDateRecognizerParam& GetParam() const { return mParam; }

 private:
  EffectiveDateRecognizerParam mParam;
  std::shared_ptr<SVM1vALLPredictor> mPredictor;

  // Working storage reused across characters.
  ImageBaseCImg<unsigned char> mResized;
  HogFeatureExtractor<double> mHog;
  std::vector<double> mFeature;
  std::vector<std::pair<int, double>> mClassScores;
};

}  // namespace tavri
