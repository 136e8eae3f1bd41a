/*
 * Parses the whole text under JsonCpp's strict settings, then walks the tree to refuse numbers
 * that are not finite. The caller's value is written only on success and the problem text only on
 * failure.
 */
#include "testsupport/strict_json.h"

#include <cmath>
#include <memory>

#include <json/reader.h>

namespace tavri {
namespace test {
namespace {

bool AllFinite(const Json::Value& value) {
  if (value.isArray() || value.isObject()) {
    for (const Json::Value& child : value) {
      if (!AllFinite(child)) return false;
    }
    return true;
  }
  // Only real values can be infinite or NaN; integers, strings, booleans and null pass.
  return value.type() != Json::realValue || std::isfinite(value.asDouble());
}

}  // namespace

bool IsStrictJson(const std::string& text, std::string* problem, Json::Value* value,
                  DuplicateNames duplicates) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Must come after strictMode, which sets this key itself and would overwrite the caller's
  // choice.
  builder["rejectDupKeys"] = duplicates == DuplicateNames::kRefused;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    if (problem != nullptr) *problem = errors + " in: " + text.substr(0, 400);
    return false;
  }
  // A reader that takes an overflowing number as infinity would let it by.
  if (!AllFinite(root)) {
    if (problem != nullptr) *problem = "a number that is not finite in: " + text.substr(0, 400);
    return false;
  }
  if (value != nullptr) *value = std::move(root);
  return true;
}

}  // namespace test
}  // namespace tavri
