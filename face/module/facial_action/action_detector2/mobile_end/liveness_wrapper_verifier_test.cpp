#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "face/module/facial_action/action_detector2/mobile_end/liveness_session_manager_android_wrapper.h"
#include "face/module/facial_action/action_detector2/verifier_test_support.h"
#include "testsupport/json_text.h"
#include "testsupport/nv21_frame.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

namespace fs = std::filesystem;

// The real verifier behind the default factory, over a complete
// configuration in the default file names of the model directory.
class WrapperRealVerifierTest : public testing::Test {
 protected:
  // Writes the configuration with member missing left out; 0 or its status.
  int WriteModels(const test::TempDir& dir, const std::string& missing) {
    test::VerifierConfig written;
    const int code = test::WriteVerifierConfig(dir, test::DefaultVerifierKeys(), missing, &written);
    if (code != 0) return code;
    dir.Write("action_set_config_android.json", written.param);
    dir.Write("action_set_model_config_android.json", written.model);
    return 0;
  }
  std::string Config(const test::TempDir& models) const {
    return R"({"sdcard_path": ")" + storage.Path() + R"(", "facial_action_verifier": {"model_path": ")" +
           models.Path() +
           R"("}, "action_generator": {"action_list": [3, 1]},)"
           R"( "session_validator": {"min_pass": 2, "max_fail": 1, "timeout_ms": 100000}})";
  }
  Json::Value Frame(int index) {
    return test::ParseJson(wrapper.AppendFrame(reinterpret_cast<const char*>(frame.Data()), frame.Length(),
                                               conf, index, 1000 + 40 * index, 0, false));
  }

  test::TempDir storage, models, broken;
  LivenessSessionManagerAndroidWrapper wrapper;
  test::PositionCodedNv21Frame frame{64, 48};
  ImageForVerifyConf conf{64, 48, 24, 32, 1.0f, 0.0f, 0, 0, false};
};

TEST_F(WrapperRealVerifierTest, ACompleteConfigurationRunsASession) {
  ASSERT_EQ(WriteModels(models, ""), 0);
  ASSERT_EQ(wrapper.Init(Config(models)), 0);
  for (int i = 0; i < 4; ++i) {
    const Json::Value s = Frame(i);
    EXPECT_EQ(s["rtn"].asInt(), 0) << i;
    EXPECT_EQ(s["sessionState"].asInt(), 1) << i;
    EXPECT_EQ(s["actionTypes"], test::ParseJson("[3]")) << i;
    // The verifier looked at the frame and found no face in it.
    EXPECT_EQ(s["errorCodeOfInAction"], test::ParseJson("[10]")) << i;
  }
}

TEST_F(WrapperRealVerifierTest, ABrokenConfigurationGivesItsStatusAndKeepsTheSession) {
  ASSERT_EQ(WriteModels(models, ""), 0);
  ASSERT_EQ(wrapper.Init(Config(models)), 0);
  ASSERT_EQ(Frame(0)["rtn"].asInt(), 0);
  // A verifier member left out: the verifier's Init refuses it.
  ASSERT_EQ(WriteModels(broken, "face_preprocessor_4_action_verifier"), 0);
  EXPECT_EQ(wrapper.Init(Config(broken)), -10008);
  // Unreadable parameter file: the loader's status.
  fs::remove(broken.File("action_set_config_android.json"));
  EXPECT_EQ(wrapper.Init(Config(broken)), -10012);
  const Json::Value s = Frame(1);
  EXPECT_EQ(s["rtn"].asInt(), 0);
  EXPECT_EQ(s["errorCodeOfInAction"], test::ParseJson("[10]"));
  EXPECT_EQ(s["sessionState"].asInt(), 1);
}

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
