/*
 * Checks both Load methods for the values they store, the status they return and the state they
 * leave after a failure. The threshold test works on literal JSON alone. The model test first
 * writes two small SVM files to a temporary directory, then loads them with and without a common
 * path. Its failing texts are built from the same pieces, with one key or file spoilt in each.
 */
#include "face/algorithm/attribute/pen_vs_eye_close_classifier.h"

#include <string>

#include <gtest/gtest.h>

#include "common/utility/status.h"
#include "testsupport/svm_model_writer.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

TEST(PenVsEyeCloseClassifierParamTest, Load) {
  struct Case {
    std::string text;
    int code;
  };
  // Each required key is left out once. The two type errors sit on the first and the last key
  // read, so the last case fails only after three thresholds have been accepted.
  const Case cases[] = {
      {R"({"threshold_no_valid_a": 2, "threshold_b": 3, "threshold_no_valid_b": 4})", status::kJsonKeyMissing},
      {R"({"threshold_a": 1, "threshold_b": 3, "threshold_no_valid_b": 4})", status::kJsonKeyMissing},
      {R"({"threshold_a": 1, "threshold_no_valid_a": 2, "threshold_no_valid_b": 4})", status::kJsonKeyMissing},
      {R"({"threshold_a": 1, "threshold_no_valid_a": 2, "threshold_b": 3})", status::kJsonKeyMissing},
      {R"({"threshold_a": "1", "threshold_no_valid_a": 2, "threshold_b": 3, "threshold_no_valid_b": 4})",
       status::kJsonTypeError},
      {R"({"threshold_a": 1, "threshold_no_valid_a": 2, "threshold_b": 3, "threshold_no_valid_b": [4]})",
       status::kJsonTypeError},
  };
  for (const Case& c : cases) {
    PenVsEyeCloseClassifierParam param;
    EXPECT_EQ(param.Load(c.text), c.code) << c.text;
    // The name is assigned after the last threshold, so it must still be empty in every failing
    // case.
    EXPECT_EQ(param.mAttributeName, "") << c.text;
    // Most cases hold a valid "threshold_a" of 1, which is read before the failure; 0.0 here shows
    // that it stayed in the local object.
    EXPECT_EQ(param.mThresholdA, 0.0) << c.text;
  }
  PenVsEyeCloseClassifierParam param;
  // Four different values expose two keys that were swapped. Halves are exact in binary, so
  // comparing doubles with EXPECT_EQ is sound.
  ASSERT_EQ(param.Load(R"({"threshold_a": 1.5, "threshold_no_valid_a": 2.5, "threshold_b": 3.5,
                          "threshold_no_valid_b": 4.5})"),
            0);
  EXPECT_EQ(param.mThresholdA, 1.5);
  EXPECT_EQ(param.mThresholdNoValidA, 2.5);
  EXPECT_EQ(param.mThresholdB, 3.5);
  EXPECT_EQ(param.mThresholdNoValidB, 4.5);
  EXPECT_EQ(param.mAttributeName, "pen_vs_eye_close");
}

TEST(PenVsEyeCloseClassifierModelTest, Load) {
  test::TempDir dir;
  // SVM a gets two weights and SVM b three, so the dimension alone tells which file ended up in
  // which member.
  test::WriteCompressedSvm(dir.File("a.svm"), test::QuantiseSvm({1.0, -0.5}, 0.25, 1, -1));
  test::FloatSvm b;
  b.weights = {0.5f, 0.25f, 0.125f};
  test::WriteFloatSvm(dir.File("b.svm"), b);
  const std::string sizes = R"("bin_size": 8, "rect_height": 24, "rect_width": 32, "rot_angle_threshold": 12.5)";
  // The closing slash belongs to the value, because Load joins the prefix and the file name
  // without adding one.
  const std::string common = R"("common_path": ")" + dir.Path() + R"(/")";

  PenVsEyeCloseClassifierModel model;
  ASSERT_EQ(model.Load("{" + sizes + ", " + common + R"(, "model_path_a": "a.svm", "model_path_b": "b.svm"})"), 0);
  EXPECT_EQ(model.mBinSize, 8);
  EXPECT_EQ(model.mRectHeight, 24);
  EXPECT_EQ(model.mRectWidth, 32);
  EXPECT_EQ(model.mRotAngleThreshold, 12.5);
  EXPECT_EQ(model.mSvmA.GetDimension(), 2);
  EXPECT_EQ(model.mSvmB.GetDimension(), 3);

  // Without "common_path" the paths stand as they are.
  PenVsEyeCloseClassifierModel absolute;
  ASSERT_EQ(absolute.Load("{" + sizes + R"(, "model_path_a": ")" + dir.File("a.svm") + R"(", "model_path_b": ")" +
                          dir.File("b.svm") + "\"}"),
            0);
  EXPECT_EQ(absolute.mSvmB.GetDimension(), 3);

  struct Case {
    // Printed when a check fails, since the text itself contains the temporary directory.
    std::string name;
    std::string text;
    int code;
  };
  const std::string paths = R"("model_path_a": "a.svm", "model_path_b": "b.svm")";
  // Every text departs from a loadable one in a single point, so the expected status can come only
  // from that point.
  const Case cases[] = {
      {"no bin_size", R"({"rect_height": 24, "rect_width": 32, "rot_angle_threshold": 1, )" + common + ", " + paths + "}",
       status::kJsonKeyMissing},
      {"no rect_height", R"({"bin_size": 8, "rect_width": 32, "rot_angle_threshold": 1, )" + common + ", " + paths + "}",
       status::kJsonKeyMissing},
      {"no rect_width", R"({"bin_size": 8, "rect_height": 24, "rot_angle_threshold": 1, )" + common + ", " + paths + "}",
       status::kJsonKeyMissing},
      {"no rot_angle_threshold", R"({"bin_size": 8, "rect_height": 24, "rect_width": 32, )" + common + ", " + paths +
                                     "}",
       status::kJsonKeyMissing},
      {"no model_path_a", "{" + sizes + ", " + common + R"(, "model_path_b": "b.svm"})", status::kJsonKeyMissing},
      {"no model_path_b", "{" + sizes + ", " + common + R"(, "model_path_a": "a.svm"})", status::kJsonKeyMissing},
      {"bin_size not an integer", R"({"bin_size": "8", "rect_height": 24, "rect_width": 32,
                                      "rot_angle_threshold": 1, )" + common + ", " + paths + "}",
       status::kJsonTypeError},
      {"common_path not a string", "{" + sizes + R"(, "common_path": [1], )" + paths + "}", status::kJsonTypeError},
      {"SVM a unreadable", "{" + sizes + ", " + common + R"(, "model_path_a": "none.svm", "model_path_b": "b.svm"})",
       status::kSvmModelUnreadable},
      {"SVM b unreadable", "{" + sizes + ", " + common + R"(, "model_path_a": "a.svm", "model_path_b": "none.svm"})",
       status::kSvmModelUnreadable},
  };
  for (const Case& c : cases) {
    PenVsEyeCloseClassifierModel failed;
    EXPECT_EQ(failed.Load(c.text), c.code) << c.name;
    // In the "SVM b unreadable" case SVM a has already been read from its file; dimension 0 shows
    // that it was not handed over to the object.
    EXPECT_EQ(failed.mSvmA.GetDimension(), 0) << c.name;
    EXPECT_EQ(failed.mSvmB.GetDimension(), 0) << c.name;
  }
}

}  // namespace
}  // namespace face
}  // namespace tavri
