/*
 * Checks the registry's promises: one instance, the first model of a key wins, failures leave no
 * trace, and models live until the process ends. The tests share that one registry and what they
 * insert stays in it, so counts of RecordingModel are compared with a value taken at the start of
 * the test. Inserted models are created with new and not deleted here, since the registry owns
 * them.
 */
#include "common/config/model_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/config/member_lookup.h"
#include "testsupport/model_framework_test_doubles.h"

namespace tavri {
namespace {

using test::JsonText;
using test::Key;
using test::RecordingModel;
using test::TestCompositeModel;

TEST(ModelMap, OneInstanceForTheProcess) {
  ModelMap* here = ModelMap::GetInstance();
  ModelMap* there = nullptr;
  std::thread other([&] { there = ModelMap::GetInstance(); });
  // The join comes before there is read; without it the two threads would race on the variable.
  other.join();
  EXPECT_NE(here, nullptr);
  EXPECT_EQ(there, here);
}

TEST(ModelMap, FindsWhatWasInserted) {
  ModelMap* map = ModelMap::GetInstance();
  EXPECT_EQ(map->Find(Key("m")), nullptr);
  auto* model = new RecordingModel;
  map->Insert(Key("m"), model);
  EXPECT_EQ(map->Find(Key("m")), model);
  map->Insert(Key("m"), model);  // the same model again changes nothing
  map->Insert(Key("null"), nullptr);
  EXPECT_EQ(map->Find(Key("null")), nullptr);
}

TEST(ModelMap, TakenKeyKeepsItsFirstModel) {
  const int alive = RecordingModel::alive;
  ModelMap* map = ModelMap::GetInstance();
  auto* first = new RecordingModel;
  auto* second = new RecordingModel;
  map->Insert(Key("m"), first);
  map->Insert(Key("m"), second);
  EXPECT_EQ(map->Find(Key("m")), first);
  // The second stays alive for whoever still holds it.
  EXPECT_EQ(RecordingModel::alive - alive, 2);
  // Uses the shadowed model through its old pointer, which must still be valid although Find no
  // longer answers it.
  EXPECT_EQ(second->Load("{}"), 0);
}

TEST(ModelMap, FailedCreationRegistersNothing) {
  ModelMap* map = ModelMap::GetInstance();
  const int alive = RecordingModel::alive;
  Model* model = nullptr;
  EXPECT_EQ(map->FindOrCreate(Key("m"),
                              [](std::unique_ptr<Model>* created) {
                                // The creator hands over a model and still reports failure, so the
                                // registry has to drop the model; the alive count below shows that
                                // it does.
                                created->reset(new RecordingModel);
                                return -42;
                              },
                              &model),
            -42);
  EXPECT_EQ(model, nullptr);
  EXPECT_EQ(RecordingModel::alive, alive);
  // A creator that claims success but makes nothing is answered with -10008, and the key stays
  // free.
  EXPECT_EQ(map->FindOrCreate(Key("m"), [](std::unique_ptr<Model>*) { return 0; }, &model), -10008);
  EXPECT_EQ(map->Find(Key("m")), nullptr);
  // A found model is answered without calling create.
  auto* registered = new RecordingModel;
  map->Insert(Key("m"), registered);
  // The creator would answer -1, so a result of 0 shows that it was not run.
  EXPECT_EQ(map->FindOrCreate(Key("m"), [](std::unique_ptr<Model>*) { return -1; }, &model), 0);
  EXPECT_EQ(model, registered);
}

TEST(ModelMap, ConcurrentLoadsOfOneKeyCreateOneModel) {
  const int created = RecordingModel::created;
  // Each load takes long enough for the other thread to arrive meanwhile.
  const std::string text = JsonText(R"({"model_key_set": ["@shared"], "common_path": "/m",
      "@shared": {"type": "recording", "config": {"sleep_ms": 100}}})");
  TestCompositeModel left;
  TestCompositeModel right;
  // Starts at a value other than 0, so a load that never stored its result cannot pass as a
  // success.
  int leftCode = 1;
  int rightCode = 1;
  std::thread a([&] { leftCode = left.Load(text); });
  std::thread b([&] { rightCode = right.Load(text); });
  a.join();
  b.join();
  EXPECT_EQ(leftCode, 0);
  EXPECT_EQ(rightCode, 0);
  EXPECT_EQ(RecordingModel::created - created, 1);
  EXPECT_NE(left.GetModel(Key("shared")), nullptr);
  EXPECT_EQ(left.GetModel(Key("shared")), right.GetModel(Key("shared")));
}

// A composite listing its own key inside: the member registers the key
// first, and both levels keep valid models.
TEST(ModelMap, KeyRegisteredDuringItsOwnCreationKeepsTheFirst) {
  TestCompositeModel outer;
  // While "@x" is being created as a composite, the nested load registers a recording model under
  // the same key. The outer creation then finds the key taken, and the outer composite must answer
  // the recording model too.
  ASSERT_EQ(outer.Load(JsonText(R"({"model_key_set": ["@x"], "common_path": "/m",
      "@x": {"type": "composite", "config": {"model_key_set": ["@x"],
          "@x": {"type": "recording"}}}})")), 0);
  RecordingModel* x = nullptr;
  ASSERT_EQ(GetModelAs(outer, Key("x"), &x), 0);
  EXPECT_EQ(ModelMap::GetInstance()->Find(Key("x")), x);
  EXPECT_EQ(x->LastText(), R"({"common_path": "/m"})");
}

// Says on the error stream that it was destroyed.
class NoisyModel : public LeafModel {
 public:
  ~NoisyModel() override { std::fputs("model destroyed\n", stderr); }
  int Load(const std::string&) override { return 0; }
};

TEST(ModelMapDeathTest, RegisteredModelsAreDestroyedWhenTheProcessEnds) {
  // In this style the child process runs the test binary anew instead of going on from a fork,
  // which matters because earlier tests started threads. std::exit then runs the destructors of
  // static objects, and the registry's models with them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ModelMap::GetInstance()->Insert(Key("noisy"), new NoisyModel);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "model destroyed");
}

}  // namespace
}  // namespace tavri
