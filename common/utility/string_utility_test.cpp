/*
 * Checks the text helpers against fixed expected strings and status codes. The failing conversions
 * run under a log capture, so that the message is checked together with the untouched output
 * value.
 */
#include "common/utility/string_utility.h"

#include <gtest/gtest.h>

#include "testsupport/log_capture.h"

namespace tavri {
namespace {

TEST(Base64Encode, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.first), c.second) << c.first;
}

TEST(Base64Encode, HighBytesAreUnsigned) {
  // 24 set bits make four sextets of 63, the last letter of the alphabet. The bytes 00 10 83 split
  // into 0, 1, 2, 3 and give ABCD.
  EXPECT_EQ(Base64Encode(std::string("\xff\xff\xff", 3)), "////");
  EXPECT_EQ(Base64Encode(std::string("\xfb\xff", 2)), "+/8=");
  EXPECT_EQ(Base64Encode(std::string("\x80", 1)), "gA==");
  EXPECT_EQ(Base64Encode(std::string("\x00\x10\x83", 3)), "ABCD");
}

TEST(DoubleToString, PrecisionAndNotation) {
  EXPECT_EQ(DoubleToString(2, true, 3.14159), "3.14");
  EXPECT_EQ(DoubleToString(3, false, 0.5), "0.5");
  EXPECT_EQ(DoubleToString(3, false, 1234567.0), "1.23e+06");
  // -0.25 is exact in binary, so this is a true tie, and it goes to the even digit 2.
  EXPECT_EQ(DoubleToString(1, true, -0.25), "-0.2");
}

TEST(StartsWith, Cases) {
  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_TRUE(StartsWith("abc", "abc"));
  EXPECT_TRUE(StartsWith("abcdef", "abc"));
  EXPECT_FALSE(StartsWith("ab", "abc"));
  EXPECT_FALSE(StartsWith("abd", "abc"));
}

TEST(StringTo, ConvertsWholeTextsOnly) {
  int value = 7;
  EXPECT_EQ(StringTo("2038", &value), 0);
  EXPECT_EQ(value, 2038);
  EXPECT_EQ(StringTo("-12", &value), 0);
  EXPECT_EQ(value, -12);

  test::LogCapture capture;
  for (const char* bad : {"", "12a", " 12", "12 ", "99999999999", "1.5"}) {
    // Resetting to 7 before each text shows that a failed conversion leaves the value alone.
    // 99999999999 fails because it exceeds int.
    value = 7;
    EXPECT_EQ(StringTo(bad, &value), -10031) << bad;
    EXPECT_EQ(value, 7) << bad;
  }
  const auto entries = capture.Entries();
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].priority, 6);
  EXPECT_NE(entries[1].text.find("invalid cast! at: "), std::string::npos);
  EXPECT_NE(entries[1].text.find(" value: 12a\n"), std::string::npos);
}

}  // namespace
}  // namespace tavri
