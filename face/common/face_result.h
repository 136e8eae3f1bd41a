// FaceResult: everything known about one face in one frame (detection box,
// pose, landmarks, normalised landmarks, recognition and retrieval records,
// attributes, frame time, paths, person id and the verifier's free object),
// with its JSON form (written as version 104) and the import of the older
// flat form. Plain values: copying shares the images, moving moves the
// containers, const operations write nothing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "common/config/json_text_writer.h"
#include "common/utility/geometry.h"
#include "face/common/face_records.h"
#include "face/common/facial_landmarks.h"
#include "face/common/json_serializable.h"

namespace tavri {

template <typename T>
class ImageBaseCImg;

namespace face {

class LegacyFaceRecord;

using FaceImagePtr = std::shared_ptr<ImageBaseCImg<unsigned char>>;

struct FrameTime {
  int64_t second = 0;
  int frame = 0;
};

class DetectedRect : public IJsonSerializable {
 public:
  Json::Value ToJson() const override;
  // The text of ToJson(), written without building it.
  void WriteJson(JsonTextWriter* writer) const;
  int FromJson(const Json::Value& json) override;

  bool mEnabled = false;
  Rect mDetRect;
  double mDetScore = 0.0;
  int mDetType = 0;
  int mDetStatus = 0;  // 0 a face, 5 none (not serialised)
  int mDetInplaneRot = 0;  // degrees
  int mDetRotationIdx = 0;
  Rect mExtraRect1;
  Rect mExtraRect2;
  FaceImagePtr mExtraImage1;
  FaceImagePtr mExtraImage2;
};

class FacialPose : public IJsonSerializable {
 public:
  Json::Value ToJson() const override;
  // The text of ToJson(), written without building it.
  void WriteJson(JsonTextWriter* writer) const;
  int FromJson(const Json::Value& json) override;

  bool mEnabled = false;
  double mAngleX = 0.0;  // degrees
  double mAngleY = 0.0;
  double mAngleZ = 0.0;
  double mPoseScore = 0.0;
  std::vector<Point2Df> mPosePoints;
  FacialLandmarks mPoseLandmarks;
};

class FacialAlignment : public IJsonSerializable {
 public:
  Json::Value ToJson() const override;
  // The text of ToJson(), written without building it.
  void WriteJson(JsonTextWriter* writer) const;
  int FromJson(const Json::Value& json) override;

  bool mEnabled = false;
  FacialLandmarks mLandmarks;
  double mAlignConfidence = 0.0;
  FaceImagePtr mFaceImage;  // the crop the landmarks belong to (legacy import)
};

enum class NormalizationType : int {
  k3d = 0,
  k3dWm = 1,
  kSimTrans = 2,
};

// "3d", "3d_wm", "sim_trans".
const char* GetNormalizationTypeName(NormalizationType type);

class NormalizedFace : public IJsonSerializable {
 public:
  Json::Value ToJson() const override;
  // The text of ToJson(), written without building it.
  void WriteJson(JsonTextWriter* writer) const;
  int FromJson(const Json::Value& json) override;

  bool mEnabled = false;
  int mDefaultType = -1;
  std::map<NormalizationType, std::pair<FacialLandmarks, FaceImagePtr>> mNormalizedFaces;
};

class FacialAttr : public IJsonSerializable {
 public:
  Json::Value ToJson() const override;
  // The text of ToJson(), written without building it.
  void WriteJson(JsonTextWriter* writer) const;
  int FromJson(const Json::Value& json) override;

  int mVersion = 1;
  bool mEnabled = false;
  int mAge = 0;  // years, from the legacy import; -1 unknown (not serialised)
  int mAttrAge = 0;  // an AgeGroup
  double mAttrAgeScore = 0.0;
  int mAttrGender = 0;  // a Gender
  double mAttrGenderScore = 0.0;
  int mAttrGlass = GlassType::UNKNOWN;
  int mColorScheme = 0;  // a ColorScheme
  int mAttrUyghur = UyghurType::UNKNOWN;
  int mReservedInt = 0;
  std::array<uint8_t, 8> mReservedWord{};
  int mAttrSunglass = 0;
  int mAttrFronthair = 0;
  std::vector<std::string> mAttrList;
};

class FaceResult : public IJsonSerializable {
 public:
  static constexpr int kCurrentVersion = 104;

  FaceResult() = default;
  FaceResult(const FaceResult&) = default;
  FaceResult(FaceResult&&) = default;
  FaceResult& operator=(const FaceResult&) = default;
  FaceResult& operator=(FaceResult&&) = default;
  ~FaceResult() override = default;

  Json::Value ToJson() const override;
  // The text of ToJson() written without building the tree: in the compact
  // layout that of JsonConfigHelper::ToCompactString, in the styled layout
  // that of Json::Value::toStyledString.
  std::string ToText(JsonTextLayout layout) const;
  // Version below 100: the older flat form, converted without images.
  int FromJson(const Json::Value& json) override;
  // Converts an older record into this one; with loadImages the face crop
  // and the normalised image are loaded from the record's paths.
  int FromLegacyRecord(const LegacyFaceRecord& record, bool loadImages);

  int mVersion = kCurrentVersion;
  bool mReservedFlag = false;
  DetectedRect mFaceDet;
  FacialPose mFacePose;
  FacialAlignment mFaceAlign;
  NormalizedFace mFaceNorm;
  NormalizedFace mSecondFaceNorm;
  RecognitionFeature mFaceFeature;
  RetrievalResults mFaceRetrieval;
  bool mRetrievalFlag = false;
  std::map<int, RetrievalResults> mRetrievalByKey;
  int mFaceImageType = 0;  // a FaceImageType
  FacialAttr mFaceAttr;
  FrameTime mFrameTime;
  double mReservedValue = 0.0;
  std::string mPersonId;
  std::string mImgNorPath;
  std::string mImgSrcPath;
  Json::Value mAdditionalInfoSet;
};

}  // namespace face
}  // namespace tavri
