#include "common/config/composite_model.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/config/member_lookup.h"
#include "testsupport/model_framework_test_doubles.h"
#include "common/config/model_map.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

using test::JsonText;
using test::Key;
using test::RecordingModel;
using test::TestCompositeModel;

// The recorded member of a composite, or a test failure.
RecordingModel& Member(const CompositeModel& composite, const std::string& name) {
  // EXPECT_EQ does not stop the function, and a reference cannot be null, so a failed lookup has
  // to leave by the exception.
  RecordingModel* model = nullptr;
  EXPECT_EQ(GetModelAs(composite, Key(name), &model), 0) << name;
  if (model == nullptr) throw std::logic_error("no member " + name);
  return *model;
}

// The key list puts b before a, while the entries stand the other way round. The expected texts
// are the compact form with the member names sorted, so "common_path" comes before "s" and "v"
// although it was added last.
TEST(CompositeModel, LoadsMembersInOrderAndRegistersThem) {
  TestCompositeModel composite;
  ASSERT_EQ(composite.Load(JsonText(R"({"model_key_set": ["@b", "@a"], "common_path": "/models",
      "@a": {"type": "recording", "config": {"v": 1, "s": "x, y"}},
      "@b": {"type": "recording"}})")), 0);
  EXPECT_EQ(Member(composite, "a").texts,
            std::vector<std::string>{R"({"common_path": "/models", "s": "x, y", "v": 1})"});
  // Without "config" the member receives only the inherited path.
  EXPECT_EQ(Member(composite, "b").texts,
            std::vector<std::string>{R"({"common_path": "/models"})"});
  // The composite and the registry must answer with the same pointer, since the composite holds no
  // model of its own.
  EXPECT_EQ(ModelMap::GetInstance()->Find(Key("a")), composite.GetModel(Key("a")));
  EXPECT_EQ(ModelMap::GetInstance()->Find(Key("b")), composite.GetModel(Key("b")));
  EXPECT_EQ(composite.GetModel(Key("c")), nullptr);
}

// MemberText adds the path only when it is absent, so "/own" wins over the "/models" of the
// composite.
TEST(CompositeModel, KeepsAMemberOwnCommonPath) {
  TestCompositeModel composite;
  ASSERT_EQ(composite.Load(JsonText(R"({"model_key_set": ["@a"], "common_path": "/models",
      "@a": {"type": "recording", "config": {"common_path": "/own"}}})")), 0);
  EXPECT_EQ(Member(composite, "a").LastText(), R"({"common_path": "/own"})");
}

// A null_model entry succeeds without reaching the ModelMap, so the key is missing from both maps,
// and a typed lookup reports -10008 instead of handing out a null model.
TEST(CompositeModel, NullModelLeavesTheKeyEmpty) {
  TestCompositeModel composite;
  ASSERT_EQ(composite.Load(JsonText(R"({"model_key_set": ["@a", "@b"], "common_path": "/m",
      "@a": {"type": "recording"}, "@b": {"type": "null_model"}})")), 0);
  EXPECT_NE(composite.GetModel(Key("a")), nullptr);
  EXPECT_EQ(composite.GetModel(Key("b")), nullptr);
  EXPECT_EQ(ModelMap::GetInstance()->Find(Key("b")), nullptr);
  RecordingModel* b = nullptr;
  EXPECT_EQ(GetModelAs(composite, Key("b"), &b), -10008);
}

// The second composite asks for x with v 2 but gets the model loaded with v 1. One recorded text
// proves that Load did not run again on the shared model.
TEST(CompositeModel, SharedKeyKeepsTheFirstConfiguration) {
  // The counter is static and runs on across tests, so the test compares the difference and not
  // the total.
  const int created = RecordingModel::created;
  TestCompositeModel first;
  TestCompositeModel second;
  ASSERT_EQ(first.Load(JsonText(R"({"model_key_set": ["@x"], "common_path": "/m",
      "@x": {"type": "recording", "config": {"v": 1}}})")), 0);
  ASSERT_EQ(second.Load(JsonText(R"({"model_key_set": ["@x", "@y"], "common_path": "/m",
      "@x": {"type": "recording", "config": {"v": 2}}, "@y": {"type": "recording"}})")), 0);
  ASSERT_NE(first.GetModel(Key("x")), nullptr);
  EXPECT_EQ(second.GetModel(Key("x")), first.GetModel(Key("x")));
  EXPECT_EQ(Member(second, "x").texts, std::vector<std::string>{R"({"common_path": "/m", "v": 1})"});
  EXPECT_EQ(RecordingModel::created - created, 2);  // x once, y
}

// LoadMembers reads the entry, its config and its type before it asks the ModelMap, so a bad entry
// fails even when its key is already registered.
TEST(CompositeModel, SharedKeyStillChecksTheNewEntry) {
  test::TempDir dir;
  TestCompositeModel first;
  ASSERT_EQ(first.Load(JsonText(R"({"model_key_set": ["@x"], "common_path": "/m",
      "@x": {"type": "recording"}})")), 0);
  const struct {
    const char* entry;
    int code;
  } cases[] = {
      {R"({"config": {}})", -10302},
      {R"({"type": 1})", -10309},
      {R"({"type": "recording", "config": "/absent.json"})", -10012},
      {R"({"type": "unknown"})", 0},  // the registered model answers; no factory call
  };
  for (const auto& c : cases) {
    TestCompositeModel again;
    // Only the opening part goes through JsonText; the entry is appended as it stands. The third
    // case therefore reads the temporary directory's path + "/absent.json", which does not exist,
    // and gives -10012.
    EXPECT_EQ(again.Load(JsonText(R"({"model_key_set": ["@x"], "common_path": "%", "@x": )", dir.Path()) +
                         c.entry + "}"),
              c.code)
        << c.entry;
  }
}

// Loading stops at b with the member's own code -77. Member a stays, b is neither stored nor
// registered, and c is never reached although its entry is valid.
TEST(CompositeModel, FailedMemberIsNeitherRegisteredNorKept) {
  const int alive = RecordingModel::alive;
  TestCompositeModel composite;
  EXPECT_EQ(composite.Load(JsonText(R"({"model_key_set": ["@a", "@b", "@c"], "common_path": "/m",
      "@a": {"type": "recording"}, "@b": {"type": "recording", "config": {"fail_with": -77}},
      "@c": {"type": "recording"}})")), -77);
  EXPECT_NE(composite.GetModel(Key("a")), nullptr);
  EXPECT_EQ(composite.GetModel(Key("b")), nullptr);
  EXPECT_EQ(ModelMap::GetInstance()->Find(Key("b")), nullptr);
  EXPECT_EQ(ModelMap::GetInstance()->Find(Key("c")), nullptr);
  // Member a is still alive because the ModelMap owns it.
  EXPECT_EQ(RecordingModel::alive - alive, 1);  // a only: b was destroyed
  // The key is free for a later configuration.
  TestCompositeModel retry;
  // A failed load must not leave a placeholder behind: the same key now creates a new model with v
  // 3.
  ASSERT_EQ(retry.Load(JsonText(R"({"model_key_set": ["@b"], "common_path": "/m",
      "@b": {"type": "recording", "config": {"v": 3}}})")), 0);
  EXPECT_EQ(Member(retry, "b").LastText(), R"({"common_path": "/m", "v": 3})");
}

// An exception thrown in a member's Load must not escape from the composite's Load; it comes back
// as -10309, and the half-loaded model is not registered.
TEST(CompositeModel, ThrowingMemberIsAnErrorCode) {
  TestCompositeModel composite;
  EXPECT_EQ(composite.Load(JsonText(R"({"model_key_set": ["@a"], "common_path": "/m",
      "@a": {"type": "recording", "config": {"throw": true}}})")), -10309);
  EXPECT_EQ(ModelMap::GetInstance()->Find(Key("a")), nullptr);
}

// A factory that answers null gives -10310. The failure comes at the second key, so the first
// member is already stored by then.
TEST(CompositeModel, UnknownTypeKeepsEarlierMembers) {
  TestCompositeModel composite;
  EXPECT_EQ(composite.Load(JsonText(R"({"model_key_set": ["@a", "@b"], "common_path": "/m",
      "@a": {"type": "recording"}, "@b": {"type": "nonexistent"}})")), -10310);
  EXPECT_NE(composite.GetModel(Key("a")), nullptr);
  EXPECT_EQ(ModelMap::GetInstance()->Find(Key("b")), nullptr);
  // The base composite knows no type at all.
  CompositeModel base;
  // The type "recording" works in the test composite because that class overrides CreateModel; in
  // the base the same entry fails.
  EXPECT_EQ(base.Load(JsonText(R"({"model_key_set": ["@c"], "common_path": "/m",
      "@c": {"type": "recording"}})")), -10310);
}

// The name is appended to the path without a separator, so it brings its own slash: the directory
// + "/m.json". The member receives the file's content with the path added, not the file name.
TEST(CompositeModel, ReadsStringConfigFromCommonPathPlusName) {
  test::TempDir dir;
  dir.Write("m.json", R"({"weights": "w.bin"})");
  TestCompositeModel composite;
  ASSERT_EQ(composite.Load(JsonText(R"({"model_key_set": ["@a"], "common_path": "%",
      "@a": {"type": "recording", "config": "/m.json"}})", dir.Path())), 0);
  EXPECT_EQ(Member(composite, "a").LastText(),
            R"({"common_path": ")" + dir.Path() + R"(", "weights": "w.bin"})");
}

// Two rules for paths meet here. The entry path is complete in itself and takes nothing from
// "common_path", while the "config" inside it is a name appended to that path.
TEST(CompositeModel, ReadsStringEntryFromItsPathAsItStands) {
  test::TempDir dir;
  // The entry's own "config" is still read from the composite's path.
  std::filesystem::create_directories(dir.File("entries"));
  dir.Write("entries/entry.json", R"({"type": "recording", "config": "/c.json"})");
  // Written beside the entries directory and not in it: a lookup relative to the entry file would
  // look for entries/c.json and fail.
  dir.Write("c.json", R"({"v": 5})");
  TestCompositeModel composite;
  ASSERT_EQ(composite.Load(JsonText(R"({"model_key_set": ["@a"], "common_path": "%",
      "@a": "%/entries/entry.json"})", dir.Path())), 0);
  EXPECT_EQ(Member(composite, "a").LastText(),
            R"({"common_path": ")" + dir.Path() + R"(", "v": 5})");
}

// Both the entry file and the outer text are given in complemented form, so the two ways of
// reading, from a file and from a string, are each covered in one load.
TEST(CompositeModel, AcceptsComplementedTextsAndFiles) {
  test::TempDir dir;
  std::string entry;
  InvertBytes(R"({"type": "recording", "config": {"v": 7}})", &entry);
  dir.Write("entry.json", entry);
  std::string text;
  // The placeholders must be replaced before the bytes are inverted, since they could not be found
  // in the complemented text.
  InvertBytes(JsonText(R"({"model_key_set": ["@a"], "common_path": "/m", "@a": "%/entry.json"})",
                   dir.Path()),
              &text);
  TestCompositeModel composite;
  ASSERT_EQ(composite.Load(text), 0);
  EXPECT_EQ(Member(composite, "a").LastText(), R"({"common_path": "/m", "v": 7})");
}

// Each way of naming a file that does not exist must give -10012 and a log line with the full
// path, so that a wrong directory can be told from a wrong name.
TEST(CompositeModel, UnreadableFilesAreLoggedAndReturned) {
  test::TempDir dir;
  const struct {
    const char* member;
    const char* file;
  } cases[] = {
      {R"("%/missing_entry.json")", "/missing_entry.json"},
      {R"({"type": "recording", "config": "/missing.json"})", "/missing.json"},
      // "config" is read before "type", so an absent member's file must exist too.
      {R"({"type": "null_model", "config": "/gone.json"})", "/gone.json"},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps a message of an earlier case from satisfying the check.
    test::LogCapture log;
    TestCompositeModel composite;
    // The member is joined to the text before JsonText runs, because the first case has a "%" of
    // its own to be replaced.
    EXPECT_EQ(composite.Load(JsonText(std::string(R"({"model_key_set": ["@a"], "common_path": "%",
        "@a": )") + c.member + "}", dir.Path())), -10012)
        << c.member;
    EXPECT_TRUE(log.Contains("read file content failed: " + dir.Path() + c.file)) << c.member;
    EXPECT_EQ(ModelMap::GetInstance()->Find(Key("a")), nullptr);
  }
}

// The path is read before the loop over the keys, so no member is created, not even one with an
// inline config that names no file.
TEST(CompositeModel, MissingCommonPathFailsTheWholeLoad) {
  TestCompositeModel composite;
  EXPECT_EQ(composite.Load(JsonText(R"({"model_key_set": ["@a"],
      "@a": {"type": "recording", "config": {}}})")), -10302);
  EXPECT_EQ(composite.GetModel(Key("a")), nullptr);
  EXPECT_EQ(ModelMap::GetInstance()->Find(Key("a")), nullptr);
}

// The cases follow the order in which LoadMembers reads: the text, the key list, the common path,
// then the entry with its config and type. Each one breaks a single step after passing those
// before it. An empty list without a path still gives -10302, since the path is required even when
// there is no member to use it.
TEST(CompositeModel, RefusesMalformedConfigurations) {
  test::TempDir dir;
  // Valid JSON but not an object: it serves once as an entry file and once as a config file, and
  // both uses must give -10309.
  dir.Write("array.json", "[1, 2]");
  const struct {
    const char* text;
    int code;
  } cases[] = {
      {"{not json", -10300},
      {"[1, 2]", -10302},
      {R"({"common_path": "/m"})", -10302},
      {R"({"model_key_set": "@a", "common_path": "/m"})", -10309},
      {R"({"model_key_set": [1], "common_path": "/m"})", -10309},
      {R"({"model_key_set": []})", -10302},
      {R"({"model_key_set": [], "common_path": 5})", -10309},
      {R"({"model_key_set": ["@a"], "common_path": "/m"})", -10037},
      {R"({"model_key_set": ["@a"], "common_path": "/m", "@a": 3})", -10309},
      {R"({"model_key_set": ["@a"], "common_path": "/m", "@a": ["recording"]})", -10309},
      {R"({"model_key_set": ["@a"], "common_path": "/m", "@a": "%/array.json"})", -10309},
      {R"({"model_key_set": ["@a"], "common_path": "/m", "@a": {"type": "recording", "config": 4}})",
       -10309},
      {R"({"model_key_set": ["@a"], "common_path": "%", "@a": {"type": "recording",
          "config": "/array.json"}})", -10309},
      {R"({"model_key_set": ["@a"], "common_path": "/m", "@a": {"config": {}}})", -10302},
      {R"({"model_key_set": ["@a"], "common_path": "/m", "@a": {"type": ["recording"]}})", -10309},
  };
  for (const auto& c : cases) {
    TestCompositeModel composite;
    EXPECT_EQ(composite.Load(JsonText(c.text, dir.Path())), c.code) << c.text;
    // Every case ends before a model is registered, so the key stays free and the next case starts
    // from the same state.
    EXPECT_EQ(ModelMap::GetInstance()->Find(Key("a")), nullptr) << c.text;
  }
  TestCompositeModel empty;
  // An empty key list is a valid composite: the loop makes no pass and the code is 0.
  EXPECT_EQ(empty.Load(R"({"model_key_set": [], "common_path": "/m"})"), 0);
}

// A nested composite needs a "common_path" like the outer one, or its own load would fail with
// -10302. The outer load supplies it to the inline config and to the one read from a file, while
// the third member sets its own.
TEST(CompositeModel, NestedCompositeInheritsCommonPath) {
  test::TempDir dir;
  dir.Write("inner.json", JsonText(R"({"model_key_set": ["@deep"], "@deep": {"type": "recording"}})"));
  TestCompositeModel outer;
  ASSERT_EQ(outer.Load(JsonText(R"({"model_key_set": ["@inner", "@file_inner", "@own_inner"],
      "common_path": "%",
      "@inner": {"type": "composite", "config": {"model_key_set": ["@leaf"],
          "@leaf": {"type": "recording", "config": {"v": 1}}}},
      "@file_inner": {"type": "composite", "config": "/inner.json"},
      "@own_inner": {"type": "composite", "config": {"model_key_set": ["@own_leaf"],
          "common_path": "/own", "@own_leaf": {"type": "recording"}}}})", dir.Path())), 0);
  TestCompositeModel* inner = nullptr;
  ASSERT_EQ(GetModelAs(outer, Key("inner"), &inner), 0);
  // The path has travelled two levels: the outer composite added it to the text of inner, which
  // added it to the text of leaf.
  EXPECT_EQ(Member(*inner, "leaf").LastText(),
            R"({"common_path": ")" + dir.Path() + R"(", "v": 1})");
  ASSERT_EQ(GetModelAs(outer, Key("file_inner"), &inner), 0);
  EXPECT_EQ(Member(*inner, "deep").LastText(), R"({"common_path": ")" + dir.Path() + R"("})");
  ASSERT_EQ(GetModelAs(outer, Key("own_inner"), &inner), 0);
  // The leaf takes the path of its nearest composite, "/own", and not that of the outermost one.
  EXPECT_EQ(Member(*inner, "own_leaf").LastText(), R"({"common_path": "/own"})");
  // Nested members are registered process-wide too.
  ASSERT_EQ(GetModelAs(outer, Key("inner"), &inner), 0);
  EXPECT_EQ(ModelMap::GetInstance()->Find(Key("leaf")), inner->GetModel(Key("leaf")));
}

// Composites that list themselves, directly or through other members and
// files: refused with -10309, the keys of the cycle left unregistered.
TEST(CompositeModel, RefusesCyclesOfComposites) {
  // Here files are written to the directory before the load, text is the outermost configuration,
  // and unregistered lists the keys that must be missing from the ModelMap afterwards.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* text;
    std::vector<std::string> unregistered;
  };
  // In the second case a loads one.json, whose b loads two.json, whose a names one.json again.
  // That file is still marked by the outermost load, so the innermost step answers -10309, and b
  // and a fail in turn. The key "ok" is not in the list because it is complete before the cycle is
  // met. In the third case the repeated file is the entry itself, since its config is inline.
  const Case cases[] = {
      {"member config is the file itself",
       {{"self.json", R"({"model_key_set": ["@a"], "@a": {"type": "composite",
           "config": "/self.json"}})"}},
       R"({"model_key_set": ["@a"], "common_path": "%",
           "@a": {"type": "composite", "config": "/self.json"}})",
       {"a"}},
      {"through a second file",
       {{"one.json", R"({"model_key_set": ["@b"], "@b": {"type": "composite",
           "config": "/two.json"}})"},
        {"two.json", R"({"model_key_set": ["@ok", "@a"], "@ok": {"type": "recording"},
           "@a": {"type": "composite", "config": "/one.json"}})"}},
       R"({"model_key_set": ["@a"], "common_path": "%",
           "@a": {"type": "composite", "config": "/one.json"}})",
       {"a", "b"}},
      {"entry given as a file path",
       {{"entry.json", R"({"type": "composite", "config": {"model_key_set": ["@a"],
           "@a": "%/entry.json"}})"}},
       R"({"model_key_set": ["@a"], "common_path": "%", "@a": "%/entry.json"})",
       {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory for each case, so files of one case cannot be found by another.
    test::TempDir dir;
    for (const auto& file : c.files) dir.Write(file.first, JsonText(file.second, dir.Path()));
    TestCompositeModel composite;
    EXPECT_EQ(composite.Load(JsonText(c.text, dir.Path())), -10309);
    for (const std::string& key : c.unregistered) {
      EXPECT_EQ(ModelMap::GetInstance()->Find(Key(key)), nullptr) << key;
    }
  }
  // A key loaded before is shared, not a cycle.
  TestCompositeModel first;
  ASSERT_EQ(first.Load(JsonText(R"({"model_key_set": ["@shared"], "common_path": "/m",
      "@shared": {"type": "recording"}})")), 0);
  TestCompositeModel second;
  EXPECT_EQ(second.Load(JsonText(R"({"model_key_set": ["@outer"], "common_path": "/m",
      "@outer": {"type": "composite", "config": {"model_key_set": ["@shared"],
          "@shared": {"type": "recording"}}}})")), 0);
}

// Shows the pattern for a derived composite: load the members through the base, return its code if
// it is non-zero, and then read the extra keys from the same text.
TEST(CompositeModel, DerivedCompositeReadsItsOwnKeysAfterTheMembers) {
  // A composite algorithm model with a key of its own.
  class ScaledModel : public TestCompositeModel {
   public:
    int Load(const std::string& config) override {
      const int code = CompositeModel::Load(config);
      // Returning here leaves the derived fields untouched when a member fails; this is what keeps
      // scale at 0 in the second half of the test.
      if (code != 0) return code;
      JsonConfigHelper helper;
      // The base keeps no parsed form, so the text is parsed a second time. Its own parse has
      // succeeded by now.
      helper.LoadFromString(config, true);
      // The base's protection against JSON exceptions ended with its Load, so reading the extra
      // key needs its own.
      return CatchJsonErrors([&] { return helper.GetDouble("scale", &scale); });
    }
    double scale = 0;
  };
  ScaledModel model;
  EXPECT_EQ(model.Load(JsonText(R"({"model_key_set": ["@a"], "common_path": "/m",
      "@a": {"type": "recording"}, "scale": 1.5})")), 0);
  EXPECT_EQ(model.scale, 1.5);
  EXPECT_NE(model.GetModel(Key("a")), nullptr);
  ScaledModel failing;
  EXPECT_EQ(failing.Load(JsonText(R"({"model_key_set": ["@b"], "common_path": "/m",
      "@b": {"type": "nonexistent"}, "scale": 2})")), -10310);
  // The text does hold scale 2, but the unknown type of b ends the load before it is read.
  EXPECT_EQ(failing.scale, 0);
}

}  // namespace
}  // namespace tavri
