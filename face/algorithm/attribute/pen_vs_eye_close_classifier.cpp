/*
 * Reads both records from JSON text through JsonConfigHelper, one key at a time, and returns the
 * first non-zero status it meets. Each Load fills a local object and assigns it to *this only
 * after the last step has succeeded, so a failure half-way leaves the previous settings whole.
 */
#include "face/algorithm/attribute/pen_vs_eye_close_classifier.h"

#include "common/config/json_config_helper.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {

int PenVsEyeCloseClassifierParam::Load(const std::string& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    int code = helper.LoadFromString(config, true);
    if (code != 0) return code;
    PenVsEyeCloseClassifierParam loaded;
    if ((code = helper.GetDouble("threshold_a", &loaded.mThresholdA)) != 0) return code;
    if ((code = helper.GetDouble("threshold_no_valid_a", &loaded.mThresholdNoValidA)) != 0) return code;
    if ((code = helper.GetDouble("threshold_b", &loaded.mThresholdB)) != 0) return code;
    if ((code = helper.GetDouble("threshold_no_valid_b", &loaded.mThresholdNoValidB)) != 0) return code;
    // Set by the code, not read from the text, and only once all four thresholds have been read.
    loaded.mAttributeName = "pen_vs_eye_close";
    *this = loaded;
    return int(status::kOk);
  });
}

int PenVsEyeCloseClassifierModel::Load(const std::string& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    int code = helper.LoadFromString(config, true);
    if (code != 0) return code;
    PenVsEyeCloseClassifierModel loaded;
    if ((code = helper.GetInt("bin_size", &loaded.mBinSize)) != 0) return code;
    if ((code = helper.GetInt("rect_height", &loaded.mRectHeight)) != 0) return code;
    if ((code = helper.GetInt("rect_width", &loaded.mRectWidth)) != 0) return code;
    if ((code = helper.GetDouble("rot_angle_threshold", &loaded.mRotAngleThreshold)) != 0) return code;
    std::string commonPath, pathA, pathB;
    // An absent key leaves the prefix empty and is no error; a present key of the wrong type still
    // fails.
    if (helper.HasKey("common_path") && (code = helper.GetString("common_path", &commonPath)) != 0) return code;
    if ((code = helper.GetString("model_path_a", &pathA)) != 0) return code;
    if ((code = helper.GetString("model_path_b", &pathB)) != 0) return code;
    // Plain concatenation without a separator: "/m/" + "a.svm" gives "/m/a.svm", but "/m" would
    // give "/ma.svm".
    if ((code = loaded.mSvmA.Load(commonPath + pathA)) != 0) return code;
    if ((code = loaded.mSvmB.Load(commonPath + pathB)) != 0) return code;
    *this = loaded;
    return int(status::kOk);
  });
}

}  // namespace face
}  // namespace tavri
