#include "face/algorithm/face3d/face3d_param.h"

#include "common/config/json_config_helper.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {

int Face3DNormalizerParam::LoadFromFile(const std::string& configPath,
                                        const std::string& commonPath) {
  JsonConfigHelper config;
  int code = config.LoadFromFile(commonPath + configPath);
  if (code != 0) return code;
  // A fresh struct, so an optional key absent from the file yields false even when this object
  // held true from an earlier load.
  Face3DNormalizerParam p;
  code = CatchJsonErrors([&] {
    // The first nonzero code ends the chain, so with several bad keys the caller gets the code of
    // the earliest in this order.
    int rc = config.GetString("Face3d", &p.mFace3d);
    if (rc == 0) rc = config.GetString("order", &p.mOrder);
    if (rc == 0) rc = config.GetDouble("rot_x", &p.mRotX);
    if (rc == 0) rc = config.GetDouble("rot_y", &p.mRotY);
    if (rc == 0) rc = config.GetDouble("rot_z", &p.mRotZ);
    if (rc == 0) rc = config.GetString("background_triangles", &p.mBackgroundTriangles);
    if (rc == 0) rc = config.GetStringArray("pnp_landmarks", &p.mPnpLandmarks);
    if (rc == 0) rc = config.GetString("average_face", &p.mAverageFace);
    if (rc == 0) rc = config.GetInt("average_face_w", &p.mAverageFaceW);
    if (rc == 0) rc = config.GetInt("average_face_h", &p.mAverageFaceH);
    if (rc == 0) rc = config.GetString("mapping_file", &p.mMappingFile);
    if (rc == 0) rc = config.GetDouble("mapping_ratio_score", &p.mMappingRatioScore);
    if (rc == 0) rc = config.GetInt("mapping_binsize", &p.mMappingBinsize);
    if (rc == 0) rc = config.GetUInt("normalized_face_w", &p.mNormalizedFaceW);
    if (rc == 0) rc = config.GetUInt("normalized_face_h", &p.mNormalizedFaceH);
    if (rc == 0) rc = config.GetUInt("output_face_w", &p.mOutputFaceW);
    if (rc == 0) rc = config.GetUInt("output_face_h", &p.mOutputFaceH);
    if (rc == 0) rc = config.GetUInt("crop_face_x", &p.mCropFaceX);
    if (rc == 0) rc = config.GetUInt("crop_face_y", &p.mCropFaceY);
    if (rc == 0) rc = config.GetUInt("crop_face_w", &p.mCropFaceW);
    if (rc == 0) rc = config.GetUInt("crop_face_h", &p.mCropFaceH);
    if (rc != 0) return rc;
    // The getter's return code is dropped here; a wrong type reaches the caller through
    // CatchJsonErrors.
    if (config.HasKey("is_fast_mode")) config.GetBool("is_fast_mode", &p.mIsFastMode);
    if (config.HasKey("is_pose_estimation_mode")) {
      config.GetBool("is_pose_estimation_mode", &p.mIsPoseEstimationMode);
    }
    return status::kOk;
  });
  if (code != 0) return code;
  // No separator is added: "/data/" and "face" give "/data/face", while "/data/pre_" gives
  // "/data/pre_face".
  for (std::string* file :
       {&p.mFace3d, &p.mOrder, &p.mBackgroundTriangles, &p.mAverageFace, &p.mMappingFile}) {
    *file = commonPath + *file;
  }
  *this = std::move(p);
  return status::kOk;
}

int ReadFace3DConfigPaths(const std::string& text, std::string* commonPath, std::string* configPath) {
  JsonConfigHelper helper;
  const int code = helper.LoadFromString(text, true);
  if (code != 0) return code;
  return CatchJsonErrors([&] {
    const int rc = helper.GetString("common_path", commonPath);
    return rc != 0 ? rc : helper.GetString("config_path", configPath);
  });
}

int Face3DNormalizerParamAdapter::Load(const std::string& config) {
  std::string commonPath, configPath;
  const int code = ReadFace3DConfigPaths(config, &commonPath, &configPath);
  if (code != 0) return code;
  return mParam.LoadFromFile(configPath, commonPath);
}

}  // namespace face
}  // namespace tavri
