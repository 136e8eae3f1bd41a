/*
 * Checks both action generators through the actions they hand out and the statuses they return.
 * For the random one, general rules are run over 200 fixed seeds, and one seed has its whole
 * sequence pinned. Config builds its JSON and Draw collects actions until a refusal or a limit.
 * The fixed generator is driven directly, one call at a time.
 */
#include "face/module/facial_action/action_detector2/action_generator.h"

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

// Written as a number and not taken from the status header, so a changed constant shows up as a
// failure here.
constexpr int kListExhausted = -10023;

Json::Value Config(int total, const std::vector<int>& candidates, int seed) {
  Json::Value c(Json::objectValue);
  c["total_actions"] = total;
  c["candidate_action_list"] = Json::Value(Json::arrayValue);
  for (int a : candidates) c["candidate_action_list"].append(a);
  c["action_order_seed"] = seed;
  return c;
}

// Draws until the generator refuses or limit draws are made; the last status
// is kept in *last.
std::vector<int> Draw(IActionGenerator& g, int limit, int* last) {
  std::vector<int> drawn;
  *last = 0;
  for (int i = 0; i < limit; ++i) {
    FacialActionType a = kActionNone;
    *last = g.GenerateAction(&a);
    if (*last != 0) break;
    drawn.push_back(a);
    // Holds for the random generator, which reports the action drawn last. The fixed one already
    // reports the following action, so this helper does not suit it.
    EXPECT_EQ(g.GetCurrentAction(), int(a));
  }
  return drawn;
}

bool In(int v, const std::set<int>& s) { return s.count(v) != 0; }

struct DrawCase {
  std::string name;
  int total;
  std::vector<int> candidates;
  int draws;  // GenerateAction calls made
  // Checks one seed's draws and the status of the last call.
  std::function<void(const std::vector<int>&, int)> check;
  // Sequences that must turn up among the seeds (each a distinct first draw).
  std::set<int> firstDrawsSeen;
};

TEST(ActionGeneratorImplTest, DrawRulesHoldForEverySeed) {
  // In these cases 1 and 3 share a group, 53 belongs to the other, 60 to one of the two, and 7 and
  // 99 to neither. A total of 1 makes the first draw also the last, so the second case can never
  // yield 7 or 99.
  const std::vector<DrawCase> cases = {
      {"last draw completes the missing group", 2, {1, 3, 53}, 2,
       [](const std::vector<int>& d, int last) {
         ASSERT_EQ(last, 0);
         ASSERT_EQ(d.size(), 2u);
         if (In(d[0], {1, 3})) {
           EXPECT_EQ(d[1], 53);
         } else {
           EXPECT_EQ(d[0], 53);
           EXPECT_TRUE(In(d[1], {1, 3})) << d[1];
         }
       },
       {1, 3, 53}},
      {"a single draw comes from the groups only", 1, {7, 1, 60, 99}, 1,
       [](const std::vector<int>& d, int last) {
         ASSERT_EQ(last, 0);
         ASSERT_EQ(d.size(), 1u);
         EXPECT_TRUE(In(d[0], {1, 60})) << d[0];
       },
       {1, 60}},
      {"no group B candidate for the last draw", 2, {1, 3}, 2,
       [](const std::vector<int>& d, int last) {
         // After 1 is drawn, the last draw accepts only group B, and the remaining 3 is not in it.
         // The generator refuses although a candidate is left.
         EXPECT_EQ(d.size(), 1u);
         EXPECT_EQ(last, kListExhausted);
       },
       {1, 3}},
      {"a candidate listed twice goes at its first draw", 3, {3, 3, 53}, 3,
       [](const std::vector<int>& d, int last) {
         // Whichever value comes first, drawing 3 removes both copies, so the third call finds no
         // candidates.
         ASSERT_EQ(d.size(), 2u);
         EXPECT_NE(d[0], d[1]);
         EXPECT_EQ(last, kListExhausted);
       },
       {3, 53}},
      {"draws beyond the total use what is left", 2, {1, 53, 50, 52}, 4,
       [](const std::vector<int>& d, int last) {
         ASSERT_EQ(last, 0);
         // Four draws that fill a set of four values prove that none was repeated, even past the
         // total of 2.
         EXPECT_EQ(std::set<int>(d.begin(), d.end()), (std::set<int>{1, 53, 50, 52}));
       },
       {1, 53, 50, 52}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<int> firsts;
    for (int seed = 0; seed < 200; ++seed) {
      SCOPED_TRACE(seed);
      test::LogCapture log;
      ActionGeneratorImpl g;
      ASSERT_EQ(g.Init(Config(c.total, c.candidates, seed)), 0);
      int last = 0;
      const std::vector<int> drawn = Draw(g, c.draws, &last);
      c.check(drawn, last);
      if (!drawn.empty()) firsts.insert(drawn[0]);
    }
    // Equality checks both directions: each expected action comes first for some seed, and no
    // other action ever does. The seeds are fixed, so the outcome is repeatable and not a matter
    // of luck.
    EXPECT_EQ(firsts, c.firstDrawsSeen);
  }
}

// The challenge order for a seed is part of the contract with recorded
// sessions: the same on every platform.
TEST(ActionGeneratorImplTest, SeededSequenceIsPinned) {
  ActionGeneratorImpl g;
  ASSERT_EQ(g.Init(Config(4, {1, 3, 50, 51, 52, 53, 54, 60}, 20261226)), 0);
  int last = 0;
  const std::vector<int> drawn = Draw(g, 8, &last);
  // The eight draws use up all eight candidates although the total is 4, so the next call is
  // refused. Changing the seeding, the order of the pool or the number of engine calls per draw
  // could alter this list and break agreement with recorded sessions.
  EXPECT_EQ(drawn, (std::vector<int>{1, 54, 3, 53, 52, 60, 51, 50}));
  EXPECT_EQ(last, 0);
  FacialActionType a = kActionNone;
  EXPECT_EQ(g.GenerateAction(&a), kListExhausted);

  // Every Init starts the same sequence again.
  ASSERT_EQ(g.Init(Config(4, {1, 3, 50, 51, 52, 53, 54, 60}, 20261226)), 0);
  EXPECT_EQ(Draw(g, 8, &last), drawn);
}

TEST(ActionGeneratorImplTest, UnseededInitsDiffer) {
  Json::Value config = Config(4, {1, 3, 50, 51, 52, 53, 54, 60}, 0);
  // A seed of 0 is a fixed seed like any other; only without the key does Init turn to the entropy
  // source.
  config.removeMember("action_order_seed");
  ActionGeneratorImpl g;
  std::set<std::vector<int>> sequences;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(g.Init(config), 0);
    int last = 0;
    sequences.insert(Draw(g, 4, &last));
    ASSERT_EQ(last, 0);
  }
  // 20 sequences out of 8*7*6*5 orders all alike would mean a shared seed.
  EXPECT_GT(sequences.size(), 1u);
}

TEST(ActionGeneratorImplTest, LeavesTheProcessWideGeneratorAlone) {
  std::srand(77);
  // A braced list is evaluated from left to right, so expected[0] is the first value after srand.
  // The sequence is then restarted and interrupted after one value by both generators; the
  // remaining two values match only if neither generator touched the shared state of std::rand.
  const int expected[3] = {std::rand(), std::rand(), std::rand()};
  std::srand(77);
  const int first = std::rand();
  ActionGeneratorImpl seeded, unseeded;
  ASSERT_EQ(seeded.Init(Config(2, {1, 53, 3}, 5)), 0);
  Json::Value config = Config(2, {1, 53, 3}, 0);
  config.removeMember("action_order_seed");
  ASSERT_EQ(unseeded.Init(config), 0);
  int last = 0;
  Draw(seeded, 2, &last);
  Draw(unseeded, 2, &last);
  EXPECT_EQ(first, expected[0]);
  EXPECT_EQ(std::rand(), expected[1]);
  EXPECT_EQ(std::rand(), expected[2]);
}

TEST(ActionGeneratorImplTest, FailedInitLeavesTheGeneratorUninitialised) {
  struct Case {
    const char* config;
    int code;
    const char* message;
  };
  // A missing key gives -10302, a wrong type -10309 and an unusable count -10031. A root array
  // counts as having no keys.
  const Case cases[] = {
      {R"({"candidate_action_list": [1, 53]})", -10302, nullptr},
      {R"({"total_actions": 1})", -10302, nullptr},
      {R"({"total_actions": 0, "candidate_action_list": [1, 53]})", -10031,
       "invalid argument: total Actions is 0"},
      {R"({"total_actions": -2, "candidate_action_list": [1, 53]})", -10031,
       "invalid argument: total Actions is 0"},
      {R"({"total_actions": 3, "candidate_action_list": [1, 53]})", -10031,
       "invalid argument: candidateActionList is smaller than total actions"},
      {R"({"total_actions": "two", "candidate_action_list": [1, 53]})", -10309, nullptr},
      {R"({"total_actions": 1, "candidate_action_list": [1, "x"]})", -10309, nullptr},
      {R"({"total_actions": 1, "candidate_action_list": {"a": 1}})", -10309, nullptr},
      {R"({"total_actions": 1, "candidate_action_list": [1], "action_order_seed": [2]})", -10309,
       nullptr},
      {R"([1, 2])", -10302, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ActionGeneratorImpl g;
    // A working generator with one action drawn comes first, so the refusal and the 0 below can
    // only come from the failed Init clearing the state.
    ASSERT_EQ(g.Init(Config(2, {1, 53}, 1)), 0);
    FacialActionType a = kActionNone;
    ASSERT_EQ(g.GenerateAction(&a), 0);
    test::LogCapture log;
    EXPECT_EQ(g.Init(test::ParseJson(c.config)), c.code);
    // A null message marks a case whose log text is not checked.
    if (c.message != nullptr) {
      EXPECT_TRUE(log.Contains(c.message));
    }
    EXPECT_EQ(g.GenerateAction(&a), -10007);
    EXPECT_EQ(g.GetCurrentAction(), 0);
  }
  // An object that was never initialised behaves like one whose Init failed.
  ActionGeneratorImpl fresh;
  FacialActionType a = kActionNone;
  EXPECT_EQ(fresh.GenerateAction(&a), -10007);
  EXPECT_EQ(fresh.GetCurrentAction(), 0);
}

TEST(ActionGeneratorImplTest, EmptyPoolIsLogged) {
  ActionGeneratorImpl g;
  // 7 is in neither group and a total of 1 makes this the last draw, so the pool stays empty while
  // 7 is still a candidate.
  ASSERT_EQ(g.Init(Config(1, {7}, 3)), 0);
  test::LogCapture log;
  FacialActionType a = kActionNone;
  EXPECT_EQ(g.GenerateAction(&a), kListExhausted);
  EXPECT_TRUE(log.Contains("Candidate Action List is empty, can't generate action"));
}

TEST(ActionGeneratorImplFixedTest, HandsOutTheListInOrder) {
  ActionGeneratorImplFixed g;
  FacialActionType a = kActionNone;
  EXPECT_EQ(g.GetCurrentAction(), 0);
  // Before Init the fixed generator is simply an empty list, so it reports exhaustion and not the
  // -10007 of the random one.
  EXPECT_EQ(g.GenerateAction(&a), kListExhausted);

  ASSERT_EQ(g.Init(test::ParseJson(R"({"action_list": [3, 1]})")), 0);
  // The current action looks ahead here: 3 before anything is handed out, 1 once 3 is taken, and 0
  // at the end.
  EXPECT_EQ(g.GetCurrentAction(), 3);
  ASSERT_EQ(g.GenerateAction(&a), 0);
  EXPECT_EQ(a, kActionBlink);
  EXPECT_EQ(g.GetCurrentAction(), 1);
  ASSERT_EQ(g.GenerateAction(&a), 0);
  EXPECT_EQ(a, kActionOpenMouth);
  EXPECT_EQ(g.GetCurrentAction(), 0);
  EXPECT_EQ(g.GenerateAction(&a), kListExhausted);

  // A new Init starts again; a failed one changes nothing.
  ASSERT_EQ(g.Init(test::ParseJson(R"({"action_list": [3, 1]})")), 0);
  ASSERT_EQ(g.GenerateAction(&a), 0);
  EXPECT_EQ(a, kActionBlink);
  EXPECT_EQ(g.Init(test::ParseJson(R"({"actions": [50]})")), -10302);
  // One bad element refuses the whole list, so 50 is not taken over and the next action is still
  // the 1 of the old list.
  EXPECT_EQ(g.Init(test::ParseJson(R"({"action_list": [50, "x"]})")), -10309);
  ASSERT_EQ(g.GenerateAction(&a), 0);
  EXPECT_EQ(a, kActionOpenMouth);
}

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
