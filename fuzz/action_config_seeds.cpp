// Action configurations of the shapes the wrapper passes on: random and
// fixed generators, validators with and without "max_actions".
#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  const std::vector<std::string> texts = {
      R"({"total_actions": 3, "candidate_action_list": [1, 3, 50, 51, 52, 53, 54, 60]})",
      R"({"total_actions": 2, "candidate_action_list": [1, 3, 53], "action_order_seed": 7})",
      R"({"total_actions": 2, "candidate_action_list": [1, 3]})",
      R"({"total_actions": 3, "candidate_action_list": [3, 3, 53, 0, -1]})",
      R"({"action_list": [3, 1, 53]})",
      R"({"min_pass": 2, "max_fail": 1, "timeout_ms": 8000})",
      R"({"min_pass": 3, "max_fail": 1, "timeout_ms": 5000, "max_actions": 3})",
      R"({"min_pass": 1, "max_fail": 0, "timeout_ms": 0, "total_actions": 1,)"
      R"( "candidate_action_list": [1], "action_list": []})",
  };
  return PlainAndEncodedSeeds("config", texts);
}

}  // namespace fuzz
}  // namespace tavri
