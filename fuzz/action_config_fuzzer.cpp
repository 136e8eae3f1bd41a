// The action configuration objects ("action_generator", "session_validator")
// as the generators and the validator read them. Whatever Init accepts must
// behave: the random generator draws only configured candidates, each value
// once, and runs dry within the list; the fixed one hands out its list in
// order; the validator keeps every session state in 0..4.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/config/json_config_helper.h"
#include "face/module/facial_action/action_detector2/action_generator.h"
#include "face/module/facial_action/action_detector2/session_validator.h"
#include "fuzz/fuzz_check.h"
#include "testsupport/log_capture.h"

using namespace tavri::face::module::action_detector2;

namespace {

std::vector<int> IntList(const Json::Value& config, const char* key) {
  std::vector<int> list;
  tavri::JsonConfigHelper helper;
  helper.SetRoot(config);
  tavri::CatchJsonErrors([&] { return helper.GetIntArray(key, &list); });
  return list;
}

void CheckRandomGenerator(const Json::Value& config) {
  ActionGeneratorImpl generator;
  if (generator.Init(config) != 0) {
    FacialActionType a = kActionNone;
    TAVRI_FUZZ_CHECK(generator.GenerateAction(&a) == -10007);
    return;
  }
  const std::vector<int> candidates = IntList(config, "candidate_action_list");
  std::set<int> drawn;
  for (size_t i = 0; i <= candidates.size(); ++i) {
    FacialActionType a = kActionNone;
    const int rtn = generator.GenerateAction(&a);
    if (rtn != 0) {
      TAVRI_FUZZ_CHECK(rtn == -10023);
      return;
    }
    TAVRI_FUZZ_CHECK(std::find(candidates.begin(), candidates.end(), int(a)) != candidates.end());
    TAVRI_FUZZ_CHECK(drawn.insert(a).second);
    TAVRI_FUZZ_CHECK(generator.GetCurrentAction() == int(a));
  }
  TAVRI_FUZZ_CHECK(false);  // more draws than candidates
}

void CheckFixedGenerator(const Json::Value& config) {
  ActionGeneratorImplFixed generator;
  if (generator.Init(config) != 0) return;
  const std::vector<int> list = IntList(config, "action_list");
  for (int expected : list) {
    FacialActionType a = kActionNone;
    TAVRI_FUZZ_CHECK(generator.GetCurrentAction() == expected);
    TAVRI_FUZZ_CHECK(generator.GenerateAction(&a) == 0 && int(a) == expected);
  }
  FacialActionType a = kActionNone;
  TAVRI_FUZZ_CHECK(generator.GenerateAction(&a) == -10023);
}

void CheckValidator(const Json::Value& config, const uint8_t* data, size_t size) {
  double now = 0.0;
  SessionValidatorImpl validator([&] { return now; });
  if (validator.Init(config) != 0) return;
  TAVRI_FUZZ_CHECK(validator.GetTimeoutMilliSecond() >= 0);
  // The input's bytes drive a session: result codes and clock steps.
  int state = 1;
  int index = 0;
  for (size_t i = 0; i + 1 < size && i < 64; i += 2) {
    int code = 1000 + data[i] % 4;
    now += data[i + 1] / 64.0;
    const int rtn = validator.ValidateAction(index, FacialActionType(data[i] % 2 ? 3 : 53), &code,
                                             &state);
    TAVRI_FUZZ_CHECK(rtn == 0 || rtn == -10036);
    TAVRI_FUZZ_CHECK(state >= 0 && state <= 4);
    if (code == 1000 || code == 1001 || code == 1003) ++index;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavri::test::LogCapture quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  tavri::JsonConfigHelper helper;
  if (helper.LoadFromString(text, true) != 0) return 0;
  CheckRandomGenerator(helper.GetRoot());
  CheckFixedGenerator(helper.GetRoot());
  CheckValidator(helper.GetRoot(), data, size);
  return 0;
}
