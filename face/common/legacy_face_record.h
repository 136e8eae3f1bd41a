// The flat face-record form written before version 100, and its reader. The
// record's own decimal version (0.1, 0.2, 0.3, 0.5) gates groups of keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/utility/geometry.h"
#include "face/common/face_result.h"
#include "face/common/facial_landmarks.h"

namespace tavri {
namespace face {

class LegacyFaceRecord {
 public:
  // Absent members read as 0, empty texts or empty lists. 0, a negative
  // landmark status, -10302 for an incomplete "face_rect_det", or -10309.
  int FromJson(const Json::Value& json);

  double mVersion = 0.0;
  std::string mPersonId;
  std::string mImgSrcPath;
  std::string mImgNorPath;
  Rect mFaceRectDet;
  double mDetScore = 0.0;
  FacialLandmarks mLandmark;
  FacialLandmarks mNormLandmark;
  double mAlignConfidence = 0.0;
  std::string mAgeText;
  std::string mGenderText;
  std::string mGlassText;
  std::string mFrontHairText;
  double mRotX = 0.0;
  double mRotY = 0.0;
  double mRotZ = 0.0;
  std::vector<std::string> mRecIds;
  std::vector<std::string> mRecImgPaths;
  std::vector<double> mRecScores;
  int64_t mFrameId = 0;
  int64_t mTrackId = 0;
  FrameTime mFrameTime;
};

}  // namespace face
}  // namespace tavri
