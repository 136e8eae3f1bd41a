/*
 * Checks JsonConfigHelper against fixed texts, random numbers and temporary files: typed getters,
 * loading, compact and styled writing, and merging. Texts mostly enter through Parsed, which also
 * accepts the byte-complemented form that Complemented produces. Results are then compared as
 * exact bytes, as status codes, or as JSON values after reading the written text back.
 * StyledWithoutWhitespace derives the expected compact text from the library's own styled writer,
 * so the two writers are held to the same bytes. Apart from temporary files, the tests share no
 * state.
 */
#include "common/config/json_config_helper.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "common/config/json_text_writer.h"
#include "common/utility/file_utility.h"
#include "testsupport/log_capture.h"
#include "testsupport/strict_json.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. A text that fails to load is therefore reported, and the caller goes on with a null root.
// Passing true lets the same helper take plain and complemented texts.
JsonConfigHelper Parsed(const std::string& text) {
  JsonConfigHelper helper;
  EXPECT_EQ(helper.LoadFromString(text, true), 0) << text;
  return helper;
}

// Complementing is its own inverse, since 255 - (255 - b) is b, so the function serves for
// encoding as well as decoding. For example '{' (0x7B) becomes 0x84 and back.
std::string Complemented(const std::string& text) {
  std::string out;
  InvertBytes(text, &out);
  return out;
}

TEST(JsonConfigHelper, TypedGettersReadMembers) {
  // Several members sit at conversion edges: big is 2^64 - 1 and fits only an unsigned 64-bit
  // integer, neg lies below the 32-bit range, and two is a real with a whole value, which the
  // integer getter must accept as 2.
  JsonConfigHelper h = Parsed(R"({"b": true, "i": -3, "u": 7, "f": 0.5, "d": 2.25, "s": "x",
      "big": 18446744073709551615, "neg": -9000000000, "two": 2.0,
      "ia": [1, 2, 3], "da": [0.5, 1], "sa": ["p", "q"]})");
  bool b = false;
  int i = 0;
  unsigned u = 0;
  float f = 0;
  double d = 0;
  std::string s;
  uint64_t big = 0;
  int64_t neg = 0;
  EXPECT_EQ(h.GetBool("b", &b), 0);
  EXPECT_TRUE(b);
  EXPECT_EQ(h.GetInt("i", &i), 0);
  EXPECT_EQ(i, -3);
  EXPECT_EQ(h.GetUInt("u", &u), 0);
  EXPECT_EQ(u, 7u);
  EXPECT_EQ(h.GetFloat("f", &f), 0);
  EXPECT_EQ(f, 0.5f);
  EXPECT_EQ(h.GetDouble("d", &d), 0);
  EXPECT_EQ(d, 2.25);
  EXPECT_EQ(h.GetString("s", &s), 0);
  EXPECT_EQ(s, "x");
  EXPECT_EQ(h.GetUInt64("big", &big), 0);
  EXPECT_EQ(big, 18446744073709551615ull);
  EXPECT_EQ(h.GetInt64("neg", &neg), 0);
  EXPECT_EQ(neg, -9000000000ll);
  EXPECT_EQ(h.GetInt("two", &i), 0);
  EXPECT_EQ(i, 2);

  // Starts with a stale 9, so the comparison below fails if the getter appends instead of clearing
  // first.
  std::vector<int> ia{9};
  std::vector<double> da;
  std::vector<std::string> sa;
  EXPECT_EQ(h.GetIntArray("ia", &ia), 0);
  EXPECT_EQ(ia, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(h.GetDoubleArray("da", &da), 0);
  // The second element is written as the integer 1 and must still arrive as the double 1.0.
  EXPECT_EQ(da, (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(h.GetStringArray("sa", &sa), 0);
  EXPECT_EQ(sa, (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(h.GetIntArray("i", &ia), 0);  // a number gives an empty list
  EXPECT_TRUE(ia.empty());
  // Names come back sorted rather than in text order; "b" is first because it is a prefix of "big"
  // and so sorts before it.
  EXPECT_EQ(h.GetKeys().front(), "b");
  EXPECT_EQ(h.GetKeys().size(), 12u);
}

TEST(JsonConfigHelper, MissingKeyLeavesOutputUntouched) {
  // Covers an object without the key and three roots that have no members at all. A getter must
  // answer -10302 for each of them instead of raising the library's exception.
  for (const char* text : {R"({"a": 1})", "[1, 2]", "null", "5"}) {
    JsonConfigHelper h = Parsed(text);
    int i = 42;
    std::string s = "keep";
    std::vector<int> list{1};
    EXPECT_EQ(h.GetInt("missing", &i), -10302) << text;
    EXPECT_EQ(h.GetString("missing", &s), -10302) << text;
    EXPECT_EQ(h.GetIntArray("missing", &list), -10302) << text;
    EXPECT_EQ(i, 42);
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(list.size(), 1u);
    EXPECT_FALSE(h.HasKey("missing"));
  }
  // A default-constructed helper has a null root, which like an array yields no names.
  EXPECT_TRUE(JsonConfigHelper().GetKeys().empty());
  EXPECT_TRUE(Parsed("[1]").GetKeys().empty());
}

TEST(JsonConfigHelper, WrongTypesReachTheReaderAsJsonTypeError) {
  JsonConfigHelper h = Parsed(R"({"s": "text", "o": {"x": 1}, "n": -1, "huge": 1e40, "ia": [1, "z"]})");
  // Wraps a getter the way a reader body would be, so an exception raised inside it shows up as a
  // status that can be compared.
  const auto read = [&](auto getter) { return CatchJsonErrors([&] { return getter(); }); };
  int i = 0;
  unsigned u = 0;
  std::string s;
  std::vector<int> list;
  EXPECT_EQ(read([&] { return h.GetInt("s", &i); }), -10309);
  EXPECT_EQ(read([&] { return h.GetString("o", &s); }), -10309);
  // The type is numeric here, but -1 is outside the unsigned range; 1e40 below is likewise too
  // large for an int. Range errors share the code of type errors.
  EXPECT_EQ(read([&] { return h.GetUInt("n", &u); }), -10309);
  EXPECT_EQ(read([&] { return h.GetInt("huge", &i); }), -10309);
  EXPECT_EQ(read([&] { return h.GetIntArray("o", &list); }), -10309);
  // The list itself is an array, and its first element converts; the failure comes from "z".
  EXPECT_EQ(read([&] { return h.GetIntArray("ia", &list); }), -10309);
  // A status that the getter returns passes through the wrapper unchanged; only exceptions are
  // translated.
  EXPECT_EQ(read([&] { return h.GetInt("missing", &i); }), -10302);
  EXPECT_TRUE(h.IsString("s"));
  EXPECT_FALSE(h.IsString("o"));
}

TEST(JsonConfigHelper, LoadsPlainAndComplementedTexts) {
  const std::string text = "// a comment\n{\"a\": [1, 2], /* inline */ \"b\": {\"c\": \"d\"}}\n";
  JsonConfigHelper plain = Parsed(text);
  JsonConfigHelper encoded = Parsed(Complemented(text));
  // Equality of JSON values compares content and not the attached comments.
  EXPECT_EQ(plain.GetRoot(), encoded.GetRoot());
  EXPECT_EQ(plain.GetRoot()["b"]["c"].asString(), "d");

  JsonConfigHelper h;
  // With allowEncoded off there is no second attempt, so complemented bytes are simply text that
  // does not parse.
  EXPECT_EQ(h.LoadFromString(Complemented(text), false), -10300);
  EXPECT_EQ(h.LoadFromString("{not json", true), -10300);
  EXPECT_EQ(h.LoadFromString(Complemented("{not json"), true), -10300);
}

// The reader keeps the members read before an error; a failed load shows none
// of them, nor anything of an earlier load.
TEST(JsonConfigHelper, FailedLoadLeavesAnEmptyRoot) {
  // Ends after the name "d", so the parser has already read "a" and "b" when it meets the error.
  const std::string cut = "{\"a\": 1, \"b\": {\"c\": 2}, \"d\": ";
  for (const bool complemented : {false, true}) {
    for (const bool allowEncoded : {false, true}) {
      SCOPED_TRACE(testing::Message() << "complemented " << complemented << ", allowEncoded "
                                      << allowEncoded);
      JsonConfigHelper h;
      // An earlier successful load gives the root something to lose; without it, a stale root
      // could not be told from a cleared one.
      ASSERT_EQ(h.LoadFromString("{\"old\": true}", false), 0);
      EXPECT_EQ(h.LoadFromString(complemented ? Complemented(cut) : cut, allowEncoded), -10300);
      EXPECT_TRUE(h.GetRoot().isNull());
      EXPECT_FALSE(h.HasKey("a"));
      EXPECT_FALSE(h.HasKey("old"));
    }
  }
}

// The reader throws beyond its nesting limit; the text then does not parse.
TEST(JsonConfigHelper, TooDeeplyNestedTextDoesNotParse) {
  struct Case {
    const char* what;
    std::string text;
    int code;
  };
  const Case cases[] = {
      {"arrays 900 deep", std::string(900, '[') + std::string(900, ']'), 0},
      {"arrays 5000 deep", std::string(5000, '[') + std::string(5000, ']'), -10300},
      {"objects 5000 deep", [] {
         // Builds 5000 nested objects around the number 1, with matching braces, so depth is the
         // only reason for the failure.
         std::string text;
         for (int i = 0; i < 5000; ++i) text += "{\"a\": ";
         return text + "1" + std::string(5000, '}');
       }(), -10300},
  };
  for (const Case& c : cases) {
    for (bool complemented : {false, true}) {
      JsonConfigHelper helper;
      EXPECT_EQ(helper.LoadFromString(complemented ? Complemented(c.text) : c.text, true), c.code)
          << c.what << (complemented ? ", complemented" : "");
    }
    // Repeats the load without the second attempt, so the nesting error must turn into -10300 on
    // the first parse too.
    JsonConfigHelper plainOnly;
    EXPECT_EQ(plainOnly.LoadFromString(c.text, false), c.code) << c.what;
  }
}

TEST(JsonConfigHelper, LoadsComplementedFileEqualToPlainFile) {
  test::TempDir dir;
  const std::string text = "{\"model_key_set\": [\"a\"], \"common_path\": \"/m\", \"w\": 0.125}";
  JsonConfigHelper plain(dir.Write("plain.json", text));
  JsonConfigHelper encoded(dir.Write("encoded.json", Complemented(text)));
  // Guards the comparison below: if both loads failed, both roots would be null and would compare
  // equal.
  ASSERT_TRUE(plain.HasKey("w"));
  EXPECT_EQ(plain.GetRoot(), encoded.GetRoot());

  // Has to be in place before the failing load, whose log line is checked.
  test::LogCapture capture;
  JsonConfigHelper missing;
  EXPECT_EQ(missing.LoadFromFile(dir.File("none.json")), -10012);
  EXPECT_TRUE(capture.Contains("read file content failed: " + dir.File("none.json")));
  // The constructor returns no status, so the null root is the sign of a failed load.
  EXPECT_TRUE(JsonConfigHelper(dir.File("none.json")).GetRoot().isNull());
}

TEST(JsonConfigHelper, CompactText) {
  // Each pair holds the input and its expected compact text. Commas, colons and comment marks
  // inside strings must survive, while real comments vanish. Members are written in sorted order,
  // so "nl" comes before "tab".
  const std::pair<std::string, std::string> cases[] = {
      {R"({"a": 1, "b": [1, 2]})", R"({"a": 1, "b": [1, 2]})"},
      {R"({"s": "x,y:z"})", R"({"s": "x,y:z"})"},
      {R"({"s": "say \"hi, you\""})", R"({"s": "say \"hi, you\""})"},
      {R"({"s": "back\\", "t": "a b"})", R"({"s": "back\\", "t": "a b"})"},
      {R"({"o": {"tab": "\t", "nl": "\n"}})", R"({"o": {"nl": "\n", "tab": "\t"}})"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"\"text\"", "\"text\""},
      {"// header \"quoted\"\n{\"a\": \"//x\" /* \", */, \"b\": 2} // tail", R"({"a": "//x", "b": 2})"},
  };
  for (const auto& c : cases) {
    JsonConfigHelper h = Parsed(c.first);
    const std::string compact = h.ToCompactString();
    EXPECT_EQ(compact, c.second) << c.first;
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    JsonConfigHelper again = Parsed(compact);
    EXPECT_EQ(again.GetRoot(), h.GetRoot()) << compact;
  }
}

// The text the compact form had when it was the styled text with its
// whitespace dropped; the one-pass writer keeps these bytes.
std::string StyledWithoutWhitespace(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const std::string styled = Json::StyledWriter().write(value);
#pragma GCC diagnostic pop
  std::string out;
  bool inString = false;
  for (size_t i = 0; i < styled.size(); ++i) {
    const char c = styled[i];
    // Copies a backslash together with the character after it, so an escaped quote never reaches
    // the toggle below. In "say \"hi\"" only the outer two quotes switch inString.
    if (c == '\\') {
      out.push_back(c);
      if (i + 1 < styled.size()) out.push_back(styled[++i]);
      continue;
    }
    if (c == '"') inString = !inString;
    if (!inString && (c == '\t' || c == '\r' || c == '\n' || c == ' ')) continue;
    out.push_back(c);
    // Puts back the single blank after separators: the styled "a" : 1 first loses its blanks and
    // then becomes "a": 1.
    if (!inString && (c == ',' || c == ':')) out.push_back(' ');
  }
  return out;
}

TEST(JsonConfigHelper, CompactTextHasTheBytesOfTheStyledTextWithoutWhitespace) {
  const std::string texts[] = {
      R"({"b": [1, -2, 3.25, 1e300, -0.0, 0.1, 18446744073709551615, -9223372036854775808],
          "a": {"t": true, "f": false, "n": null, "e": [], "o": {}},
          "long": [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38]]})",
      R"({"s": "ctl \u0001\u001f\b\f\n\r\t del \u007f slash / quote \" back \\"})",
      R"({"\u00e9t\u00e9": "\u4e2d\u6587 \ud83d\ude00 \uffff \u0800 \u07ff"})",
      R"(["a b", {"x y": "p, q: r"}, 12345678901234567, 1.5e-300])",
  };
  for (const std::string& text : texts) {
    const JsonConfigHelper h = Parsed(text);
    EXPECT_EQ(h.ToCompactString(), StyledWithoutWhitespace(h.GetRoot())) << text;
  }

  // Numbers at the edges of the formats, and doubles of every exponent.
  JsonConfigHelper numbers;
  // The root is still null; the first append turns it into an array, and the reference stays bound
  // to it.
  Json::Value& list = numbers.GetRoot();
  for (double v : {0.0, -0.0, 1.0, -1.5, 0.1, 1.0 / 3, 1e16, 1e17, 123456789012345678.0, 1e-5,
                   1e-4, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308}) {
    list.append(v);
  }
  for (Json::Int64 v : {Json::Int64(0), Json::Int64(-1), std::numeric_limits<Json::Int64>::min(),
                        std::numeric_limits<Json::Int64>::max()}) {
    list.append(v);
  }
  list.append(std::numeric_limits<Json::UInt64>::max());
  // Whole numbers of 1/1024ths below 1e7 take a shorter path: its edges, and
  // random ones of every scale.
  for (double v : {1.0 / 1024, 1.0 / 2048, 3.0 / 2048, 1023.0 / 1024, 0.5, 0.75, 1e7,
                   1e7 - 1.0 / 1024, -(1e7 - 1.0 / 1024), 9999999.0, 1e7 + 1.0, 0.0009765625,
                   123.4560546875, -2.5}) {
    list.append(v);
  }
  // Fixed seeds give the same numbers on every run, so a failure can be reproduced.
  std::mt19937_64 ticks(27);
  for (int i = 0; i < 20000; ++i) {
    // The remainder stays below 1e7 * 1024, so each value fits the shorter path exactly. Shifting
    // by 0 to 33 bits spreads the magnitudes: at 33 only 0 or 1 is left, giving 0 or 1/1024.
    const double v = double(int64_t(ticks() % 10240000000u) >> (i % 34)) / 1024.0;
    list.append(i % 2 ? -v : v);
  }
  std::mt19937_64 bits(14);
  for (int i = 0; i < 20000; ++i) {
    double v;
    const uint64_t pattern = bits();
    std::memcpy(&v, &pattern, sizeof(v));
    // Random bit patterns include NaN and infinities, which the two writers print differently by
    // design; they would break the comparison.
    if (std::isfinite(v)) list.append(v);
  }
  EXPECT_EQ(numbers.ToCompactString(), StyledWithoutWhitespace(list));

  // An array filled out of order holds only the elements set; the others are null.
  JsonConfigHelper sparse;
  // Setting index 3 first makes the size 4 while only two elements are stored. The writer must
  // therefore go through the indices, since iterating over stored elements would drop the nulls at
  // 0 and 2.
  sparse.GetRoot()["list"][3] = 1;
  sparse.GetRoot()["list"][1] = "b";
  EXPECT_EQ(sparse.ToCompactString(), R"({"list": [null, "b", null, 1]})");
  EXPECT_EQ(sparse.ToCompactString(), StyledWithoutWhitespace(sparse.GetRoot()));
}

// Strings reach the compact text byte for byte however they are encoded, and
// member names in full, so the text reads back to the same value.
TEST(JsonConfigHelper, CompactTextReadsBackToTheSameValue) {
  struct Case {
    const char* what;
    std::string name;
    std::string value;
    std::string text;  // the expected compact text
  };
  const Case cases[] = {
      // C4 A3 happens to be UTF-8 (U+0123); D0 CD is not.
      {"GBK value", "file", "\xc4\xa3\xd0\xcd.bin", "{\"file\": \"\\u0123\xd0\xcd.bin\"}"},
      {"GBK name", "\xd6\xd0\xce\xc4", "x", "{\"\xd6\xd0\xce\xc4\": \"x\"}"},
      {"NUL in a name", std::string("a\0b", 3), "x", "{\"a\\u0000b\": \"x\"}"},
      {"NUL in a value", "v", std::string("a\0b", 3), "{\"v\": \"a\\u0000b\"}"},
      {"UTF-8 as escapes", "v", "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80",
       "{\"v\": \"\\u00e9\\u4e2d\\ud83d\\ude00\"}"},
      {"lone continuation byte", "v", "a\x80z", "{\"v\": \"a\x80z\"}"},
      {"sequence cut by the end", "v", "a\xe4\xb8", "{\"v\": \"a\xe4\xb8\"}"},
      {"encoded surrogate", "v", "\xed\xa0\x80", "{\"v\": \"\xed\xa0\x80\"}"},
      {"overlong slash", "v", "\xc0\xaf", "{\"v\": \"\xc0\xaf\"}"},
      {"beyond U+10FFFF", "v", "\xf4\x90\x80\x80", "{\"v\": \"\xf4\x90\x80\x80\"}"},
      {"bad byte then UTF-8", "v", "\xff\xc3\xa9", "{\"v\": \"\xff\\u00e9\"}"},
  };
  for (const Case& c : cases) {
    JsonConfigHelper h;
    h.GetRoot()[c.name] = c.value;
    const std::string compact = h.ToCompactString();
    EXPECT_EQ(compact, c.text) << c.what;
    JsonConfigHelper again;
    // Encoded input is not allowed here, so the compact text has to parse as it stands.
    ASSERT_EQ(again.LoadFromString(compact, false), 0) << c.what;
    EXPECT_EQ(again.GetRoot(), h.GetRoot()) << c.what;
    // Comparing whole strings catches a name cut at its NUL, such as "a" in place of the
    // three-byte name.
    EXPECT_EQ(again.GetKeys(), std::vector<std::string>{c.name}) << c.what;
  }
}

TEST(JsonConfigHelper, SaveWritesStyledTextAndReportsFailures) {
  test::TempDir dir;
  JsonConfigHelper h = Parsed(R"({"a": {"b": [1, 2]}, "c": "d"})");
  const std::string path = dir.File("out.json");
  ASSERT_EQ(h.SaveToFile(path), 0);
  std::string text;
  ASSERT_EQ(ReadFileToString(path, &text), 0);
  // Pins the library's styled layout: a three-blank indent and a blank on both sides of the colon.
  EXPECT_NE(text.find("\n   \"c\" : \"d\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  JsonConfigHelper back(path);
  EXPECT_EQ(back.GetRoot(), h.GetRoot());

  test::LogCapture capture;
  EXPECT_EQ(h.SaveToFile(dir.File("no/dir/out.json")), -10006);
  EXPECT_TRUE(capture.Contains("save json fail " + dir.File("no/dir/out.json")));
  // On Linux this device opens normally but fails writes with a full-disk error, so the test
  // reaches failures that show up only after opening. It is skipped where the device does not
  // exist.
  if (FileExists("/dev/full")) {
    EXPECT_EQ(h.SaveToFile("/dev/full"), -10006);
  }
}

// JSON has no token for NaN or the infinities: both writers put 0.0 in their
// place, so every text parses strictly (the JSON library's own writer would
// give null and 1e+9999).
TEST(JsonConfigHelper, NonFiniteRealsAreWrittenAsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  JsonConfigHelper h;
  Json::Value& root = h.GetRoot();
  root["nan"] = nan;
  root["negative_nan"] = -nan;
  root["inf"] = inf;
  root["list"].append(-inf);
  root["list"].append(1.5);
  root["deep"]["x"]["y"] = inf;
  root["finite"] = 2.0;
  const std::string compact = h.ToCompactString();
  EXPECT_EQ(compact,
            R"({"deep": {"x": {"y": 0.0}}, "finite": 2.0, "inf": 0.0, "list": [0.0, 1.5], )"
            R"("nan": 0.0, "negative_nan": 0.0})");
  std::string problem;
  EXPECT_TRUE(test::IsStrictJson(compact, &problem)) << problem;

  test::TempDir dir;
  ASSERT_EQ(h.SaveToFile(dir.File("out.json")), 0);
  std::string saved;
  ASSERT_EQ(ReadFileToString(dir.File("out.json"), &saved), 0);
  EXPECT_TRUE(test::IsStrictJson(saved, &problem)) << problem;
  JsonConfigHelper back(dir.File("out.json"));
  // The zeros read back as ordinary reals, so the saved file yields the same compact text as the
  // original helper.
  EXPECT_EQ(back.ToCompactString(), compact);
  // The value itself is not changed by writing it.
  EXPECT_TRUE(std::isnan(root["nan"].asDouble()));
  EXPECT_TRUE(HasNonFiniteReal(root));

  // The copy for the library's writers: zeros in place, comments and every
  // other value kept.
  Json::Value commented;
  // The line break after the comment ends it, so the comma that follows is still read as JSON and
  // the comment attaches to the value 1.5.
  std::istringstream text("{\"a\": 1.5 // kept\n, \"b\": [\"s\", true, null, {}]}");
  std::string errors;
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &commented, &errors));
  // Added after parsing, because no JSON text can express an infinity.
  commented["c"] = -inf;
  EXPECT_TRUE(HasNonFiniteReal(commented));
  const Json::Value finite = WithFiniteReals(commented);
  EXPECT_FALSE(HasNonFiniteReal(finite));
  EXPECT_EQ(finite["c"], Json::Value(0.0));
  EXPECT_EQ(finite["a"], commented["a"]);
  EXPECT_EQ(finite["b"], commented["b"]);
  EXPECT_TRUE(finite["a"].hasComment(Json::commentAfterOnSameLine));
  // A huge but finite real must not count, nor a string that merely spells nan.
  EXPECT_FALSE(HasNonFiniteReal(Json::Value(1e308)));
  EXPECT_FALSE(HasNonFiniteReal(Json::Value("nan")));
}

TEST(JsonConfigHelper, Merge) {
  struct Case {
    const char* target;
    const char* source;
    int code;
    const char* result;
  } cases[] = {
      {R"({"a": {"y": 2}, "b": 3})", R"({"a": {"x": 1}})", 0, R"({"a": {"x": 1, "y": 2}, "b": 3})"},
      {R"({"a": 1})", "[1, 2]", 0, "[1, 2]"},
      {R"({"a": [1, 2, 3]})", R"({"a": [9]})", 0, R"({"a": [9]})"},
      {"null", R"({"a": 1})", 0, R"({"a": 1})"},
      {R"({"a": 1})", "null", -10000, R"({"a": 1})"},
      // a null member is copied and the rest of the source still applies
      {R"({"a": 1, "b": 2})", R"({"a": null, "b": 5, "c": 6})", 0, R"({"a": null, "b": 5, "c": 6})"},
      // an object replaces a scalar member
      {R"({"a": 1, "k": 0})", R"({"a": {"x": 1}})", 0, R"({"a": {"x": 1}, "k": 0})"},
      {R"({"a": {"b": {"c": 1, "d": 2}}})", R"({"a": {"b": {"d": 3}}})", 0, R"({"a": {"b": {"c": 1, "d": 3}}})"},
  };
  for (const Case& c : cases) {
    // Merge takes both arguments as non-const references, so each case works on its own copies.
    Json::Value target = Parsed(c.target).GetRoot();
    Json::Value source = Parsed(c.source).GetRoot();
    EXPECT_EQ(JsonConfigHelper::Merge(target, source), c.code) << c.target << " <- " << c.source;
    // Also runs for the refused null source, where the target must still equal its starting value.
    EXPECT_EQ(target, Parsed(c.result).GetRoot()) << c.target << " <- " << c.source;
  }
}

TEST(JsonConfigHelper, MemberAccessAndRootAssignment) {
  JsonConfigHelper h;
  // Assigning through the returned reference writes into the root, which turns from null into an
  // object on the way.
  h.GetMember("x") = 5;
  EXPECT_TRUE(h.GetRoot().isObject());
  EXPECT_TRUE(h.HasKey("x"));
  Json::Value array(Json::arrayValue);
  array.append("first");
  EXPECT_EQ(h.SetRoot(array), 0);
  EXPECT_EQ(h.GetElement(0).asString(), "first");
  array[0] = "changed";  // the helper holds a copy
  EXPECT_EQ(h.GetElement(0).asString(), "first");
  JsonConfigHelper copy;
  // Assigns from a JSON value, so this goes through the helper's own operator= and not through its
  // copy assignment.
  copy = h.GetRoot();
  EXPECT_EQ(copy.GetRoot(), h.GetRoot());
}

}  // namespace
}  // namespace tavri
