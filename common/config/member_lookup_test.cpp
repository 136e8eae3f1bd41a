/*
 * Runs the typed look-ups against composites loaded from short JSON texts, first by a member's own
 * key and then through an object key and the key maps. Models come from the process-wide registry,
 * so their keys are written through JsonText and Key: "@r" in a text is looked up as Key("r"). The
 * expected codes are written as numbers, which ties the tests to the values a caller sees. The
 * last test follows a user of one part until after the caller's parameter set is destroyed.
 */
#include "common/config/member_lookup.h"

#include <gtest/gtest.h>

#include <memory>

#include "testsupport/model_framework_test_doubles.h"

namespace tavri {
namespace {

using test::JsonText;
using test::Key;
using test::OtherModel;
using test::OtherParam;
using test::RecordingModel;
using test::RecordingParam;
using test::TestCompositeModel;
using test::TestCompositeParam;

TEST(MemberLookup, AnswersAMemberOnlyAsItsOwnClass) {
  TestCompositeModel models;
  ASSERT_EQ(models.Load(JsonText(R"({"model_key_set": ["@r", "@o"], "common_path": "/m",
      "@r": {"type": "recording"}, "@o": {"type": "other"}})")), 0);
  RecordingModel* recording = nullptr;
  EXPECT_EQ(GetModelAs(models, Key("r"), &recording), 0);
  EXPECT_EQ(recording, models.GetModel(Key("r")));
  const LeafModel* leaf = nullptr;
  EXPECT_EQ(GetModelAs(models, Key("o"), &leaf), 0);
  EXPECT_EQ(GetModelAs(models, Key("o"), &recording), -10008);
  // The pointer held a valid model from the first look-up, so null here proves that a failed cast
  // overwrites the output instead of leaving the old value.
  EXPECT_EQ(recording, nullptr);
  OtherModel* other = nullptr;
  EXPECT_EQ(GetModelAs(models, Key("missing"), &other), -10008);
  // T cannot be deduced from nullptr, so it is named; the null output is refused before any cast
  // is tried.
  EXPECT_EQ(GetModelAs<OtherModel>(models, Key("o"), nullptr), -10000);

  TestCompositeParam params;
  ASSERT_EQ(params.Load(R"({"object_key_set": ["r", "o"], "common_path": "/m",
      "r": {"type": "recording"}, "o": {"type": "other"}})"), 0);
  RecordingParam* param = nullptr;
  EXPECT_EQ(GetParamAs(params, "r", &param), 0);
  EXPECT_EQ(param, params.GetParam("r"));
  EXPECT_EQ(GetParamAs(params, "o", &param), -10008);
  EXPECT_EQ(GetParamAs(params, "missing", &param), -10008);
}

// A key registered first under one type is shared with a configuration that
// names another: the typed look-up refuses it instead of a blind cast.
TEST(MemberLookup, SharedKeyOfAnotherClassIsRefused) {
  TestCompositeModel first;
  TestCompositeModel second;
  ASSERT_EQ(first.Load(JsonText(R"({"model_key_set": ["@x"], "common_path": "/m",
      "@x": {"type": "recording"}})")), 0);
  // The key already holds the recording model of the first composite, so this load gets that model
  // although its own text says "other".
  ASSERT_EQ(second.Load(JsonText(R"({"model_key_set": ["@x"], "common_path": "/m",
      "@x": {"type": "other"}})")), 0);
  OtherModel* other = nullptr;
  EXPECT_EQ(GetModelAs(second, Key("x"), &other), -10008);
  RecordingModel* recording = nullptr;
  EXPECT_EQ(GetModelAs(second, Key("x"), &recording), 0);
}

TEST(MemberLookup, FindPartReturnsTheFirstFailure) {
  TestCompositeModel models;
  ASSERT_EQ(models.Load(JsonText(R"({"model_key_set": ["@m", "@o"], "common_path": "/m",
      "@m": {"type": "recording"}, "@o": {"type": "other"}})")), 0);
  TestCompositeParam params;
  ASSERT_EQ(params.Load(JsonText(R"({"object_key_set": ["ok", "no_model", "wrong_model", "no_param",
      "wrong_param"], "common_path": "/m",
      "model_key_map": {"ok": "@m", "wrong_model": "@o", "no_param": "@m", "wrong_param": "@m"},
      "param_key_map": {"no_param": "absent"},
      "ok": {"type": "recording"}, "no_model": {"type": "recording"},
      "wrong_model": {"type": "recording"}, "absent": {"type": "null_param"},
      "wrong_param": {"type": "other"}})")), 0);
  // "unknown" is not a listed object and fails in the key map with -10037; the other failures get
  // past the map and end in a missing or wrongly typed member.
  const struct {
    const char* objectKey;
    int code;
  } cases[] = {
      {"ok", 0},
      {"unknown", -10037},
      {"no_model", -10008},
      {"wrong_model", -10008},
      {"no_param", -10008},
      {"wrong_param", -10008},
  };
  for (const auto& c : cases) {
    RecordingModel* model = nullptr;
    RecordingParam* param = nullptr;
    EXPECT_EQ(FindPart(models, params, c.objectKey, &model, &param), c.code) << c.objectKey;
    // For "wrong_param" the model is found before the parameter cast fails, so one pointer may be
    // set after a failure; both are promised just for code 0.
    EXPECT_EQ(c.code == 0, model != nullptr && param != nullptr) << c.objectKey;
  }
}

// An algorithm made of one part, initialised the way every algorithm is.
class PartUser {
 public:
  int Init(const CompositeModel& model, const CompositeParameter& param) {
    mParam = param;  // the copy keeps the member sets alive
    // The look-up goes through mParam, not param, so that mPartParam points to a set which this
    // object's own copy holds.
    return FindPart(model, mParam, "part", &mPartModel, &mPartParam);
  }
  RecordingModel* mPartModel = nullptr;
  RecordingParam* mPartParam = nullptr;

 private:
  CompositeParameter mParam;
};

TEST(MemberLookup, AlgorithmFindsItsPartThroughTheKeyMaps) {
  TestCompositeModel model;
  ASSERT_EQ(model.Load(JsonText(R"({"model_key_set": ["@detector"], "common_path": "/m",
      "@detector": {"type": "recording", "config": {"stage": 1}}})")), 0);
  auto param = std::make_unique<TestCompositeParam>();
  ASSERT_EQ(param->Load(JsonText(R"({"object_key_set": ["part"], "common_path": "/m",
      "model_key_map": {"part": "@detector"}, "param_key_map": {"part": "detector_param"},
      "detector_param": {"type": "recording", "config": {"threshold": 2}}})")), 0);
  PartUser user;
  ASSERT_EQ(user.Init(model, *param), 0);
  // Destroys the caller's set before the pointers are read: the texts below can be read because
  // PartUser kept its copy.
  param.reset();
  ASSERT_NE(user.mPartModel, nullptr);
  ASSERT_NE(user.mPartParam, nullptr);
  EXPECT_EQ(user.mPartModel->LastText(), R"({"common_path": "/m", "stage": 1})");
  EXPECT_EQ(user.mPartParam->LastText(), R"({"common_path": "/m", "threshold": 2})");

  TestCompositeParam unrelated;
  ASSERT_EQ(unrelated.Load(R"({"object_key_set": [], "common_path": "/m"})"), 0);
  PartUser lost;
  // With no object keys the model half of FindPart already fails, so the code is that of the key
  // map.
  EXPECT_EQ(lost.Init(model, unrelated), -10037);
}

}  // namespace
}  // namespace tavri
