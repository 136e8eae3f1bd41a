// The JSON form of Rect, {"x", "y", "w", "h"}: kept with the configuration
// code so that common/utility depends on no JSON helper.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <json/value.h>

#include "common/config/json_config_helper.h"
#include "common/utility/geometry.h"
#include "common/utility/status.h"

namespace tavri {

int Rect::ToJson(Json::Value* out) const {
  if (out == nullptr) return status::kInvalidInput;
  return CatchJsonErrors([&] {
    Json::Value value(Json::objectValue);
    value["x"] = x;
    value["y"] = y;
    value["w"] = Json::Int64(width);
    value["h"] = Json::Int64(height);
    *out = std::move(value);
    return status::kOk;
  });
}

namespace {

bool HasAllKeys(const Json::Value& value) {
  return value.isMember("x") && value.isMember("y") && value.isMember("w") && value.isMember("h");
}

// Size values outside [0, UINT_MAX] cannot be a width or height.
bool FitsSize(int64_t v) {
  return v >= 0 && v <= int64_t(std::numeric_limits<unsigned>::max());
}

bool FitsInt(int64_t v) {
  return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// v rounded half away from zero into *out; false when v is not finite or
// the result leaves the int64 range used for the checks.
bool RoundScaled(double v, int64_t* out) {
  if (!std::isfinite(v) || std::fabs(v) >= 9.0e18) return false;
  *out = int64_t(std::round(v));
  return true;
}

}  // namespace

int Rect::FromJson(const Json::Value& value) {
  return CatchJsonErrors([&] {
    if (!HasAllKeys(value)) return status::kJsonKeyMissing;
    const int rx = value["x"].asInt();
    const int ry = value["y"].asInt();
    const int64_t rw = value["w"].asInt64();
    const int64_t rh = value["h"].asInt64();
    if (!FitsSize(rw) || !FitsSize(rh)) return status::kInvalidValue;
    *this = Rect(rx, ry, unsigned(rw), unsigned(rh));
    return status::kOk;
  });
}

int Rect::FromJson(const Json::Value& value, double scale) {
  return CatchJsonErrors([&] {
    if (!HasAllKeys(value)) return status::kJsonKeyMissing;
    int64_t rx = 0, ry = 0, rw = 0, rh = 0;
    if (!RoundScaled(value["x"].asDouble() * scale, &rx) ||
        !RoundScaled(value["y"].asDouble() * scale, &ry) ||
        !RoundScaled(value["w"].asDouble() * scale, &rw) ||
        !RoundScaled(value["h"].asDouble() * scale, &rh)) {
      return status::kInvalidValue;
    }
    if (!FitsInt(rx) || !FitsInt(ry) || !FitsSize(rw) || !FitsSize(rh)) {
      return status::kInvalidValue;
    }
    *this = Rect(int(rx), int(ry), unsigned(rw), unsigned(rh));
    return status::kOk;
  });
}

int Rect::FromJson(const Json::Value& parent, const std::string& key, double scale) {
  return CatchJsonErrors([&] {
    if (!parent.isMember(key)) return status::kJsonKeyMissing;
    return FromJson(parent[key], scale);
  });
}

}  // namespace tavri
