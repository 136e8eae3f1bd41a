// Type checks for optional JSON members of the face records: a member that is
// absent or null counts as absent; one of another kind is a type error.
#pragma once

#include <json/value.h>

namespace tavri {
namespace face {

// json has key and its value is neither null nor an object.
inline bool IsWrongObject(const Json::Value& json, const char* key) {
  if (!json.isObject() || !json.isMember(key)) return false;
  const Json::Value& member = json[key];
  return !member.isNull() && !member.isObject();
}

// json has key and its value is neither null nor an array.
inline bool IsWrongList(const Json::Value& json, const char* key) {
  if (!json.isObject() || !json.isMember(key)) return false;
  const Json::Value& member = json[key];
  return !member.isNull() && !member.isArray();
}

}  // namespace face
}  // namespace tavri
