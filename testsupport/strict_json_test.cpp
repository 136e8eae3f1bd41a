/*
 * Tests IsStrictJson from both sides: texts that must pass, up to the largest finite double, and
 * texts that must fail with a reason given.
 */
#include "testsupport/strict_json.h"

#include <gtest/gtest.h>

namespace tavri {
namespace test {
namespace {

TEST(StrictJsonTest, AcceptsWhatEveryParserReads) {
  for (const char* text : {R"({"x": 0.0, "y": -1.5e-300, "n": null, "a": [1, true, "s"]})",
                           "[]", "{}", "[1.7976931348623157e308]", " [0] \n"}) {
    std::string problem;
    EXPECT_TRUE(IsStrictJson(text, &problem)) << problem;
  }
  Json::Value value;
  ASSERT_TRUE(IsStrictJson(R"({"chinPosition": {"x": 0.25}})", nullptr, &value));
  EXPECT_EQ(value["chinPosition"]["x"].asDouble(), 0.25);
}

TEST(StrictJsonTest, RefusesNonFiniteNumbersAndLaxSyntax) {
  for (const char* text :
       {R"({"x": NaN})", R"({"x": Infinity})", R"({"x": -Infinity})", R"({"x": 1e+9999})",
        R"({"x": -1e+9999})", "[1e400]", R"({"x": nan})", "// c\n{}", "{} x", R"({"a": 1, "a": 2})",
        "5", "", R"({'a': 1})", "[1,]"}) {
    std::string problem;
    EXPECT_FALSE(IsStrictJson(text, &problem)) << text;
    EXPECT_FALSE(problem.empty()) << text;
  }
  // The same text is refused in the list above, so only the mode makes the difference.
  EXPECT_TRUE(IsStrictJson(R"({"a": 1, "a": 2})", nullptr, nullptr, DuplicateNames::kAllowed));
  // Allowing duplicate names relaxes nothing else: the NaN is still refused.
  EXPECT_FALSE(IsStrictJson(R"({"a": 1, "a": NaN})", nullptr, nullptr, DuplicateNames::kAllowed));
}

}  // namespace
}  // namespace test
}  // namespace tavri
