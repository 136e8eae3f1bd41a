// Reading helpers of the face records: a helper over a value, and type checks
// for optional members (absent or null counts as absent; another kind is a
// type error).
#pragma once

#include <json/value.h>

#include "common/config/json_config_helper.h"

namespace tavri {
namespace face {

inline JsonConfigHelper HelperOver(const Json::Value& json) {
  JsonConfigHelper helper;
  helper.SetRoot(json);
  return helper;
}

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
