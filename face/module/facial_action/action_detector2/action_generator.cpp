/*
 * Chooses the next facial action, either by random draw from a shrinking candidate list or by
 * stepping through a fixed list. In the random generator a positive mTotalActions also serves as
 * the ready flag: Init zeroes it first and sets it last. Each draw updates the record of what was
 * drawn and from which group, and the draw that reaches the total uses that record to choose its
 * pool.
 */
#include "face/module/facial_action/action_detector2/action_generator.h"

#include <algorithm>
#include <exception>

#include "common/config/json_config_helper.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {

int ActionGeneratorImpl::Init(const Json::Value& config) {
  // Until this Init succeeds the generator draws nothing.
  mTotalActions = 0;
  mSeed = 0;
  mCurrentAction = 0;
  mGenerated.clear();
  mCandidates.clear();
  mGroupAGenerated.clear();
  mGroupBGenerated.clear();

  JsonConfigHelper helper;
  helper.SetRoot(config);
  int totalActions = 0;
  std::vector<int> candidates;
  bool seeded = false;
  int seed = 0;
  // Values are read into locals, so a failure part way through leaves the members as cleared
  // above.
  int rtn = CatchJsonErrors([&] {
    int code = helper.GetInt("total_actions", &totalActions);
    if (code != 0) return code;
    code = helper.GetIntArray("candidate_action_list", &candidates);
    if (code != 0) return code;
    if (totalActions <= 0) {
      TAVRI_LOG(kLogError) << "invalid argument: total Actions is 0";
      return status::kInvalidValue;
    }
    // totalActions is positive here, so the cast cannot wrap. Duplicates count towards the size
    // although a draw removes all copies: {3, 3, 53} with a total of 3 is accepted but yields two
    // actions.
    if (candidates.size() < size_t(totalActions)) {
      TAVRI_LOG(kLogError) << "invalid argument: candidateActionList is smaller than total actions";
      return status::kInvalidValue;
    }
    if (helper.HasKey("action_order_seed")) {
      code = helper.GetInt("action_order_seed", &seed);
      if (code != 0) return code;
      seeded = true;
    }
    return status::kOk;
  });
  if (rtn != 0) return rtn;

  if (!seeded) {
    // std::random_device may throw when no source is available; the exception becomes a status
    // here.
    try {
      std::random_device entropy;
      seed = int(entropy());
    } catch (const std::exception&) {
      TAVRI_LOG(kLogError) << "no entropy source for the action order";
      return status::kObjectMissing;
    }
  }
  mEngine.seed(uint32_t(seed));
  mSeed = seed;
  mCandidates = std::move(candidates);
  mTotalActions = totalActions;
  return status::kOk;
}

int ActionGeneratorImpl::GenerateAction(FacialActionType* action) {
  if (mTotalActions <= 0) return status::kNotInitialized;
  if (action == nullptr) return status::kInvalidInput;

  std::vector<int> pool;
  // True only for the draw that reaches the total. With a total of 1 neither group has been drawn,
  // so the pool joins the candidates of both and leaves out ungrouped ones. Draws beyond the total
  // use the whole list again.
  if (mGenerated.size() + 1 == size_t(mTotalActions)) {
    const bool needA = mGroupAGenerated.empty();
    const bool needB = mGroupBGenerated.empty();
    if (needA) {
      for (int c : mCandidates)
        if (IsGroupAAction(c)) pool.push_back(c);
    }
    if (needB) {
      for (int c : mCandidates)
        if (IsGroupBAction(c)) pool.push_back(c);
    }
    if (!needA && !needB) pool = mCandidates;
  } else {
    pool = mCandidates;
  }
  if (pool.empty()) {
    TAVRI_LOG(kLogError) << "Candidate Action List is empty, can't generate action";
    return status::kListExhausted;
  }

  // The standard fixes the output of mt19937 but not that of its distributions, so the plain
  // modulo keeps a seeded order equal on all platforms. The pool is not empty here, so there is no
  // division by zero.
  const int pick = pool[size_t(mEngine() % pool.size())];
  mCurrentAction = pick;
  *action = FacialActionType(pick);
  mGenerated.push_back(pick);
  if (IsGroupAAction(pick)) mGroupAGenerated.push_back(pick);
  if (IsGroupBAction(pick)) mGroupBGenerated.push_back(pick);
  mCandidates.erase(std::remove(mCandidates.begin(), mCandidates.end(), pick), mCandidates.end());
  return status::kOk;
}

int ActionGeneratorImpl::GetCurrentAction() { return mCurrentAction; }

int ActionGeneratorImplFixed::Init(const Json::Value& config) {
  JsonConfigHelper helper;
  helper.SetRoot(config);
  std::vector<int> list;
  // Unlike the random generator, a failed Init here keeps the old list and position.
  const int rtn = CatchJsonErrors([&] { return helper.GetIntArray("action_list", &list); });
  if (rtn != 0) return rtn;
  mActionList = std::move(list);
  mNextIndex = 0;
  return status::kOk;
}

int ActionGeneratorImplFixed::GenerateAction(FacialActionType* action) {
  if (action == nullptr) return status::kInvalidInput;
  if (mNextIndex >= mActionList.size()) return status::kListExhausted;
  *action = FacialActionType(mActionList[mNextIndex++]);
  return status::kOk;
}

int ActionGeneratorImplFixed::GetCurrentAction() {
  return mNextIndex < mActionList.size() ? mActionList[mNextIndex] : 0;
}

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
