// The liveness wrapper's initialisation text as the application hands it
// over, with a scripted verifier. Whatever the text, Init answers a status;
// a wrapper that accepted it runs a session, one that refused it answers
// -10007 for its session state.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/config/json_config_helper.h"
#include "face/module/facial_action/action_detector2/mobile_end/liveness_session_manager_android_wrapper.h"
#include "testsupport/scripted_facial_action_verifier.h"
#include "fuzz/fuzz_check.h"
#include "testsupport/log_capture.h"

using namespace tavri::face::module::action_detector2;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavri::test::LogCapture quiet;
  LivenessSessionManagerAndroidWrapper wrapper(
      [](const Json::Value& config, std::shared_ptr<IFacialActionVerifier>* out) {
        // The completed configuration always names the verifier's three files.
        TAVRI_FUZZ_CHECK(config["action_config_path"].isString());
        TAVRI_FUZZ_CHECK(config["action_runtime_config_path"].isString());
        TAVRI_FUZZ_CHECK(config["action_model_config_path"].isString());
        *out = std::make_shared<tavri::test::ScriptedFacialActionVerifier>();
        return 0;
      });
  const int rtn = wrapper.Init(std::string(reinterpret_cast<const char*>(data), size));
  tavri::JsonConfigHelper state;
  TAVRI_FUZZ_CHECK(state.LoadFromString(wrapper.GetLivenessResult(), false) == 0);
  if (rtn == 0) {
    const int session = state.GetRoot()["sessionState"].asInt();
    TAVRI_FUZZ_CHECK(session >= 1 && session <= 4);
  } else {
    TAVRI_FUZZ_CHECK(state.GetRoot()["rtn"].asInt() == -10007);
  }
  return 0;
}
