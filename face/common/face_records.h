// Attribute results, retrieval records and attribute enumerations of the face
// data model (generated from face_records.thrift), their JSON form, the
// enumeration name maps and the 64-bit face primary key.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <json/value.h>

#include "common/config/json_text_writer.h"
#include "face/common/face_records_types.h"

namespace tavri {
namespace face {

// Value -> name of each enumeration, ascending by value. Built once, shared
// read-only by every thread.
const std::map<int, std::string>& GetFaceImageTypeNames();
const std::map<int, std::string>& GetGenderNames();
const std::map<int, std::string>& GetAgeGroupNames();
const std::map<int, std::string>& GetGlassTypeNames();
const std::map<int, std::string>& GetUyghurTypeNames();
const std::map<int, std::string>& GetColorSchemeNames();
const std::map<int, std::string>& GetExpressionTypeNames();
const std::map<int, std::string>& GetFeatureVersionNames();
const std::map<int, std::string>& GetFeatureTypeNames();

// The 8-bit code of a 16-bit group id: 0 for 0; for 1..29999 whose value
// modulo 10000 lies strictly between 1850 and 2150 the low six bits hold
// (r - 1850) / 5 + 1 and the two high bits groupId / 10000. Anything else
// is -10000 and code is not written.
int GetGroupCode(int groupId, uint8_t* code);

// Face primary key: bits 0-7 face id, 8-43 image id bits 0-35, 44-51 the group
// code of image id bits 36-51, 52-63 image id bits 52-63. Fails with the
// group code's status.
int MakeFacePrimaryKey(uint64_t imageId, uint64_t faceId, int64_t* key);

int ToJson(const AttributeClassificationResult& value, Json::Value& out);
int FromJson(const Json::Value& json, AttributeClassificationResult* out);

int ToJson(const RecognitionFeature& value, Json::Value& out);
// The text of ToJson, written without building it (with the same log line).
void WriteJson(const RecognitionFeature& value, JsonTextWriter* writer);
int FromJson(const Json::Value& json, RecognitionFeature* out);

int ToJson(const RetrievalResults& value, Json::Value& out);
// The text of ToJson, written without building it.
void WriteJson(const RetrievalResults& value, JsonTextWriter* writer);
int FromJson(const Json::Value& json, RetrievalResults* out);

int ToJson(const RetrievalElement& value, Json::Value& out);
int FromJson(const Json::Value& json, RetrievalElement* out);

}  // namespace face
}  // namespace tavri
