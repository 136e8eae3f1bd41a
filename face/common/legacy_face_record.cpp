/*
 * Reads an old-style face record from JSON and converts it into a FaceResult. Reading follows the
 * version number in the record: the detection box and score are read from 0.1 on, the second
 * landmark set from 0.2, the image paths from 0.3, glass and front hair from 0.5. The conversion
 * then fills the parts of the result from the record and loads images only on request. Both steps
 * stop at the first error and leave what they have filled so far, so the target is complete only
 * after status 0.
 */
#include "face/common/legacy_face_record.h"

#include <charconv>
#include <limits>
#include <memory>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"
#include "common/utility/time_utility.h"
#include "face/common/json_member_checks.h"

namespace tavri {
namespace face {
namespace {

// The version thresholds tolerate decimal versions stored inexactly (0.3).
bool AtLeast(double version, double threshold) { return version + 1e-6 >= threshold; }

// A list member: absent or null reads as empty, anything but an array is a
// type error.
template <typename T, typename Convert>
int ReadList(const Json::Value& json, const char* key, std::vector<T>* out, Convert convert) {
  // Checked before the clear, so a member of the wrong kind leaves the old list in place. An
  // absent member iterates as an empty value and yields an empty list.
  if (IsWrongList(json, key)) return status::kJsonTypeError;
  out->clear();
  for (const Json::Value& element : json[key]) out->push_back(convert(element));
  return status::kOk;
}

// A text member; a member that is not a string is taken as an integer.
std::string TextOrNumber(const Json::Value& member) {
  // An absent or null member reads as the integer 0 and so becomes the text "0", not an empty
  // string.
  return member.isString() ? member.asString() : std::to_string(member.asInt());
}

// The whole of text as a decimal integer with an optional sign.
template <typename T>
bool ParseDecimal(const std::string& text, T* out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // std::from_chars takes a minus sign but no plus, so the plus is skipped by hand. Without the
  // second test, "+-5" would then be read as -5.
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin != end && *begin == '-') return false;
  }
  T value = 0;
  const auto result = std::from_chars(begin, end, value);
  // The end pointer must reach the end of the text, which refuses "12a"; empty text and values too
  // large for T fail through ec. On failure out keeps its value.
  if (result.ec != std::errc() || result.ptr != end) return false;
  *out = value;
  return true;
}

int GlassTypeOf(const LegacyFaceRecord& record) {
  if (!AtLeast(record.mVersion, 0.5)) return GlassType::UNKNOWN;  // not recorded
  // From version 0.5 on, any text other than "glass" means no glass, including the "0" that
  // TextOrNumber gives for an absent member.
  return record.mGlassText == "glass" ? GlassType::HAS_GLASS : GlassType::NO_GLASS;
}

}  // namespace

int LegacyFaceRecord::FromJson(const Json::Value& json) {
  return CatchJsonErrors([&] {
    if (!json.isObject()) return status::kJsonKeyMissing;
    // An absent version reads as 0, so such a record counts as older than 0.1 and its versioned
    // members are skipped.
    mVersion = json["version"].asDouble();
    mPersonId = json["person_id"].asString();
    if (AtLeast(mVersion, 0.1)) {
      const int rc = mFaceRectDet.FromJson(json["face_rect_det"]);
      if (rc != 0) return rc;
      mDetScore = json["det_score"].asDouble();
    }
    int rc = mLandmark.FromJson(json["landmark"]);
    // Only negative values are errors here: the landmark reader returns the positive 10000 for a
    // skipped or empty set, and a record without landmarks is still valid. The box reader above
    // has to return exactly 0.
    if (rc < 0) return rc;
    if (AtLeast(mVersion, 0.2)) {
      rc = mNormLandmark.FromJson(json["norm_landmark"]);
      if (rc < 0) return rc;
    }
    if (AtLeast(mVersion, 0.3)) {
      mImgSrcPath = json["img_src_path"].asString();
      mImgNorPath = json["img_nor_path"].asString();
    }
    mAlignConfidence = json["align_confidence"].asDouble();
    mAgeText = json["age"].asString();
    mGenderText = json["gender"].asString();
    if (AtLeast(mVersion, 0.5)) {
      mGlassText = TextOrNumber(json["glass"]);
      mFrontHairText = TextOrNumber(json["front_hair"]);
    }
    mRotX = json["rotx"].asDouble();
    mRotY = json["roty"].asDouble();
    mRotZ = json["rotz"].asDouble();
    if ((rc = ReadList(json, "rec_ids", &mRecIds,
                       [](const Json::Value& v) { return v.asString(); })) != 0) {
      return rc;
    }
    if ((rc = ReadList(json, "rec_img_paths", &mRecImgPaths,
                       [](const Json::Value& v) { return v.asString(); })) != 0) {
      return rc;
    }
    if ((rc = ReadList(json, "rec_scores", &mRecScores,
                       [](const Json::Value& v) { return v.asDouble(); })) != 0) {
      return rc;
    }
    mFrameId = json["frame_id"].asInt64();
    mTrackId = json["track_id"].asInt64();
    // Has to precede the lookups below, which need an object or null. With an absent or null time
    // both fields become 0.
    if (IsWrongObject(json, "frame_time")) return status::kJsonTypeError;
    const Json::Value& frameTime = json["frame_time"];
    mFrameTime.second = frameTime["second"].asInt64();
    mFrameTime.frame = frameTime["frame"].asInt();
    return status::kOk;
  });
}

int FaceResult::FromLegacyRecord(const LegacyFaceRecord& record, bool loadImages) {
  mFaceDet.mEnabled = true;
  mFaceDet.mDetRect = record.mFaceRectDet;
  mFaceDet.mDetScore = record.mDetScore;

  mFacePose.mEnabled = true;
  mFacePose.mAngleX = record.mRotX;
  mFacePose.mAngleY = record.mRotY;
  mFacePose.mAngleZ = record.mRotZ;

  // Without landmarks the alignment part is not enabled, and its confidence is not carried over.
  if (record.mLandmark.GetPointCount() > 0) {
    mFaceAlign.mEnabled = true;
    mFaceAlign.mLandmarks = record.mLandmark;
    mFaceAlign.mAlignConfidence = record.mAlignConfidence;
  }
  if (loadImages && !record.mImgSrcPath.empty()) {
    ImageBaseCImg<unsigned char> source;
    int rc = source.Load(record.mImgSrcPath);
    if (rc != 0) return rc;
    auto crop = std::make_shared<ImageBaseCImg<unsigned char>>();
    // Only the part inside the detection box is kept; the full picture goes away at the end of
    // this block.
    if ((rc = source.GetCrop(crop.get(), record.mFaceRectDet)) != 0) return rc;
    mFaceAlign.mFaceImage = std::move(crop);
  }

  if (record.mNormLandmark.GetPointCount() == record.mLandmark.GetPointCount()) {
    mFaceNorm.mEnabled = true;
    mFaceNorm.mNormalizedFaces[NormalizationType::k3d].first = record.mNormLandmark;
  }
  if (loadImages && !record.mImgNorPath.empty()) {
    auto image = std::make_shared<ImageBaseCImg<unsigned char>>();
    const int rc = image->Load(record.mImgNorPath);
    if (rc != 0) return rc;
    mFaceNorm.mNormalizedFaces[NormalizationType::k3d].second = std::move(image);
  }

  mFaceRetrieval.isEnabled = true;
  static const std::string kImageIdPrefix = "IMAGE_ID_";
  for (size_t i = 0; i < record.mRecIds.size(); ++i) {
    const std::string& text = record.mRecIds[i];
    RetrievalElement element;
    // The list mixes two kinds of id: "IMAGE_ID_42" becomes a primary key made from 42 and gets no
    // score here, and any other text is taken as a person id.
    if (text.compare(0, kImageIdPrefix.size(), kImageIdPrefix) == 0) {
      int64_t imageId = 0;
      if (!ParseDecimal(text.substr(kImageIdPrefix.size()), &imageId)) {
        TAVRI_LOG(kLogWarning) << "Parse image id failed: " << text;
        // An unreadable image id is dropped with a warning instead of failing the conversion, so
        // there can be fewer elements than ids.
        continue;
      }
      const int rc = MakeFacePrimaryKey(static_cast<uint64_t>(imageId), 0, &element.facePrimaryKey);
      if (rc != 0) return rc;
    } else {
      element.faceMeta.personId = text;
      // The index is that of the id list, so dropped ids do not shift the scores; a score list
      // that is too short gives 0.
      element.score = i < record.mRecScores.size() ? record.mRecScores[i] : 0.0;
    }
    mFaceRetrieval.elements.push_back(std::move(element));
  }

  int birthYear = 0;
  const size_t yearMark = record.mAgeText.find("year_");
  if (yearMark != std::string::npos && record.mAgeText.size() >= 5 &&
      ParseDecimal(record.mAgeText.substr(5), &birthYear)) {
    // Computed in 64 bits because a large negative year would overflow an int. A year of
    // -2147483648 gives an age beyond the int range and is stored as -1, the same value as for an
    // unreadable age.
    const int64_t age = int64_t{GetCurrentYear()} - birthYear;
    mFaceAttr.mAge = age >= std::numeric_limits<int>::min() && age <= std::numeric_limits<int>::max()
                         ? static_cast<int>(age)
                         : -1;
  } else {
    mFaceAttr.mAge = -1;
  }

  if (record.mFrontHairText == "no_front_hair") {
    mFaceAttr.mAttrFronthair = 0;
  } else if (record.mFrontHairText == "short_front_hair") {
    mFaceAttr.mAttrFronthair = 1;
  } else {
    // Covers all other texts, including the one left unread for versions before 0.5.
    mFaceAttr.mAttrFronthair = 2;
  }
  mFaceAttr.mAttrGlass = GlassTypeOf(record);
  mFaceAttr.mAttrGender = record.mGenderText == "male" ? Gender::MALE : Gender::FEMALE;

  mPersonId = record.mPersonId;
  mImgNorPath = record.mImgNorPath;
  mImgSrcPath = record.mImgSrcPath;
  // The result carries the current version, not that of the record it was made from.
  mVersion = kCurrentVersion;
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
