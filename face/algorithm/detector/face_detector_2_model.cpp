/*
 * Loads the detector's Haar cascade from its JSON description and turns down unsupported settings
 * before the cascade file is read. The checks run in a fixed order: required sections, in-plane
 * rotation, encryption, then file type and window scale. The first one that fails decides the
 * returned code.
 */
#include "face/algorithm/detector/face_detector_2_model.h"

#include "common/config/json_config_helper.h"
#include "common/utility/file_utility.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {

int FaceDetector2Model::Load(const Json::Value& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    helper.SetRoot(config);
    std::string commonPath;
    bool encrypted = false;
    if (helper.HasKey("common_path")) helper.GetString("common_path", &commonPath);
    if (helper.HasKey("enable_encrypt")) helper.GetBool("enable_encrypt", &encrypted);
    if (!helper.HasKey("inplane_rotation") || !helper.HasKey("detector"))
      return status::kJsonKeyMissing;
    int code = LoadRotationModels(config["inplane_rotation"]);
    if (code != 0) return code;
    if (encrypted) {
      TAVRI_LOG(kLogError) << "encrypted cascade files are not supported";
      return status::kNotSupported;
    }
    return LoadCascade(config["detector"], commonPath);
  });
}

int FaceDetector2Model::LoadRotationModels(const Json::Value& config) {
  JsonConfigHelper helper;
  helper.SetRoot(config);
  // Without an "is_enabled" key rotation counts as enabled, and then the "models" list is read.
  // Enabled rotation passes only with an empty list.
  bool enabled = true;
  if (helper.HasKey("is_enabled")) helper.GetBool("is_enabled", &enabled);
  if (!enabled) return status::kOk;
  std::vector<std::string> models;
  const int code = helper.GetStringArray("models", &models);
  if (code != 0) return code;
  if (!models.empty()) {
    TAVRI_LOG(kLogError) << "in-plane rotation cascades are not supported";
    return status::kNotSupported;
  }
  return status::kOk;
}

int FaceDetector2Model::LoadCascade(const Json::Value& config, const std::string& commonPath) {
  JsonConfigHelper helper;
  helper.SetRoot(config);
  std::string model;
  int type = 0;
  double winInfoScale = 0;
  int code = helper.GetString("model", &model);
  if (code != 0) return code;
  if (helper.HasKey("det_model_file_type")) helper.GetInt("det_model_file_type", &type);
  if (helper.HasKey("win_info_scale")) helper.GetDouble("win_info_scale", &winInfoScale);
  // The type stays 0 when the key is absent, so a description without it is refused here.
  if (type != 1 && type != 3 && type != 4) {
    TAVRI_LOG(kLogError) << "unsupported det_model_file_type " << type;
    return status::kNotSupported;
  }
  // The range is written as a negated test so that NaN, for which both comparisons are false, is
  // refused as well.
  if (!(winInfoScale >= 0 && winInfoScale < 0.5)) {
    TAVRI_LOG(kLogError) << "win_info_scale out of range: " << winInfoScale;
    return status::kInvalidValue;
  }
  std::string bytes;
  // The two strings are joined as they stand. Any separator must come from one of them, as in a
  // model named "/c.bin".
  code = ReadFileToString(commonPath + model, &bytes);
  if (code != 0) return code;
  code = type == 1 ? mCascade.LoadBinary(bytes) : mCascade.LoadQuantized(bytes, type == 4);
  if (code != 0) return code;
  mCascade.mWinInfoScale = winInfoScale;
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
