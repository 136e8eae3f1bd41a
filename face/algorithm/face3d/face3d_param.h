// Configuration of the head-pose estimator and of its 3-D model files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/config/parameter.h"

namespace tavri {
namespace face {

struct Face3DNormalizerParam {
  std::string mFace3d;  // base path: + "_picked_points.pp", + ".obj"
  std::string mOrder;
  double mRotX = 0.0, mRotY = 0.0, mRotZ = 0.0;  // degrees
  std::string mBackgroundTriangles;
  std::vector<std::string> mPnpLandmarks;
  std::string mMappingFile;
  std::string mAverageFace;
  double mMappingRatioScore = 0.0;
  int32_t mAverageFaceH = 0, mAverageFaceW = 0;
  int32_t mMappingBinsize = 0;
  uint32_t mNormalizedFaceW = 0, mNormalizedFaceH = 0;
  uint32_t mOutputFaceW = 0, mOutputFaceH = 0;
  uint32_t mCropFaceX = 0, mCropFaceY = 0, mCropFaceW = 0, mCropFaceH = 0;
  bool mIsFastMode = false;
  bool mIsPoseEstimationMode = false;

  // Loads the JSON file commonPath + configPath (its read or parse code) and
  // reads every key; -10302 for a missing required key, -10309 for a value of
  // the wrong type. The five file values are then prefixed with commonPath.
  int LoadFromFile(const std::string& configPath, const std::string& commonPath);
};

// Reads "common_path" and "config_path" (required strings) of a face-3D member
// configuration text, complemented text accepted.
int ReadFace3DConfigPaths(const std::string& text, std::string* commonPath, std::string* configPath);

class Face3DNormalizerParamAdapter : public LeafParameter {
 public:
  int Load(const std::string& config) override;

  Face3DNormalizerParam mParam;
};

}  // namespace face
}  // namespace tavri
