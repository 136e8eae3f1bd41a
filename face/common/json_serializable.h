// The JSON form shared by the face result record and its parts.
#pragma once

#include <json/value.h>

namespace tavri {

class IJsonSerializable {
 public:
  virtual ~IJsonSerializable() = default;
  virtual Json::Value ToJson() const = 0;
  // 0, or a status: -10302 for a missing required key, -10309 for a value
  // of the wrong type. Never throws.
  virtual int FromJson(const Json::Value& json) = 0;

 protected:
  IJsonSerializable() = default;
  IJsonSerializable(const IJsonSerializable&) = default;
  IJsonSerializable(IJsonSerializable&&) = default;
  IJsonSerializable& operator=(const IJsonSerializable&) = default;
  IJsonSerializable& operator=(IJsonSerializable&&) = default;
};

}  // namespace tavri
