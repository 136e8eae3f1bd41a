#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "face/module/facial_action/action_detector2/mobile_end/liveness_session_manager_android_wrapper.h"
#include "testsupport/verifier_test_support.h"
#include "testsupport/detector_config_writer.h"
#include "testsupport/json_text.h"
#include "testsupport/nv21_encoder.h"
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
    return test::WriteActionConfigFiles(dir.Path(), face::kFrontalFaceCascade, TAVRI_MODELS_DIR "/face3d",
                                        test::DefaultVerifierKeys(), missing);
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

// The camera frame (NV21, turned by a quarter) of a 480 x 640 preview: grey,
// or with the astronaut's head (the 220 x 220 square at (95, 0)) scaled to
// its width at height 80.
std::vector<unsigned char> PreviewFrame(bool face) {
  ImageBaseCImg<unsigned char> scene(480, 640, 3);
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned y = 0; y < 640; ++y)
      for (unsigned x = 0; x < 480; ++x) scene.SetPixel(x, y, c, 128);
  if (face) {
    ImageBaseCImg<unsigned char> photo, head, scaled;
    EXPECT_EQ(photo.Load(TAVRI_TESTDATA_DIR "/astronaut.png"), 0);
    EXPECT_EQ(photo.GetCrop(&head, 95, 0, 220, 220), 0);
    EXPECT_EQ(head.GetResized(480, 480, &scaled, 1), 0);
    EXPECT_EQ(scene.Paste(scaled, 0, 80, 480, 480), 0);
  }
  test::EncodedNv21 camera;
  EXPECT_EQ(test::EncodeNv21(scene, 90, false, &camera), 0);
  return camera.bytes;
}

// The written models on a photograph: the cascade finds the face, the
// aligner and the pose model make it a steady frontal face, and action 50
// passes once the face has stayed inside the expected location.
TEST_F(WrapperRealVerifierTest, TheWrittenModelsPassALookAtTheCameraOnAPhoto) {
  ASSERT_EQ(WriteModels(models, ""), 0);
  const std::string config = R"({"sdcard_path": ")" + storage.Path() +
                             R"(", "facial_action_verifier": {"model_path": ")" + models.Path() +
                             R"("}, "action_generator": {"action_list": [50]},)"
                             R"( "session_validator": {"min_pass": 1, "max_fail": 0, "timeout_ms": 100000}})";
  ASSERT_EQ(wrapper.Init(config), 0);
  wrapper.SetFaceLocation(0.1f, 0.2f, 0.6f, 0.6f);
  const ImageForVerifyConf preview{640, 480, 480, 640, 1.0f, 0.0f, 90, 0, false};
  const std::vector<unsigned char> blank = PreviewFrame(false), face = PreviewFrame(true);
  auto append = [&](const std::vector<unsigned char>& bytes, int index) {
    return test::ParseJson(wrapper.AppendFrame(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()),
                                               preview, index, 33 * index, 0, false));
  };
  for (int i = 0; i < 2; ++i) EXPECT_EQ(append(blank, i)["errorCodeOfInAction"], test::ParseJson("[10]")) << i;
  Json::Value state;
  int index = 2;
  for (; index < 20; ++index) {
    state = append(face, index);
    ASSERT_EQ(state["rtn"].asInt(), 0) << index;
    for (const Json::Value& code : state["errorCodeOfInAction"]) EXPECT_NE(code.asInt(), 10) << index;
    // The eye positions lie on the face: the head fills the preview's width from height 80.
    const double eyeY = state["eyePosition"]["leftEye"]["y"].asDouble() * 640;
    EXPECT_GT(eyeY, 80 + 100) << index;
    EXPECT_LT(eyeY, 80 + 300) << index;
    if (state["sessionState"].asInt() != 1) break;
  }
  // Four steady frames start the action, the next passes it.
  EXPECT_GE(index, 2 + 4) << test::CompactJson(state);
  EXPECT_EQ(state["sessionState"].asInt(), 2) << test::CompactJson(state);
  EXPECT_EQ(state["actionResults"][0]["state"].asInt(), 1000);
  std::vector<FacialActionCapturedFrame> fanpai = wrapper.GetFanpaiClsImageList(10);
  ASSERT_FALSE(fanpai.empty());
  for (FacialActionCapturedFrame& f : fanpai) {
    EXPECT_EQ(f.width, 500);
    EXPECT_EQ(f.height, 500);
    delete[] f.pPixels;
  }
}

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
