// Initialisation texts of the shapes the application sends: fixed and random
// action lists, given and default verifier files, plain and complemented.
#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  const std::string validator =
      R"("session_validator": {"min_pass": 2, "max_fail": 1, "timeout_ms": 8000})";
  const std::vector<std::string> texts = {
      R"({"sdcard_path": "/nonexistent", "facial_action_verifier": {"model_path": "/m"}, )"
      R"("action_generator": {"action_list": [3, 1, 53]}, )" + validator + "}",
      R"({"sdcard_path": "/nonexistent", "facial_action_verifier": {"model_path": "/m", )"
      R"("action_config_path": "", "action_config_runtime_path": "/r.json", )"
      R"("action_model_config_path": "/mm.json"}, "action_generator": {)"
      R"("candidate_action_list": [1, 3, 53], "total_actions": 2}, )" + validator +
          R"(, "save_frame": false, "use_face_rect": true})",
      R"({"sdcard_path": "/nonexistent", "action_generator": {"action_list": [50]}})",
      R"({"sdcard_path": 1, "facial_action_verifier": []})",
  };
  return PlainAndEncodedSeeds("init", texts);
}

}  // namespace fuzz
}  // namespace tavri
