// Which facial action a session asks for next: drawn at random from a
// candidate list (mixing the two action groups) or taken from a fixed list.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include <json/value.h>

#include "face/module/facial_action/action_detector2/facial_action_type.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {

class IActionGenerator {
 public:
  virtual ~IActionGenerator() = default;

  // Starts a new sequence from the "action_generator" configuration object.
  virtual int Init(const Json::Value& config) = 0;
  // The next action; -10023 when none is left.
  virtual int GenerateAction(FacialActionType* action) = 0;
  virtual int GetCurrentAction() = 0;
};

// Draws from "candidate_action_list" without repetition; the last of
// "total_actions" draws comes from a group not drawn yet. The engine is the
// object's own: seeded with "action_order_seed" when given (the same sequence
// on every platform), else from the system's entropy source at every Init.
class ActionGeneratorImpl : public IActionGenerator {
 public:
  int Init(const Json::Value& config) override;
  // -10007 before a successful Init.
  int GenerateAction(FacialActionType* action) override;
  // The action drawn last; 0 before any draw.
  int GetCurrentAction() override;

 private:
  int mTotalActions = 0;
  int mSeed = 0;
  std::vector<int> mCandidates;
  std::vector<int> mGenerated;
  std::vector<int> mGroupAGenerated;
  std::vector<int> mGroupBGenerated;
  int mCurrentAction = 0;
  std::mt19937 mEngine;
};

// Hands out "action_list" in order.
class ActionGeneratorImplFixed : public IActionGenerator {
 public:
  int Init(const Json::Value& config) override;
  int GenerateAction(FacialActionType* action) override;
  // The action the next GenerateAction hands out; 0 when the list is used up.
  int GetCurrentAction() override;

 private:
  std::vector<int> mActionList;
  size_t mNextIndex = 0;
};

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
