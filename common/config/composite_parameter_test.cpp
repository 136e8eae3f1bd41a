#include "common/config/composite_parameter.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/config/member_lookup.h"
#include "testsupport/model_framework_test_doubles.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

using test::RecordingParam;
using test::TestCompositeParam;

// May return null after a failed lookup, so the tests assert on the pointer before they read
// through it.
RecordingParam* Member(const CompositeParameter& composite, const std::string& key) {
  RecordingParam* param = nullptr;
  EXPECT_EQ(GetParamAs(composite, key, &param), 0) << key;
  return param;
}

// Takes the lookup as a member pointer so that one helper serves both key maps, and folds the
// error into the text: an unknown key gives "code -10037", which can be compared like any key.
std::string KeyOf(int (CompositeParameter::*lookup)(const std::string&, std::string*) const,
                  const CompositeParameter& composite, const std::string& objectKey) {
  std::string key;
  const int code = (composite.*lookup)(objectKey, &key);
  return code == 0 ? key : "code " + std::to_string(code);
}

// Without key maps an object key is its own parameter key and model key. A key that was not listed
// is unknown to both maps and has no set.
TEST(CompositeParameter, LoadsMembersUnderTheirObjectKeys) {
  TestCompositeParam composite;
  ASSERT_EQ(composite.Load(R"({"object_key_set": ["b", "a"], "common_path": "/models",
      "a": {"type": "recording", "config": {"t": 0.5}}, "b": {"type": "recording"}})"), 0);
  ASSERT_NE(Member(composite, "a"), nullptr);
  EXPECT_EQ(Member(composite, "a")->texts,
            std::vector<std::string>{R"({"common_path": "/models", "t": 0.5})"});
  ASSERT_NE(Member(composite, "b"), nullptr);
  EXPECT_EQ(Member(composite, "b")->LastText(), R"({"common_path": "/models"})");
  for (const char* key : {"a", "b"}) {
    EXPECT_EQ(KeyOf(&CompositeParameter::GetParamKey, composite, key), key);
    EXPECT_EQ(KeyOf(&CompositeParameter::GetModelKey, composite, key), key);
  }
  EXPECT_EQ(KeyOf(&CompositeParameter::GetParamKey, composite, "c"), "code -10037");
  EXPECT_EQ(KeyOf(&CompositeParameter::GetModelKey, composite, "c"), "code -10037");
  EXPECT_EQ(composite.GetParam("c"), nullptr);
}

// With a mapped to p, the entry is read from "p" and the set is stored under "p", so nothing is
// found under "a". The name "unlisted" stands in the map but not in the key list, and stays
// unknown.
TEST(CompositeParameter, ParamKeyMapRenamesTheMember) {
  TestCompositeParam composite;
  // Entry "a" would fail if it were read.
  ASSERT_EQ(composite.Load(R"({"object_key_set": ["a", "b"], "common_path": "/m",
      "param_key_map": {"a": "p", "unlisted": "q"},
      "a": {"type": "recording", "config": {"fail_with": -1}},
      "p": {"type": "recording", "config": {"from": "p"}}, "b": {"type": "recording"}})"), 0);
  ASSERT_NE(Member(composite, "p"), nullptr);
  EXPECT_EQ(Member(composite, "p")->LastText(), R"({"common_path": "/m", "from": "p"})");
  EXPECT_EQ(composite.GetParam("a"), nullptr);
  EXPECT_EQ(KeyOf(&CompositeParameter::GetParamKey, composite, "a"), "p");
  // Lookups go from object key to parameter key only: p is a target here, not an object key.
  EXPECT_EQ(KeyOf(&CompositeParameter::GetParamKey, composite, "p"), "code -10037");
  EXPECT_EQ(KeyOf(&CompositeParameter::GetParamKey, composite, "unlisted"), "code -10037");
  // The two maps are independent, so renaming the parameter key leaves the model key at its
  // identity mapping.
  EXPECT_EQ(KeyOf(&CompositeParameter::GetModelKey, composite, "a"), "a");
  EXPECT_EQ(KeyOf(&CompositeParameter::GetParamKey, composite, "b"), "b");
}

// Several object keys may share one model key and one parameter key, as left and right do here,
// while solo is named by neither map and keeps its own key.
TEST(CompositeParameter, ModelKeyMapAndSharedTargets) {
  TestCompositeParam composite;
  ASSERT_EQ(composite.Load(R"({"object_key_set": ["left", "right", "solo"], "common_path": "/m",
      "model_key_map": {"left": "eye_model", "right": "eye_model"},
      "param_key_map": {"left": "eye", "right": "eye"},
      "eye": {"type": "recording"}, "solo": {"type": "recording"}})"), 0);
  EXPECT_EQ(KeyOf(&CompositeParameter::GetModelKey, composite, "left"), "eye_model");
  EXPECT_EQ(KeyOf(&CompositeParameter::GetModelKey, composite, "right"), "eye_model");
  EXPECT_EQ(KeyOf(&CompositeParameter::GetModelKey, composite, "solo"), "solo");
  EXPECT_EQ(KeyOf(&CompositeParameter::GetParamKey, composite, "left"), "eye");
  EXPECT_EQ(KeyOf(&CompositeParameter::GetParamKey, composite, "right"), "eye");
  // Both object keys answer with the one stored set.
  RecordingParam* left = nullptr;
  RecordingParam* right = nullptr;
  // FindPartParam takes the object key, so "left" leads through the key map to the set stored
  // under "eye".
  ASSERT_EQ(FindPartParam(composite, "left", &left), 0);
  ASSERT_EQ(FindPartParam(composite, "right", &right), 0);
  EXPECT_EQ(left, right);
}

// The config names a file under "/nowhere" that would give -10012 if it were read. Code 0 proves
// that the type is looked at first.
TEST(CompositeParameter, NullParamIsSkippedBeforeItsConfigIsRead) {
  TestCompositeParam composite;
  ASSERT_EQ(composite.Load(R"({"object_key_set": ["a", "b"], "common_path": "/nowhere",
      "a": {"type": "null_param", "config": "/missing.json"}, "b": {"type": "recording"}})"), 0);
  EXPECT_EQ(composite.GetParam("a"), nullptr);
  EXPECT_NE(composite.GetParam("b"), nullptr);
  // The object key stays known; its set is absent.
  EXPECT_EQ(KeyOf(&CompositeParameter::GetParamKey, composite, "a"), "a");
  RecordingParam* a = nullptr;
  // The lookup gets past the key map and fails at the missing set, so the code is -10008 and not
  // the -10037 of an unknown object key.
  EXPECT_EQ(FindPartParam(composite, "a", &a), -10008);
}

// Parameter sets are not shared by key: two composites loaded from the same text hold different
// objects, so changing one does not touch the other.
TEST(CompositeParameter, EachLoadMakesFreshSets) {
  const std::string text = R"({"object_key_set": ["a"], "common_path": "/m", "a": {"type": "recording"}})";
  TestCompositeParam first;
  TestCompositeParam second;
  ASSERT_EQ(first.Load(text), 0);
  ASSERT_EQ(second.Load(text), 0);
  ASSERT_NE(first.GetParam("a"), nullptr);
  EXPECT_NE(first.GetParam("a"), second.GetParam("a"));
}

// Copying a composite copies its maps and the shared pointers in them. One live instance after the
// copy shows that the set itself was not duplicated.
TEST(CompositeParameter, CopiesShareTheirMembers) {
  const int alive = RecordingParam::alive;
  auto original = std::make_unique<TestCompositeParam>();
  ASSERT_EQ(original->Load(R"({"object_key_set": ["a"], "common_path": "/m",
      "param_key_map": {"a": "p"}, "p": {"type": "recording", "config": {"v": 1}}})"), 0);
  const TestCompositeParam copy = *original;
  EXPECT_EQ(copy.GetParam("p"), original->GetParam("p"));
  EXPECT_EQ(RecordingParam::alive - alive, 1);
  // Destroying the original must leave the set alive, as the copy still holds a share in it.
  original.reset();
  ASSERT_NE(Member(copy, "p"), nullptr);
  EXPECT_EQ(Member(copy, "p")->LastText(), R"({"common_path": "/m", "v": 1})");
  EXPECT_EQ(KeyOf(&CompositeParameter::GetParamKey, copy, "a"), "p");
}

// The second of three members fails in three ways: with a code of its own, with an exception, and
// with an unknown type. In each case the first set stays, while the failed one and the one after
// it are absent.
TEST(CompositeParameter, FailedMemberIsNotStoredAndEarlierOnesStay) {
  const int alive = RecordingParam::alive;
  const struct {
    const char* second;
    int code;
  } cases[] = {
      {R"({"type": "recording", "config": {"fail_with": -5}})", -5},
      {R"({"type": "recording", "config": {"throw": 1}})", -10309},
      {R"({"type": "nonexistent"})", -10310},
  };
  for (const auto& c : cases) {
    TestCompositeParam composite;
    // The entry under test is joined at the end of the text; the key list, not the position in the
    // text, decides that it is loaded second.
    EXPECT_EQ(composite.Load(std::string(R"({"object_key_set": ["a", "b", "c"], "common_path": "/m",
        "a": {"type": "recording"}, "c": {"type": "recording"}, "b": )") + c.second + "}"),
              c.code)
        << c.second;
    EXPECT_NE(composite.GetParam("a"), nullptr);
    EXPECT_EQ(composite.GetParam("b"), nullptr);
    EXPECT_EQ(composite.GetParam("c"), nullptr);
    // Only a is alive: the set of b was released on failure and c was not created. The composite
    // of each case takes its sets with it, so the next case starts again from the same count.
    EXPECT_EQ(RecordingParam::alive - alive, 1) << c.second;
  }
  CompositeParameter base;
  // The base factory answers null for every type, so even "recording" gives -10310 here.
  EXPECT_EQ(base.Load(R"({"object_key_set": ["a"], "common_path": "/m", "a": {"type": "recording"}})"),
            -10310);
}

// The file's content reaches the member with the path added. A missing file gives -10012 and a log
// line with the full path.
TEST(CompositeParameter, ReadsStringConfigFromCommonPathPlusName) {
  test::TempDir dir;
  dir.Write("p.json", R"({"threshold": 3})");
  TestCompositeParam composite;
  ASSERT_EQ(composite.Load(test::JsonText(R"({"object_key_set": ["a"], "common_path": "%",
      "a": {"type": "recording", "config": "/p.json"}})", dir.Path())), 0);
  ASSERT_NE(Member(composite, "a"), nullptr);
  EXPECT_EQ(Member(composite, "a")->LastText(),
            R"({"common_path": ")" + dir.Path() + R"(", "threshold": 3})");
  // Created after the successful load, so the message can only come from the second one.
  test::LogCapture log;
  TestCompositeParam missing;
  EXPECT_EQ(missing.Load(test::JsonText(R"({"object_key_set": ["a"], "common_path": "%",
      "a": {"type": "recording", "config": "/q.json"}})", dir.Path())), -10012);
  EXPECT_TRUE(log.Contains("read file content failed: " + dir.Path() + "/q.json"));
}

// The common path is required even though this member has no config and reads no file.
TEST(CompositeParameter, MissingCommonPathFailsTheWholeLoad) {
  TestCompositeParam composite;
  EXPECT_EQ(composite.Load(R"({"object_key_set": ["a"], "a": {"type": "recording"}})"), -10302);
  EXPECT_EQ(composite.GetParam("a"), nullptr);
}

TEST(CompositeParameter, RefusesMalformedConfigurations) {
  test::TempDir dir;
  dir.Write("entry.json", R"({"type": "recording"})");
  // Each case breaks one step of the load. A key map must be an object with string values for the
  // listed keys: null counts as present with the wrong type and gives -10309. With a renamed to p,
  // an entry under "a" does not help: the entry "p" is missing, which gives -10037.
  const struct {
    const char* text;
    int code;
  } cases[] = {
      {"{", -10300},
      {R"({"common_path": "/m"})", -10302},
      {R"({"object_key_set": {"a": 1}, "common_path": "/m"})", -10309},
      {R"({"object_key_set": ["a", 2], "common_path": "/m"})", -10309},
      {R"({"object_key_set": [], "common_path": ["/m"]})", -10309},
      {R"({"object_key_set": ["a"], "common_path": "/m", "model_key_map": ["a"]})", -10309},
      {R"({"object_key_set": ["a"], "common_path": "/m", "param_key_map": {"a": 1}})", -10309},
      {R"({"object_key_set": ["a"], "common_path": "/m", "model_key_map": {"a": null}})", -10309},
      {R"({"object_key_set": ["a"], "common_path": "/m"})", -10037},
      {R"({"object_key_set": ["a"], "common_path": "/m", "param_key_map": {"a": "p"},
          "a": {"type": "recording"}})", -10037},
      // A string entry is not read as a file: it has no "type".
      {R"({"object_key_set": ["a"], "common_path": "%", "a": "%/entry.json"})", -10302},
      {R"({"object_key_set": ["a"], "common_path": "/m", "a": 1})", -10309},
      {R"({"object_key_set": ["a"], "common_path": "/m", "a": {"config": {}}})", -10302},
      {R"({"object_key_set": ["a"], "common_path": "/m", "a": {"type": 2}})", -10309},
      {R"({"object_key_set": ["a"], "common_path": "/m", "a": {"type": "recording", "config": true}})",
       -10309},
  };
  for (const auto& c : cases) {
    TestCompositeParam composite;
    EXPECT_EQ(composite.Load(test::JsonText(c.text, dir.Path())), c.code) << c.text;
    EXPECT_EQ(composite.GetParam("a"), nullptr) << c.text;
  }
}

// Parameter composites whose member configuration files lead back to a file
// being loaded: refused with -10309 instead of recursing.
TEST(CompositeParameter, RefusesCyclesOfConfigurationFiles) {
  // Here files are written to the directory before the load, and text is the outermost
  // configuration that leads into them.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* text;
  };
  // In the second case a loads one.json, whose b loads two.json, whose a names one.json while it
  // is still marked. In the third the file sets its own path ending in "/./", so it names itself
  // by a different text. Comparing canonical forms finds that both are the same file.
  const Case cases[] = {
      {"a file naming itself",
       {{"self.json", R"({"object_key_set": ["a"], "a": {"type": "composite",
           "config": "/self.json"}})"}},
       R"({"object_key_set": ["a"], "common_path": "%",
           "a": {"type": "composite", "config": "/self.json"}})"},
      {"two files naming each other",
       {{"one.json", R"({"object_key_set": ["b"], "b": {"type": "composite",
           "config": "/two.json"}})"},
        {"two.json", R"({"object_key_set": ["ok", "a"], "ok": {"type": "recording"},
           "a": {"type": "composite", "config": "/one.json"}})"}},
       R"({"object_key_set": ["a"], "common_path": "%",
           "a": {"type": "composite", "config": "/one.json"}})"},
      {"the same file by another path",
       {{"self.json", R"({"object_key_set": ["a"], "common_path": "%/./",
           "a": {"type": "composite", "config": "self.json"}})"}},
       R"({"object_key_set": ["a"], "common_path": "%",
           "a": {"type": "composite", "config": "/self.json"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    for (const auto& file : c.files) dir.Write(file.first, test::JsonText(file.second, dir.Path()));
    TestCompositeParam composite;
    EXPECT_EQ(composite.Load(test::JsonText(c.text, dir.Path())), -10309);
    // The refusal passes up through every level, so not even the outermost member is stored.
    EXPECT_EQ(composite.GetParam("a"), nullptr);
  }
  // One file used by two members, one inside the other's subtree, is no cycle.
  test::TempDir dir;
  dir.Write("leaf.json", R"({"v": 1})");
  dir.Write("inner.json", R"({"object_key_set": ["leaf"], "leaf": {"type": "recording",
      "config": "/leaf.json"}})");
  // The mark on leaf.json ends with the first member's pass, before inner is loaded. When inner
  // reads the file again, only inner.json is marked.
  TestCompositeParam composite;
  EXPECT_EQ(composite.Load(test::JsonText(R"({"object_key_set": ["leaf", "inner"],
      "common_path": "%", "leaf": {"type": "recording", "config": "/leaf.json"},
      "inner": {"type": "composite", "config": "/inner.json"}})", dir.Path())), 0);
}

// The inner composite has no path of its own and would fail with -10302 if the outer one did not
// hand down "/models".
TEST(CompositeParameter, NestedCompositeInheritsCommonPath) {
  TestCompositeParam outer;
  ASSERT_EQ(outer.Load(R"({"object_key_set": ["inner"], "common_path": "/models",
      "inner": {"type": "composite", "config": {"object_key_set": ["leaf"],
          "param_key_map": {"leaf": "leaf_param"}, "leaf_param": {"type": "recording"}}}})"), 0);
  TestCompositeParam* inner = nullptr;
  ASSERT_EQ(FindPartParam(outer, "inner", &inner), 0);
  RecordingParam* leaf = nullptr;
  // Each level resolves its own object keys: the outer one finds inner by identity, and the inner
  // one maps "leaf" to "leaf_param".
  ASSERT_EQ(FindPartParam(*inner, "leaf", &leaf), 0);
  EXPECT_EQ(leaf->LastText(), R"({"common_path": "/models"})");
}

}  // namespace
}  // namespace tavri
