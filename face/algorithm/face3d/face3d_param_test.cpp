/*
 * Checks the loading of the face 3-D settings from JSON files written to a temporary directory.
 * The fixture tests call LoadFromFile on one shared parameter object, covering values, defaults,
 * missing keys, wrong types and unreadable files. The last test goes through the adapter instead,
 * starting from the short text that names the prefix and the file. Expected codes are written as
 * plain numbers, so a changed status value fails here.
 */
#include "face/algorithm/face3d/face3d_param.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "testsupport/face3d_writer.h"
#include "testsupport/json_text.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

// GoogleTest builds a new fixture for each test, so neither files nor loaded values carry over
// between tests. Within one test mParam persists from load to load, which the tests of defaults
// and kept values rely on.
class Face3DNormalizerParamTest : public ::testing::Test {
 protected:
  // The trailing slash is needed because the loader joins the prefix and the name without a
  // separator.
  int LoadWith(const Json::Value& config) {
    test::WriteJson(mDir.File("config.json"), config);
    return mParam.LoadFromFile("config.json", mDir.Path() + "/");
  }

  test::TempDir mDir;
  Face3DNormalizerParam mParam;
};

TEST_F(Face3DNormalizerParamTest, ReadsEveryKeyAndPrefixesTheFilesByPlainConcatenation) {
  Json::Value config = test::Face3DParamJson({"chin", "nose_center"}, true);
  config["rot_x"] = 180.0;
  config["rot_y"] = -2.5;
  config["rot_z"] = 0.25;
  config["is_fast_mode"] = true;
  test::WriteJson(mDir.File("pre_config.json"), config);
  // With this prefix "config.json" opens "pre_config.json", and "face" becomes "pre_face" in the
  // same directory. A loader that inserted a slash would not find the file.
  const std::string common = mDir.Path() + "/pre_";
  ASSERT_EQ(mParam.LoadFromFile("config.json", common), 0);

  EXPECT_EQ(mParam.mFace3d, common + "face");
  EXPECT_EQ(mParam.mOrder, common + "order.json");
  EXPECT_EQ(mParam.mBackgroundTriangles, common + "triangles.txt");
  EXPECT_EQ(mParam.mAverageFace, common + "average_face.json");
  EXPECT_EQ(mParam.mMappingFile, common + "mapping.bin");
  // Exact comparison works because 180, -2.5 and 0.25 have exact binary representations.
  EXPECT_EQ(mParam.mRotX, 180.0);
  EXPECT_EQ(mParam.mRotY, -2.5);
  EXPECT_EQ(mParam.mRotZ, 0.25);
  EXPECT_EQ(mParam.mPnpLandmarks, (std::vector<std::string>{"chin", "nose_center"}));
  EXPECT_EQ(mParam.mAverageFaceW, 100);
  EXPECT_EQ(mParam.mAverageFaceH, 120);
  EXPECT_EQ(mParam.mMappingRatioScore, 0.5);
  EXPECT_EQ(mParam.mMappingBinsize, 4);
  EXPECT_EQ(mParam.mNormalizedFaceW, 200u);
  EXPECT_EQ(mParam.mNormalizedFaceH, 200u);
  EXPECT_EQ(mParam.mOutputFaceW, 64u);
  EXPECT_EQ(mParam.mOutputFaceH, 80u);
  EXPECT_EQ(mParam.mCropFaceX, 1u);
  EXPECT_EQ(mParam.mCropFaceY, 3u);
  EXPECT_EQ(mParam.mCropFaceW, 2u);
  EXPECT_EQ(mParam.mCropFaceH, 2u);
  EXPECT_TRUE(mParam.mIsFastMode);
  EXPECT_TRUE(mParam.mIsPoseEstimationMode);
}

TEST_F(Face3DNormalizerParamTest, TheTwoSwitchesDefaultToFalse) {
  Json::Value config = test::Face3DParamJson({}, true);
  config.removeMember("is_fast_mode");
  config.removeMember("is_pose_estimation_mode");
  // Set to true beforehand, so the test fails if a load merely skips the absent key instead of
  // restoring the default.
  mParam.mIsPoseEstimationMode = true;
  ASSERT_EQ(LoadWith(config), 0);
  EXPECT_FALSE(mParam.mIsFastMode);
  EXPECT_FALSE(mParam.mIsPoseEstimationMode);
}

TEST_F(Face3DNormalizerParamTest, EveryOtherKeyIsRequired) {
  const Json::Value full = test::Face3DParamJson({"chin"}, true);
  for (const std::string& key : full.getMemberNames()) {
    if (key == "is_fast_mode" || key == "is_pose_estimation_mode") continue;
    SCOPED_TRACE(key);
    Json::Value config = full;
    config.removeMember(key);
    // A marker value: it must survive the failed load, including when the missing key is read
    // after Face3d and the local copy is already partly filled.
    mParam.mFace3d = "kept";
    EXPECT_EQ(LoadWith(config), -10302);
    EXPECT_EQ(mParam.mFace3d, "kept");
  }
}

TEST_F(Face3DNormalizerParamTest, ValuesOfTheWrongTypeAreRefused) {
  struct Case {
    const char* key;
    const char* json;
  };
  // Each entry replaces one value in an otherwise complete file. The -1 is a valid JSON number but
  // cannot be stored in an unsigned field, so it counts as a wrong type. The last entry shows that
  // an optional key is still type-checked when present.
  const std::vector<Case> cases = {
      {"Face3d", "[1]"},          {"rot_x", "\"ten\""},          {"pnp_landmarks", "{\"a\": 1}"},
      {"average_face_w", "\"w\""}, {"normalized_face_w", "-1"},  {"crop_face_h", "{}"},
      {"mapping_ratio_score", "[]"}, {"is_pose_estimation_mode", "\"yes\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Json::Value config = test::Face3DParamJson({"chin"}, true);
    config[c.key] = test::ParseJson(c.json);
    EXPECT_EQ(LoadWith(config), -10309);
  }
}

TEST_F(Face3DNormalizerParamTest, AnUnreadableFileGivesItsReadCode) {
  EXPECT_EQ(mParam.LoadFromFile("absent.json", mDir.Path() + "/"), -10012);
  // The text stops before the value, so the file opens but does not parse, which gives a different
  // code from the absent file.
  mDir.Write("broken.json", "{\"Face3d\": ");
  EXPECT_EQ(mParam.LoadFromFile("broken.json", mDir.Path() + "/"), -10300);
}

TEST(Face3DNormalizerParamAdapterTest, ReadsTheTwoPathsFromPlainOrComplementedText) {
  test::TempDir dir;
  test::WriteJson(dir.File("config.json"), test::Face3DParamJson({"chin"}, true));
  const std::string text = test::AdapterText(dir.Path());
  Face3DNormalizerParamAdapter plain;
  ASSERT_EQ(plain.Load(text), 0);
  EXPECT_EQ(plain.mParam.mFace3d, dir.Path() + "/face");
  std::string complemented;
  // The same text with its bytes inverted must load through the same call, with no flag from the
  // caller.
  InvertBytes(text, &complemented);
  Face3DNormalizerParamAdapter encoded;
  ASSERT_EQ(encoded.Load(complemented), 0);
  EXPECT_EQ(encoded.mParam.mPnpLandmarks, (std::vector<std::string>{"chin"}));

  struct Case {
    const char* text;
    int code;
  };
  // The first two cases omit one path each, the third has an array where a string is required, and
  // the last does not parse in either form.
  for (const Case c : {Case{R"({"common_path": "/"})", -10302},
                       Case{R"({"config_path": "c.json"})", -10302},
                       Case{R"({"common_path": [], "config_path": "c.json"})", -10309},
                       Case{"not json", -10300}}) {
    SCOPED_TRACE(c.text);
    Face3DNormalizerParamAdapter adapter;
    EXPECT_EQ(adapter.Load(c.text), c.code);
  }
}

}  // namespace
}  // namespace face
}  // namespace tavri
