// Settings of a pen-versus-closed-eye classifier: two thresholds per side
// and two SVMs. Configuration records only; nothing classifies with them.
#pragma once

#include <cstdint>
#include <string>

#include "common/config/model.h"
#include "common/config/parameter.h"
#include "common/machine_learning/svm/svm_predictor_android.h"

namespace tavri {
namespace face {

class PenVsEyeCloseClassifierParam : public LeafParameter {
 public:
  // "threshold_a", "threshold_no_valid_a", "threshold_b",
  // "threshold_no_valid_b", all required (-10302; wrong type -10309); on
  // success the attribute name becomes "pen_vs_eye_close". Unchanged on failure.
  int Load(const std::string& config) override;

  double mThresholdA = 0.0;
  double mThresholdB = 0.0;
  double mThresholdNoValidA = 0.0;
  double mThresholdNoValidB = 0.0;
  std::string mAttributeName;
};

class PenVsEyeCloseClassifierModel : public LeafModel {
 public:
  // "bin_size", "rect_height", "rect_width", "rot_angle_threshold",
  // "model_path_a", "model_path_b" required, "common_path" optional; SVM a
  // from common path + "model_path_a", then SVM b (-14 when unreadable).
  // Unchanged on failure.
  int Load(const std::string& config) override;

  double mRotAngleThreshold = 0.0;
  int32_t mBinSize = 0;
  int32_t mRectHeight = 0;
  int32_t mRectWidth = 0;
  SVMPredictor mSvmA;
  SVMPredictor mSvmB;
};

}  // namespace face
}  // namespace tavri
