// JSON values written as text in tests.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "common/config/json_config_helper.h"

namespace tavri {
namespace test {

// The value of a JSON text; fails the test when the text does not parse.
inline Json::Value ParseJson(const std::string& text) {
  JsonConfigHelper helper;
  EXPECT_EQ(helper.LoadFromString(text, false), 0) << text;
  return helper.GetRoot();
}

// The compact text of a value (JsonConfigHelper::ToCompactString).
inline std::string CompactJson(const Json::Value& value) {
  JsonConfigHelper helper;
  helper = value;
  return helper.ToCompactString();
}

}  // namespace test
}  // namespace tavri
