#include "face/common/face_result.h"

#include "common/config/json_config_helper.h"
#include "common/utility/status.h"
#include "face/common/json_member_checks.h"
#include "face/common/legacy_face_record.h"

namespace tavri {
namespace face {
namespace {

// ToJson and FromJson of NormalizedFace loop over this list, while its WriteJson names each type
// itself, so a new type needs a line in both places and in the name function.
constexpr NormalizationType kNormalizationTypes[] = {
    NormalizationType::k3d, NormalizationType::k3dWm, NormalizationType::kSimTrans};

// Reads key when present; leaves value as it was otherwise.
template <typename T, typename Getter>
void ReadIfPresent(const JsonConfigHelper& helper, const char* key, T* value, Getter getter) {
  if (helper.HasKey(key)) (helper.*getter)(key, value);
}

}  // namespace

// The names double as JSON member names, so after a change a set stored under the old name would
// be skipped when read.
const char* GetNormalizationTypeName(NormalizationType type) {
  switch (type) {
    case NormalizationType::k3d:
      return "3d";
    case NormalizationType::k3dWm:
      return "3d_wm";
    case NormalizationType::kSimTrans:
      return "sim_trans";
  }
  return "";
}

// ---- DetectedRect ----

Json::Value DetectedRect::ToJson() const {
  Json::Value out(Json::objectValue);
  out["enabled"] = mEnabled;
  if (!mEnabled) return out;
  mDetRect.ToJson(&out["det_rect"]);
  out["det_score"] = mDetScore;
  out["det_type"] = mDetType;
  out["det_inplane_rot"] = mDetInplaneRot;
  out["det_rotation_idx"] = mDetRotationIdx;
  return out;
}

// Members go out sorted by name, the order in which Json::Value keeps them, so both routes give
// the same text. enabled sorts after the det_ names, hence its place at the end.
void DetectedRect::WriteJson(JsonTextWriter* writer) const {
  writer->BeginObject();
  if (mEnabled) {
    writer->Key("det_inplane_rot");
    writer->Int(mDetInplaneRot);
    writer->Key("det_rect");
    writer->BeginObject();
    writer->Key("h");
    writer->Int(mDetRect.height);
    writer->Key("w");
    writer->Int(mDetRect.width);
    writer->Key("x");
    writer->Int(mDetRect.x);
    writer->Key("y");
    writer->Int(mDetRect.y);
    writer->EndObject();
    writer->Key("det_rotation_idx");
    writer->Int(mDetRotationIdx);
    writer->Key("det_score");
    writer->Real(mDetScore);
    writer->Key("det_type");
    writer->Int(mDetType);
  }
  writer->Key("enabled");
  writer->Bool(mEnabled);
  writer->EndObject();
}

int DetectedRect::FromJson(const Json::Value& json) {
  return CatchJsonErrors([&] {
    const JsonConfigHelper helper = HelperOver(json);
    int rc = helper.GetBool("enabled", &mEnabled);
    // A disabled part returns kOk here and leaves its other fields as they were, so a reused
    // object can still hold old numbers behind a false flag.
    if (rc != 0 || !mEnabled) return rc;
    if (IsWrongObject(json, "det_rect")) return status::kJsonTypeError;
    if ((rc = mDetRect.FromJson(json["det_rect"])) != 0) return rc;
    if ((rc = helper.GetDouble("det_score", &mDetScore)) != 0) return rc;
    // det_type and the two rotation members may be absent; zeroing them first stops an earlier
    // read from showing through. The score, in contrast, is required.
    mDetType = 0;
    mDetInplaneRot = 0;
    mDetRotationIdx = 0;
    helper.GetInt("det_type", &mDetType);
    helper.GetInt("det_inplane_rot", &mDetInplaneRot);
    helper.GetInt("det_rotation_idx", &mDetRotationIdx);
    return status::kOk;
  });
}

// ---- FacialPose ----

Json::Value FacialPose::ToJson() const {
  Json::Value out(Json::objectValue);
  out["enabled"] = mEnabled;
  if (!mEnabled) return out;
  out["angle_x"] = mAngleX;
  out["angle_y"] = mAngleY;
  out["angle_z"] = mAngleZ;
  out["pose_score"] = mPoseScore;
  return out;
}

void FacialPose::WriteJson(JsonTextWriter* writer) const {
  writer->BeginObject();
  if (mEnabled) {
    writer->Key("angle_x");
    writer->Real(mAngleX);
    writer->Key("angle_y");
    writer->Real(mAngleY);
    writer->Key("angle_z");
    writer->Real(mAngleZ);
  }
  writer->Key("enabled");
  writer->Bool(mEnabled);
  // pose_score sorts after enabled, so the enabled block is split in two around the flag.
  if (mEnabled) {
    writer->Key("pose_score");
    writer->Real(mPoseScore);
  }
  writer->EndObject();
}

int FacialPose::FromJson(const Json::Value& json) {
  return CatchJsonErrors([&] {
    const JsonConfigHelper helper = HelperOver(json);
    int version = 0;
    // version isn't written by this part's ToJson; FaceResult::FromJson adds it before the call.
    // Without it the read fails before enabled is looked at.
    int rc = helper.GetInt("version", &version);
    if (rc == 0) rc = helper.GetBool("enabled", &mEnabled);
    if (rc != 0 || !mEnabled) return rc;
    if ((rc = helper.GetDouble("angle_x", &mAngleX)) != 0) return rc;
    if ((rc = helper.GetDouble("angle_y", &mAngleY)) != 0) return rc;
    if ((rc = helper.GetDouble("angle_z", &mAngleZ)) != 0) return rc;
    // From version 102 on pose_score is required; below that it isn't read and keeps its earlier
    // value, so 101 succeeds without it.
    if (version >= 102) return helper.GetDouble("pose_score", &mPoseScore);
    return status::kOk;
  });
}

// ---- FacialAlignment ----

Json::Value FacialAlignment::ToJson() const {
  Json::Value out(Json::objectValue);
  out["enabled"] = mEnabled;
  if (!mEnabled) return out;
  mLandmarks.ToJson(out["align_landmark"]);
  out["align_confidence"] = mAlignConfidence;
  return out;
}

void FacialAlignment::WriteJson(JsonTextWriter* writer) const {
  writer->BeginObject();
  if (mEnabled) {
    writer->Key("align_confidence");
    writer->Real(mAlignConfidence);
    writer->Key("align_landmark");
    mLandmarks.WriteJson(writer);
  }
  writer->Key("enabled");
  writer->Bool(mEnabled);
  writer->EndObject();
}

int FacialAlignment::FromJson(const Json::Value& json) {
  return CatchJsonErrors([&] {
    const JsonConfigHelper helper = HelperOver(json);
    int rc = helper.GetBool("enabled", &mEnabled);
    if (rc != 0 || !mEnabled) return rc;
    if (IsWrongObject(json, "align_landmark")) return status::kJsonTypeError;
    // The landmarks are stored before the confidence is read, so a missing confidence fails the
    // part but leaves new landmarks in it.
    if ((rc = mLandmarks.FromJson(json["align_landmark"])) != 0) return rc;
    return helper.GetDouble("align_confidence", &mAlignConfidence);
  });
}

// ---- NormalizedFace ----

Json::Value NormalizedFace::ToJson() const {
  Json::Value out(Json::objectValue);
  out["enabled"] = mEnabled;
  if (!mEnabled) return out;
  out["default_type"] = mDefaultType;
  for (NormalizationType type : kNormalizationTypes) {
    const auto it = mNormalizedFaces.find(type);
    if (it == mNormalizedFaces.end()) continue;
    // A type with no set is skipped, not written as null. Indexing creates both nested objects on
    // the way, and just the first half of the stored pair goes into the JSON, so a round trip
    // doesn't carry the second.
    it->second.first.ToJson(out[GetNormalizationTypeName(type)]["norm_landmark"]);
  }
  return out;
}

void NormalizedFace::WriteJson(JsonTextWriter* writer) const {
  const auto writeSet = [&](NormalizationType type) {
    const auto it = mNormalizedFaces.find(type);
    // Returning before the key is written matters when a type has no set: a key without a value
    // would break the text.
    if (it == mNormalizedFaces.end()) return;
    writer->Key(GetNormalizationTypeName(type));
    writer->BeginObject();
    writer->Key("norm_landmark");
    it->second.first.WriteJson(writer);
    writer->EndObject();
  };
  writer->BeginObject();
  if (mEnabled) {
    // Member order: "3d", "3d_wm", "default_type", "enabled", "sim_trans".
    writeSet(NormalizationType::k3d);
    writeSet(NormalizationType::k3dWm);
    writer->Key("default_type");
    writer->Int(mDefaultType);
  }
  writer->Key("enabled");
  writer->Bool(mEnabled);
  if (mEnabled) writeSet(NormalizationType::kSimTrans);
  writer->EndObject();
}

int NormalizedFace::FromJson(const Json::Value& json) {
  return CatchJsonErrors([&] {
    const JsonConfigHelper helper = HelperOver(json);
    int rc = helper.GetBool("enabled", &mEnabled);
    if (rc != 0 || !mEnabled) return rc;
    if (helper.HasKey("norm_landmark")) {
      // Older form: one set, of the 3d type.
      if (IsWrongObject(json, "norm_landmark")) return status::kJsonTypeError;
      rc = mNormalizedFaces[NormalizationType::k3d].first.FromJson(json["norm_landmark"]);
      if (rc != 0) return rc;
    } else {
      if ((rc = helper.GetInt("default_type", &mDefaultType)) != 0) return rc;
      for (NormalizationType type : kNormalizationTypes) {
        const char* name = GetNormalizationTypeName(type);
        // A missing type is no error, and neither is an entry without norm_landmark; default_type,
        // in contrast, is required.
        if (!helper.HasKey(name)) continue;
        if (IsWrongObject(json, name)) return status::kJsonTypeError;
        const Json::Value& entry = json[name];
        if (!entry.isObject() || !entry.isMember("norm_landmark")) continue;
        if (IsWrongObject(entry, "norm_landmark")) return status::kJsonTypeError;
        // Indexing the map adds the type before its landmarks are read. Sets of other types from
        // an earlier read are not cleared.
        rc = mNormalizedFaces[type].first.FromJson(entry["norm_landmark"]);
        if (rc != 0) return rc;
      }
    }
    // An enabled part that ends up with no set is turned into a disabled one, with kOk, so after a
    // good read enabled implies at least one set.
    if (mNormalizedFaces.empty()) {
      mEnabled = false;
      mDefaultType = -1;
    }
    return status::kOk;
  });
}

// ---- FacialAttr ----

Json::Value FacialAttr::ToJson() const {
  Json::Value out(Json::objectValue);
  // A fixed 1, not mVersion: attr_list goes out with each enabled part, and the reader asks for it
  // when the version is above 0.
  out["version"] = 1;
  out["enabled"] = mEnabled;
  if (!mEnabled) return out;
  out["attr_age"] = mAttrAge;
  out["attr_age_score"] = mAttrAgeScore;
  out["attr_gender"] = mAttrGender;
  out["attr_gender_score"] = mAttrGenderScore;
  out["attr_glass"] = mAttrGlass;
  out["color_scheme"] = mColorScheme;
  out["attr_sunglass"] = mAttrSunglass;
  out["attr_uyghur"] = mAttrUyghur;
  out["attr_fronthair"] = mAttrFronthair;
  // Assigning an array first makes an empty list come out as [] instead of null.
  Json::Value& list = out["attr_list"] = Json::Value(Json::arrayValue);
  for (const std::string& attr : mAttrList) list.append(attr);
  return out;
}

void FacialAttr::WriteJson(JsonTextWriter* writer) const {
  writer->BeginObject();
  if (mEnabled) {
    writer->Key("attr_age");
    writer->Int(mAttrAge);
    writer->Key("attr_age_score");
    writer->Real(mAttrAgeScore);
    writer->Key("attr_fronthair");
    writer->Int(mAttrFronthair);
    writer->Key("attr_gender");
    writer->Int(mAttrGender);
    writer->Key("attr_gender_score");
    writer->Real(mAttrGenderScore);
    writer->Key("attr_glass");
    writer->Int(mAttrGlass);
    writer->Key("attr_list");
    writer->BeginArray();
    for (const std::string& attr : mAttrList) writer->String(attr);
    writer->EndArray();
    writer->Key("attr_sunglass");
    writer->Int(mAttrSunglass);
    writer->Key("attr_uyghur");
    writer->Int(mAttrUyghur);
    writer->Key("color_scheme");
    writer->Int(mColorScheme);
  }
  writer->Key("enabled");
  writer->Bool(mEnabled);
  writer->Key("version");
  writer->Int(1);
  writer->EndObject();
}

int FacialAttr::FromJson(const Json::Value& json) {
  return CatchJsonErrors([&] {
    const JsonConfigHelper helper = HelperOver(json);
    mVersion = 0;
    // Optional here: without it the part counts as version 0 and attr_list isn't asked for. In a
    // full record, FaceResult::FromJson has already replaced it with the record's version.
    helper.GetInt("version", &mVersion);
    int rc = helper.GetBool("enabled", &mEnabled);
    if (rc != 0 || !mEnabled) return rc;
    if ((rc = helper.GetInt("attr_age", &mAttrAge)) != 0) return rc;
    mAttrAgeScore = 0.0;
    helper.GetDouble("attr_age_score", &mAttrAgeScore);
    // Gender, glass and fronthair go through locals, so a failure among them leaves the old set
    // whole. The age and its score are stored by then.
    int gender = 0;
    double genderScore = 0.0;
    int glass = 0;
    int fronthair = 0;
    if ((rc = helper.GetInt("attr_gender", &gender)) != 0) return rc;
    helper.GetDouble("attr_gender_score", &genderScore);
    if ((rc = helper.GetInt("attr_glass", &glass)) != 0) return rc;
    if ((rc = helper.GetInt("attr_fronthair", &fronthair)) != 0) return rc;
    if (mVersion > 0) {
      if (IsWrongList(json, "attr_list")) return status::kJsonTypeError;
      if ((rc = helper.GetStringArray("attr_list", &mAttrList)) != 0) return rc;
    }
    mAttrGender = gender;
    mAttrGenderScore = genderScore;
    mAttrGlass = glass;
    mAttrFronthair = fronthair;
    // Absent keys keep the old value here, while an absent age or gender score becomes 0.
    ReadIfPresent(helper, "attr_sunglass", &mAttrSunglass, &JsonConfigHelper::GetInt);
    ReadIfPresent(helper, "attr_uyghur", &mAttrUyghur, &JsonConfigHelper::GetInt);
    ReadIfPresent(helper, "color_scheme", &mColorScheme, &JsonConfigHelper::GetInt);
    return status::kOk;
  });
}

// ---- FaceResult ----

Json::Value FaceResult::ToJson() const {
  Json::Value out(Json::objectValue);
  // The output carries kCurrentVersion whatever version was read, but mVersion still decides below
  // on frame_time: a record read as version 100 is written without it.
  out["version"] = kCurrentVersion;
  out["face_image_type"] = mFaceImageType;
  out["face_det"] = mFaceDet.ToJson();
  out["face_pose"] = mFacePose.ToJson();
  out["face_align"] = mFaceAlign.ToJson();
  out["face_norm"] = mFaceNorm.ToJson();
  // Qualified because the member ToJson hides the free functions of the namespace.
  tavri::face::ToJson(mFaceFeature, out["face_feature"]);
  tavri::face::ToJson(mFaceRetrieval, out["face_retrieval"]);
  out["face_attr"] = mFaceAttr.ToJson();
  out["additional_info_set"] = mAdditionalInfoSet;
  out["person_id"] = mPersonId;
  out["img_nor_path"] = mImgNorPath;
  out["img_src_path"] = mImgSrcPath;
  if (mVersion > 100) {
    Json::Value& frameTime = out["frame_time"];
    frameTime["second"] = Json::Int64(mFrameTime.second);
    frameTime["frame"] = mFrameTime.frame;
  }
  return out;
}

std::string FaceResult::ToText(JsonTextLayout layout) const {
  const bool styled = layout == JsonTextLayout::kStyled;
  // Comments in the free object show in the library's styled text only.
  if (styled && CarriesComments(mAdditionalInfoSet)) return WithFiniteReals(ToJson()).toStyledString();
  std::string text;
  JsonTextWriter writer(layout, &text);
  // Members in the library's order (sorted by name).
  writer.BeginObject();
  writer.Key("additional_info_set");
  writer.Value(mAdditionalInfoSet);
  writer.Key("face_align");
  mFaceAlign.WriteJson(&writer);
  writer.Key("face_attr");
  mFaceAttr.WriteJson(&writer);
  writer.Key("face_det");
  mFaceDet.WriteJson(&writer);
  writer.Key("face_feature");
  tavri::face::WriteJson(mFaceFeature, &writer);
  writer.Key("face_image_type");
  writer.Int(mFaceImageType);
  writer.Key("face_norm");
  mFaceNorm.WriteJson(&writer);
  writer.Key("face_pose");
  mFacePose.WriteJson(&writer);
  writer.Key("face_retrieval");
  tavri::face::WriteJson(mFaceRetrieval, &writer);
  if (mVersion > 100) {
    writer.Key("frame_time");
    writer.BeginObject();
    writer.Key("frame");
    writer.Int(mFrameTime.frame);
    writer.Key("second");
    writer.Int(mFrameTime.second);
    writer.EndObject();
  }
  writer.Key("img_nor_path");
  writer.String(mImgNorPath);
  writer.Key("img_src_path");
  writer.String(mImgSrcPath);
  writer.Key("person_id");
  writer.String(mPersonId);
  writer.Key("version");
  writer.Int(kCurrentVersion);
  writer.EndObject();
  writer.Finish();
  if (styled) text.push_back('\n');
  return text;
}

int FaceResult::FromJson(const Json::Value& json) {
  return CatchJsonErrors([&] {
    const JsonConfigHelper helper = HelperOver(json);
    int rc = helper.GetInt("version", &mVersion);
    if (rc != 0) return rc;
    mFaceImageType = 0;
    helper.GetInt("face_image_type", &mFaceImageType);

    // The version splits the read: below 100 the legacy record supplies the rest; 100 has just the
    // parts; above 100 adds frame_time, and above 102 the free object, the person id and the
    // paths. Members that a version doesn't cover keep their values.
    if (mVersion < 100) {
      LegacyFaceRecord legacy;
      if ((rc = legacy.FromJson(json)) != 0) return rc;
      return FromLegacyRecord(legacy, false);
    }

    // The parts read their version-dependent keys from a "version" member
    // added to their objects; only the members that hold parts are copied.
    static const char* const kPartKeys[] = {"face_det",     "face_pose",      "face_align",
                                            "face_norm",    "face_feature",   "face_retrieval",
                                            "face_attr"};
    Json::Value work(Json::objectValue);
    for (const char* key : kPartKeys) {
      if (!json.isMember(key)) continue;
      if (IsWrongObject(json, key)) return status::kJsonTypeError;
      // The version goes into the copy, so the caller's JSON stays unchanged. The isObject test
      // matters for null, which indexing would turn into an object.
      Json::Value& part = work[key] = json[key];
      if (part.isObject()) part["version"] = mVersion;
    }

    // An absent or incomplete part stays as far as it was read; only a value
    // of the wrong type fails the record.
    IJsonSerializable* const optionalParts[] = {&mFaceDet, &mFacePose, &mFaceAlign, &mFaceNorm};
    // The index pairs optionalParts with the first four entries of kPartKeys, so the two lists
    // must keep the same order. A key missing from work yields null here.
    for (size_t i = 0; i < 4; ++i) {
      rc = optionalParts[i]->FromJson(work[kPartKeys[i]]);
      // These two statuses end the read; another one is dropped, and the part keeps whatever it
      // had stored by then.
      if (rc == status::kJsonTypeError || rc == status::kObjectMissing) return rc;
    }

    // Stricter than the four parts above: here a non-zero status of whatever kind fails the
    // record.
    if ((rc = tavri::face::FromJson(work["face_feature"], &mFaceFeature)) != 0) return rc;
    if ((rc = tavri::face::FromJson(work["face_retrieval"], &mFaceRetrieval)) != 0) return rc;
    if ((rc = mFaceAttr.FromJson(work["face_attr"])) != 0) return rc;

    if (mVersion > 100) {
      if (IsWrongObject(json, "frame_time")) return status::kJsonTypeError;
      const JsonConfigHelper frameTime = HelperOver(json["frame_time"]);
      // A fresh FrameTime makes absent members take its defaults instead of an older record's
      // time.
      FrameTime time;
      frameTime.GetInt64("second", &time.second);
      frameTime.GetInt("frame", &time.frame);
      mFrameTime = time;
    }
    if (mVersion > 102) {
      // Copied from the input itself: the free object must not gain "version".
      mAdditionalInfoSet = json["additional_info_set"];
      std::string personId;
      std::string norPath;
      std::string srcPath;
      helper.GetString("person_id", &personId);
      helper.GetString("img_nor_path", &norPath);
      helper.GetString("img_src_path", &srcPath);
      // Moved in once all three reads are through; a string that is absent becomes empty, since
      // its local was.
      mPersonId = std::move(personId);
      mImgNorPath = std::move(norPath);
      mImgSrcPath = std::move(srcPath);
    }
    return status::kOk;
  });
}

}  // namespace face
}  // namespace tavri
