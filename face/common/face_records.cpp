/*
 * Turns attribute, feature and retrieval records into JSON and back, builds the value-to-name maps
 * of the enumerations and packs an image id and a face id into one 64-bit key. Readers run inside
 * CatchJsonErrors and return a status. A retrieval list is read element by element; an element
 * without a ready key gets one from MakeFacePrimaryKey, which has GetGroupCode shrink the 16-bit
 * group to eight bits. A bad group therefore fails the element, and with it the list.
 */
#include "face/common/face_records.h"

#include <thrift/Thrift.h>

#include "common/config/json_config_helper.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"
#include "face/common/json_member_checks.h"

namespace tavri {
namespace face {

// Value and name tables of the generated enumerations (defined in
// face_records_types.cpp; the lengths are those of the IDL).
extern int _kFaceImageTypeValues[21];
extern const char* _kFaceImageTypeNames[21];
extern int _kGenderValues[3];
extern const char* _kGenderNames[3];
extern int _kAgeGroupValues[8];
extern const char* _kAgeGroupNames[8];
extern int _kGlassTypeValues[3];
extern const char* _kGlassTypeNames[3];
extern int _kUyghurTypeValues[3];
extern const char* _kUyghurTypeNames[3];
extern int _kColorSchemeValues[3];
extern const char* _kColorSchemeNames[3];
extern int _kExpressionTypeValues[4];
extern const char* _kExpressionTypeNames[4];
extern int _kFeatureVersionValues[4];
extern const char* _kFeatureVersionNames[4];
extern int _kFeatureTypeValues[3];
extern const char* _kFeatureTypeNames[3];

namespace {

// N is deduced from both arrays, so a value table and a name table of different declared lengths
// don't compile.
template <size_t N>
std::map<int, std::string> BuildNames(int (&values)[N], const char* (&names)[N]) {
  std::map<int, std::string> out;
  ::apache::thrift::TEnumIterator it(static_cast<int>(N), values, names);
  const ::apache::thrift::TEnumIterator end(-1, nullptr, nullptr);
  // The map sorts by value whatever the table order, and emplace keeps the first name if a value
  // occurs twice.
  for (; it != end; ++it) out.emplace((*it).first, (*it).second);
  return out;
}

}  // namespace

// The static local is built on the first call, and the language makes other threads wait for that
// build. For Gender the pasting yields GetGenderNames over _kGenderValues and _kGenderNames.
#define TAVRI_ENUM_NAMES(Enum)                                                 \
  const std::map<int, std::string>& Get##Enum##Names() {                      \
    static const std::map<int, std::string> names =                           \
        BuildNames(_k##Enum##Values, _k##Enum##Names);                         \
    return names;                                                              \
  }

TAVRI_ENUM_NAMES(FaceImageType)
TAVRI_ENUM_NAMES(Gender)
TAVRI_ENUM_NAMES(AgeGroup)
TAVRI_ENUM_NAMES(GlassType)
TAVRI_ENUM_NAMES(UyghurType)
TAVRI_ENUM_NAMES(ColorScheme)
TAVRI_ENUM_NAMES(ExpressionType)
TAVRI_ENUM_NAMES(FeatureVersion)
TAVRI_ENUM_NAMES(FeatureType)
#undef TAVRI_ENUM_NAMES

int GetGroupCode(int groupId, uint8_t* code) {
  if (groupId == 0) {
    *code = 0;
    return status::kOk;
  }
  if (groupId >= 1 && groupId <= 29999) {
    const int r = groupId % 10000;
    // The open bounds give r from 1851 to 2149 and a low part from 1 to 60, which fits six bits;
    // groupId / 10000 is at most 2 and fits the other two. For 12000, r is 2000, so 150 / 5 + 1 =
    // 31, plus 64 gives 95. Neighbours share a code (1855 to 1859 all give 2), so it can't be
    // turned back into the group id.
    if (r > 1850 && r < 2150) {
      *code = static_cast<uint8_t>(((r - 1850) / 5 + 1) + 64 * (groupId / 10000));
      return status::kOk;
    }
  }
  TAVRI_LOG(kLogError) << "Invalid groupId: " << groupId;
  return status::kInvalidInput;
}

int MakeFacePrimaryKey(uint64_t imageId, uint64_t faceId, int64_t* key) {
  uint8_t code = 0;
  // The mask leaves 0 to 65535, so the cast can't go negative; key stays unwritten when the group
  // is refused.
  const int rc = GetGroupCode(static_cast<int>((imageId >> 36) & 0xFFFFu), &code);
  if (rc != 0) return rc;
  constexpr uint64_t kLow44 = (uint64_t{1} << 44) - 1;
  constexpr uint64_t kLow52 = (uint64_t{1} << 52) - 1;
  // The four terms cover separate bits, so OR can't mix them. Shifting the image id left by 8 also
  // moves its group bits to 44 and beyond, where kLow44 cuts them off to make room for the code.
  // Just the low byte of faceId survives: 0x1203 gives 0x03.
  const uint64_t bits = ((imageId << 8) & kLow44) | (faceId & 0xFFu) |
                        ((uint64_t{code} << 44) & kLow52) | ((imageId >> 52) << 52);
  *key = static_cast<int64_t>(bits);
  return status::kOk;
}

int ToJson(const AttributeClassificationResult& value, Json::Value& out) {
  out["attr_name"] = value.attributeName;
  out["is_positive"] = value.isPositive;
  out["confidence"] = value.confidence;
  return status::kOk;
}

int FromJson(const Json::Value& json, AttributeClassificationResult* out) {
  return CatchJsonErrors([&] {
    const JsonConfigHelper helper = HelperOver(json);
    // Locals start at the defaults and the read statuses are ignored, so a missing member resets
    // its field instead of keeping the old value.
    std::string name;
    bool positive = false;
    double confidence = 0.0;
    helper.GetString("attr_name", &name);
    helper.GetBool("is_positive", &positive);
    helper.GetDouble("confidence", &confidence);
    out->attributeName = name;
    out->isPositive = positive;
    out->confidence = confidence;
    return status::kOk;
  });
}

int ToJson(const RecognitionFeature& value, Json::Value& out) {
  out["enabled"] = value.isEnabled;
  if (value.isEnabled) {
    TAVRI_LOG(kLogError) << "Failed to serialize feature: NO BOOST";
    out["feature_version"] = value.version;
    out["feature_gender"] = value.gender;
    out["feature_glass"] = value.glass;
  }
  return status::kOk;
}

void WriteJson(const RecognitionFeature& value, JsonTextWriter* writer) {
  writer->BeginObject();
  writer->Key("enabled");
  writer->Bool(value.isEnabled);
  if (value.isEnabled) {
    TAVRI_LOG(kLogError) << "Failed to serialize feature: NO BOOST";
    // Keys go out sorted by name, as Json::Value stores them, so the text matches that of ToJson.
    writer->Key("feature_gender");
    writer->Int(value.gender);
    writer->Key("feature_glass");
    writer->Int(value.glass);
    writer->Key("feature_version");
    writer->Int(value.version);
  }
  writer->EndObject();
}

int FromJson(const Json::Value& json, RecognitionFeature* out) {
  return CatchJsonErrors([&] {
    const JsonConfigHelper helper = HelperOver(json);
    // enabled is required and stored at once; the other members are optional, and a disabled
    // feature leaves those fields as they were.
    int rc = helper.GetBool("enabled", &out->isEnabled);
    if (rc != 0) return rc;
    if (out->isEnabled) {
      TAVRI_LOG(kLogError) << "Failed to deserialize feature: NO BOOST";
      int version = 0;
      int gender = Gender::UNKNOWN_GENDER;
      int glass = GlassType::UNKNOWN;
      helper.GetInt("feature_version", &version);
      helper.GetInt("feature_gender", &gender);
      helper.GetInt("feature_glass", &glass);
      out->version = version;
      out->gender = gender;
      out->glass = glass;
    }
    return status::kOk;
  });
}

int ToJson(const RetrievalResults& value, Json::Value& out) {
  out["enabled"] = value.isEnabled;
  if (value.isEnabled) {
    Json::Value elements(Json::arrayValue);
    for (const RetrievalElement& element : value.elements) {
      Json::Value entry;
      const int rc = ToJson(element, entry);
      if (rc != 0) return rc;
      elements.append(std::move(entry));
    }
    out["retrieval_elements"] = std::move(elements);
  }
  return status::kOk;
}

void WriteJson(const RetrievalResults& value, JsonTextWriter* writer) {
  writer->BeginObject();
  writer->Key("enabled");
  writer->Bool(value.isEnabled);
  if (value.isEnabled) {
    writer->Key("retrieval_elements");
    writer->BeginArray();
    for (const RetrievalElement& element : value.elements) {
      // Written inline, so a member added to the element's ToJson has to be added here too, in
      // name order.
      writer->BeginObject();
      writer->Key("face_primary_key");
      writer->Int(element.facePrimaryKey);
      writer->Key("person_id");
      writer->String(element.faceMeta.personId);
      writer->Key("score");
      writer->Real(element.score);
      writer->EndObject();
    }
    writer->EndArray();
  }
  writer->EndObject();
}

int FromJson(const Json::Value& json, RetrievalResults* out) {
  return CatchJsonErrors([&] {
    const JsonConfigHelper helper = HelperOver(json);
    int rc = helper.GetBool("enabled", &out->isEnabled);
    if (rc != 0) return rc;
    if (!out->isEnabled) return status::kOk;
    if (IsWrongList(helper.GetRoot(), "retrieval_elements")) return status::kJsonTypeError;
    const Json::Value& entries = helper.GetRoot()["retrieval_elements"];
    // An absent list counts as empty. Resizing clears nothing in elements that remain, and a later
    // failure leaves the list at its new size, partly read.
    out->elements.resize(entries.isArray() ? entries.size() : 0);
    for (Json::ArrayIndex i = 0; i < out->elements.size(); ++i) {
      rc = FromJson(entries[i], &out->elements[i]);
      if (rc != 0) return rc;
    }
    return status::kOk;
  });
}

int ToJson(const RetrievalElement& value, Json::Value& out) {
  out["face_primary_key"] = Json::Int64(value.facePrimaryKey);
  out["person_id"] = value.faceMeta.personId;
  out["score"] = value.score;
  return status::kOk;
}

int FromJson(const Json::Value& json, RetrievalElement* out) {
  return CatchJsonErrors([&] {
    const JsonConfigHelper helper = HelperOver(json);
    int rc = 0;
    // A ready key is taken as it is, with no check of its group; image_id and face_id are required
    // just when it is absent.
    if (helper.HasKey("face_primary_key")) {
      int64_t key = 0;
      helper.GetInt64("face_primary_key", &key);
      out->facePrimaryKey = key;
    } else {
      uint64_t imageId = 0;
      uint64_t faceId = 0;
      if ((rc = helper.GetUInt64("image_id", &imageId)) != 0) return rc;
      if ((rc = helper.GetUInt64("face_id", &faceId)) != 0) return rc;
      int64_t key = 0;
      if ((rc = MakeFacePrimaryKey(imageId, faceId, &key)) != 0) return rc;
      out->facePrimaryKey = key;
    }
    if ((rc = helper.GetString("person_id", &out->faceMeta.personId)) != 0) return rc;
    return helper.GetDouble("score", &out->score);
  });
}

}  // namespace face
}  // namespace tavri
