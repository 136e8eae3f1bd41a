/*
 * Takes the eye classifier from its configuration text to its verdict, on synthetic faces and with
 * SVMs that weigh a single LBP bin. Parameter set and model are first loaded on their own, mainly
 * to pin the code of each failure and that a failed load changes nothing. The fixture then writes
 * an SVM file, joins model and parameters into one JSON configuration, initialises a classifier
 * from it and scores a face. With one weight the scores are known beforehand, 0.5 for a flat eye
 * and -0.5 for an eye without a pixel in the bin, so many checks compare doubles exactly.
 */
#include "face/algorithm/attribute/eye_expression_classifier.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "common/utility/status.h"
#include "testsupport/attribute_test_support.h"
#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

using test::Fill;
using test::SyntheticFace;
using test::SyntheticFaceRecipe;

// Missing keys, wrong types, illegal values and unparsable text each have their own code, and the
// caller can tell them apart. The eye name is matched with its case, so "Left" is as illegal as
// "middle". The optional "convert_result" may be left out, but when present it must be a boolean.
TEST(EyeExpressionClassifierParamTest, Load) {
  struct Case {
    std::string text;
    int code;
  };
  const Case cases[] = {
      {R"({"threshold": 0.5, "left_or_right_eye": "both", "attribute_name": "eye_close"})", 0},
      {R"({"left_or_right_eye": "both", "attribute_name": "a"})", status::kJsonKeyMissing},
      {R"({"threshold": 0.5, "attribute_name": "a"})", status::kJsonKeyMissing},
      {R"({"threshold": 0.5, "left_or_right_eye": "both"})", status::kJsonKeyMissing},
      {R"({"threshold": "high", "left_or_right_eye": "both", "attribute_name": "a"})", status::kJsonTypeError},
      {R"({"threshold": 0.5, "left_or_right_eye": ["left"], "attribute_name": "a"})", status::kJsonTypeError},
      {R"({"threshold": 0.5, "left_or_right_eye": "left", "attribute_name": []})", status::kJsonTypeError},
      {R"({"threshold": 0.5, "left_or_right_eye": "left", "attribute_name": "a", "convert_result": "yes"})",
       status::kJsonTypeError},
      {R"({"threshold": 0.5, "left_or_right_eye": "middle", "attribute_name": "a"})", status::kInvalidValue},
      {R"({"threshold": 0.5, "left_or_right_eye": "Left", "attribute_name": "a"})", status::kInvalidValue},
      {"not json", status::kJsonParseFailed},
  };
  for (const Case& c : cases) {
    EyeExpressionClassifierParam param;
    // 9.0 occurs in none of the texts, so finding it afterwards proves that the failed load wrote
    // nothing, even where "threshold" itself was valid and only a later key was wrong.
    param.mThreshold = 9.0;
    EXPECT_EQ(param.Load(c.text), c.code) << c.text;
    if (c.code != 0) {
      EXPECT_EQ(param.mThreshold, 9.0) << "changed by a failed load: " << c.text;
    }
  }

  EyeExpressionClassifierParam param;
  ASSERT_EQ(param.Load(R"({"threshold": -0.25, "left_or_right_eye": "right", "attribute_name": "eye_open",
                          "convert_result": true})"),
            0);
  EXPECT_EQ(param.mThreshold, -0.25);
  EXPECT_EQ(param.mLeftOrRightEye, "right");
  EXPECT_EQ(param.mAttributeName, "eye_open");
  EXPECT_TRUE(param.mConvertResult);
  // Loading again into the same object replaces the whole set: "convert_result" was true and is
  // absent here, so it must fall back to false instead of surviving from the previous load. The
  // integer 1 is accepted where a double is expected.
  ASSERT_EQ(param.Load(R"({"threshold": 1, "left_or_right_eye": "left", "attribute_name": "x"})"), 0);
  EXPECT_FALSE(param.mConvertResult);
}

TEST(EyeExpressionClassifierParamTest, IllegalEyeIsLogged) {
  // The capture has to exist before Load runs, since the message is logged during that call. The
  // check ties the message to its source file and includes the rejected value.
  test::LogCapture log;
  EyeExpressionClassifierParam param;
  EXPECT_EQ(param.Load(R"({"threshold": 0.5, "left_or_right_eye": "middle", "attribute_name": "a"})"),
            status::kInvalidValue);
  EXPECT_TRUE(test::LoggedError(log, "eye_expression_classifier.cpp", "left_or_right_eye in config is illegal, which is middle"));
}

TEST(EyeExpressionClassifierModelTest, Load) {
  test::TempDir dir;
  const std::string svm = test::WriteOneWeightSvm(dir, "eye.svm", test::kFlatBin, 0.5);
  const std::string lbp = test::LbpConfigJson(24, 12);
  // The trailing slash belongs to the value, and file names in the configuration are given
  // relative to this directory. Where a case has no "common_path", it spells out the full path of
  // the SVM instead.
  const std::string common = dir.Path() + "/";
  // The same configuration in a file, named by "config_path" under "common_path".
  dir.Write("eye_model.json", R"({"lbp_extractor": )" + lbp + R"(, "model_file": "eye.svm"})");
  struct Case {
    std::string name;
    std::string text;
    int code;
  };
  // In the case "from a file", the file itself holds only "eye.svm" and no directory, so the
  // "common_path" of the outer text must also apply to what the file names. An extractor section
  // that is present but incomplete gives the LBP code, not the code for a missing key.
  const Case cases[] = {
      {"inline", R"({"common_path": ")" + common + R"(", "lbp_extractor": )" + lbp + R"(, "model_file": "eye.svm"})",
       0},
      {"inline without common_path", R"({"lbp_extractor": )" + lbp + R"(, "model_file": ")" + dir.File(svm) + "\"}",
       0},
      {"from a file", R"({"common_path": ")" + common + R"(", "config_path": "eye_model.json"})", 0},
      // Without "common_path" the text itself is the configuration.
      {"config_path alone", R"({"config_path": ")" + dir.File("eye_model.json") + "\"}", status::kJsonKeyMissing},
      {"missing file", R"({"common_path": ")" + common + R"(", "config_path": "none.json"})",
       status::kFileOpenFailed},
      {"config_path not a string", R"({"common_path": ")" + common + R"(", "config_path": [3]})",
       status::kJsonTypeError},
      {"no lbp_extractor", R"({"common_path": ")" + common + R"(", "model_file": "eye.svm"})",
       status::kJsonKeyMissing},
      {"bad lbp_extractor", R"({"common_path": ")" + common + R"(", "lbp_extractor": {"lbp_radius": 1},
                                "model_file": "eye.svm"})",
       status::kLbpParamInvalid},
      {"no model_file", R"({"common_path": ")" + common + R"(", "lbp_extractor": )" + lbp + "}",
       status::kJsonKeyMissing},
      {"unreadable SVM", R"({"common_path": ")" + common + R"(", "lbp_extractor": )" + lbp +
                             R"(, "model_file": "none.svm"})",
       status::kSvmModelUnreadable},
  };
  for (const Case& c : cases) {
    EyeExpressionClassifierModel model;
    EXPECT_EQ(model.Load(c.text), c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(model.mSvm.GetDimension(), 59) << c.name;
      EXPECT_EQ(model.mLbpExtractor.GetRectWidth(), 24) << c.name;
    } else {
      // A dimension of 0 means that no SVM was taken over. This matters most for the failures that
      // come after the extractor settings were read, such as the unreadable SVM file.
      EXPECT_EQ(model.mSvm.GetDimension(), 0) << c.name;
    }
  }
}

// A classifier of the fixture's eyes (eye distance 40: patches of 24 x 12)
// with an SVM whose single weight sits on bin.
class EyeClassifierFixture : public testing::Test {
 protected:
  // The bin is part of the file name, so a test that uses several bins does not overwrite one SVM
  // with another. paramJson holds bare key and value pairs without braces, which are merged into
  // the configuration; it may be empty when only the model is going to be loaded.
  std::string Config(int bin, const std::string& paramJson) {
    const std::string svm = test::WriteOneWeightSvm(mDir, "eye" + std::to_string(bin) + ".svm", bin, 0.5);
    return test::ClassifierJson(mDir, svm, 24, 12, paramJson);
  }
  // Initialises from JSON, classifies face and answers the result.
  AttributeClassificationResult Classify(const SyntheticFace& face, int bin, const std::string& paramJson) {
    // A fresh classifier for each call keeps results independent of earlier parameters. It owns
    // the model it loads from JSON, so nothing has to outlive this function except the returned
    // result. A failure is reported through EXPECT because this function returns a value.
    EyeExpressionClassifier classifier;
    EXPECT_EQ(classifier.Init(test::ParseJson(Config(bin, paramJson))), 0) << paramJson;
    AttributeClassificationResult result;
    EXPECT_EQ(classifier.Classify(face.Frame(), face.Face(), &result), 0) << paramJson;
    return result;
  }

  // gtest builds a new fixture for each test, so every test writes its SVM files into a directory
  // object of its own.
  test::TempDir mDir;
};

TEST_F(EyeClassifierFixture, FlatEyesScoreHalfAgainstTheStrictThreshold) {
  SyntheticFace face;
  face.FillAll(Fill::kFlat, 77);
  struct Case {
    std::string param;
    bool positive;
  };
  // A flat eye scores exactly 0.5, which does not exceed a threshold of 0.5, so the plain verdict
  // is negative and "convert_result" makes it positive. At 0.4999 both verdicts swap. The
  // inversion touches the verdict only: the confidence stays 0.5 in all rows, also for "both",
  // where it is (0.5 + 0.5) / 2.
  const Case cases[] = {
      {R"("threshold": 0.5, "left_or_right_eye": "left", "attribute_name": "eye_close")", false},
      {R"("threshold": 0.5, "left_or_right_eye": "both", "attribute_name": "eye_close")", false},
      {R"("threshold": 0.5, "left_or_right_eye": "right", "attribute_name": "eye_close", "convert_result": true)",
       true},
      {R"("threshold": 0.4999, "left_or_right_eye": "left", "attribute_name": "eye_close")", true},
      {R"("threshold": 0.4999, "left_or_right_eye": "left", "attribute_name": "eye_close",
          "convert_result": true)",
       false},
  };
  for (const Case& c : cases) {
    const AttributeClassificationResult result = Classify(face, test::kFlatBin, c.param);
    EXPECT_EQ(result.confidence, 0.5) << c.param;
    EXPECT_EQ(result.isPositive, c.positive) << c.param;
    EXPECT_EQ(result.attributeName, "eye_close");
  }
}

TEST_F(EyeClassifierFixture, BothIsTheMeanOfTheTwoEyes) {
  SyntheticFace face;
  face.FillAll(Fill::kNoise, 0, 5);
  // Only the left eye is made flat, so the two eyes get clearly different scores and a mean cannot
  // be mistaken for either one. The painted 30 x 18 area exceeds the 24 x 12 patch by 3 px on each
  // side.
  face.Paint(face.EyeCenter(EyeSide::kLeft), 30, 18, Fill::kFlat, 60);
  const std::string rest = R"(, "threshold": 0.0, "attribute_name": "e")";
  const double left = Classify(face, test::kFlatBin, R"("left_or_right_eye": "left")" + rest).confidence;
  const double right = Classify(face, test::kFlatBin, R"("left_or_right_eye": "right")" + rest).confidence;
  const double both = Classify(face, test::kFlatBin, R"("left_or_right_eye": "both")" + rest).confidence;
  EXPECT_EQ(left, 0.5);
  EXPECT_LT(right, -0.2);  // noise has few flat pixels
  // Exact equality holds because the expected value is formed from the same two scores with the
  // same arithmetic. The threshold plays no part, since only the confidence is read.
  EXPECT_EQ(both, (left + right) / 2);
}

TEST_F(EyeClassifierFixture, RightEyeIsMirrored) {
  // A face that is its own mirror image: the left eye region brightens
  // towards the nose (to the right), the right eye region to the left.
  SyntheticFaceRecipe recipe;
  // The eyes must lie symmetrically about the frame's middle for the two patches to match pixel by
  // pixel. With the midpoint at column 120, for example, they cover columns 88 to 111 and 128 to
  // 151, and 88 is the mirror image of 151. Flipping the right patch then gives the left one, so
  // the scores below can be compared for equality.
  recipe.eyesMidpoint = {recipe.frameWidth / 2.0, 80.0};
  SyntheticFace face(recipe);
  face.Paint(face.EyeCenter(EyeSide::kLeft), 30, 18, Fill::kBrighterToRight);
  face.Paint(face.EyeCenter(EyeSide::kRight), 30, 18, Fill::kBrighterToLeft);
  const std::string rest = R"(, "threshold": 0.0, "attribute_name": "e")";
  const int bin = test::BrighterToRightBin();
  const double left = Classify(face, bin, R"("left_or_right_eye": "left")" + rest).confidence;
  const double right = Classify(face, bin, R"("left_or_right_eye": "right")" + rest).confidence;
  EXPECT_GT(left, 0.2);
  EXPECT_EQ(right, left);

  // The right eye unmirrored brightens the other way and misses the bin.
  PatchGeometry geometry;
  // GetEyePatchGeometry followed by GetUprightPatch leaves out the left-to-right flip that
  // GetEyePatch applies to the right eye. The remaining steps repeat by hand what the classifier
  // does with a patch: extract the histogram, then predict.
  ASSERT_EQ(GetEyePatchGeometry(face.Face().mFaceAlign.mLandmarks, EyeSide::kRight, 40.0, &geometry), 0);
  test::GreyImage unmirrored;
  ASSERT_EQ(GetUprightPatch(face.Frame(), geometry, &unmirrored), 0);
  EyeExpressionClassifierModel model;
  ASSERT_EQ(model.Load(Config(bin, "")), 0);
  std::vector<double> feature;
  ASSERT_EQ(model.mLbpExtractor.Extract(unmirrored, &feature), 0);
  // With no pixel in the weighted bin the weight adds nothing, and the SVM's constant part of -0.5
  // is all that is left. Had the classifier skipped the flip, the right eye would have scored this
  // instead of matching the left.
  EXPECT_EQ(model.mSvm.Predict(feature).second, -0.5);
}

TEST_F(EyeClassifierFixture, AbsentLandmarksAreRefusedWithANegativeResult) {
  struct Case {
    std::string eye;
    std::string removed;
  };
  const Case cases[] = {
      {"left", "left_eye_left"},     {"left", "left_eye_right"},   {"right", "right_eye_left"},
      {"right", "right_eye_right"},  {"both", "right_eye_right"},  {"left", "left_eye_center"},
      {"left", "right_eye_center"},  {"right", "left_eye_center"}, {"both", "mouth_left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eye + " without " + c.removed);
    SyntheticFace face;
    face.Landmarks().RemovePoint(c.removed);
    EyeExpressionClassifier classifier;
    // These parameters are chosen to expose a verdict computed in spite of the refusal:
    // "convert_result" would turn a plain negative into a positive. The expected false therefore
    // shows that the inversion is not applied to a refused face.
    ASSERT_EQ(classifier.Init(test::ParseJson(
                  Config(test::kFlatBin, R"("threshold": -1.0, "attribute_name": "eye_close",
                                            "convert_result": true, "left_or_right_eye": ")" + c.eye + "\""))),
              0);
    AttributeClassificationResult result;
    // The result starts with values a refusal must not leave behind. A caller that reuses one
    // result object would otherwise read the verdict of the previous face; the attribute name is
    // filled in even on failure.
    result.isPositive = true;
    result.confidence = 7.0;
    EXPECT_EQ(classifier.Classify(face.Frame(), face.Face(), &result), status::kLandmarkNotPresent);
    EXPECT_FALSE(result.isPositive);
    EXPECT_EQ(result.confidence, 0.0);
    EXPECT_EQ(result.attributeName, "eye_close");
  }
}

TEST_F(EyeClassifierFixture, LandmarksThatAreNotFiniteAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const char* const eyes[] = {"left", "right", "both"};
  const char* const points[] = {"left_eye_left",  "left_eye_right",  "right_eye_left",
                                "right_eye_right", "left_eye_center", "right_eye_center"};
  // Which eyes read a landmark: the corners their own eye, the centres all.
  auto needed = [](const std::string& eye, const std::string& point) {
    // The centres matter to every eye setting. A corner matters when its name starts with the
    // eye's name: for "right", "right_eye_left" matches in its first five characters, while
    // "left_eye_right" begins with "left_" and does not.
    if (point.find("center") != std::string::npos || eye == "both") return true;
    return point.compare(0, eye.size(), eye) == 0;
  };
  // The names are copied into std::string because the texts below are joined with +, which two
  // plain C strings do not support. One classifier serves all the faces of an eye setting, since
  // Classify is const and carries nothing over from one face to the next.
  for (const std::string eye : eyes) {
    EyeExpressionClassifier classifier;
    ASSERT_EQ(classifier.Init(test::ParseJson(Config(test::kFlatBin, R"("threshold": -1.0, "attribute_name": "e",
                                                     "left_or_right_eye": ")" + eye + "\""))),
              0);
    for (const std::string point : points) {
      for (const double bad : {nan, inf, -inf}) {
        for (const bool onX : {true, false}) {
          SCOPED_TRACE(eye + " with " + point + (onX ? ".x " : ".y ") + std::to_string(bad));
          SyntheticFace face;
          face.FillAll(Fill::kFlat, 77);
          face.SetCoordinate(point, onX, bad);
          AttributeClassificationResult result;
          result.isPositive = false;
          result.confidence = 7.0;
          const int code = classifier.Classify(face.Frame(), face.Face(), &result);
          // The landmark is present, so looking it up succeeds and only its value can be refused.
          // That is why the code differs from the one for an absent landmark.
          if (needed(eye, point)) {
            EXPECT_EQ(code, status::kInvalidInput);
            EXPECT_FALSE(result.isPositive);
            EXPECT_EQ(result.confidence, 0.0);
          } else {
            // A bad corner of the eye that is not scored must have no effect at all: the flat eye
            // still gets its 0.5, which is above the threshold of -1.
            EXPECT_EQ(code, 0);
            EXPECT_EQ(result.confidence, 0.5);
            EXPECT_TRUE(result.isPositive);
          }
          EXPECT_EQ(result.attributeName, "e");
        }
      }
    }
  }
}

TEST_F(EyeClassifierFixture, InitForms) {
  EyeExpressionClassifierModel model;
  // The classifier only borrows this model. Being declared before the classifier, the model is
  // destroyed after it, which keeps the pointer valid throughout the test.
  ASSERT_EQ(model.Load(Config(test::kFlatBin, "")), 0);
  EyeExpressionClassifierParam param;
  ASSERT_EQ(param.Load(R"({"threshold": 0.1, "left_or_right_eye": "left", "attribute_name": "eye_open"})"), 0);

  EyeExpressionClassifier classifier;
  EXPECT_EQ(classifier.GetAttributeName(), "");
  SyntheticFace face;
  AttributeClassificationResult result;
  // Before Init there is no model to score with, and Classify must say so instead of following a
  // null pointer.
  EXPECT_EQ(classifier.Classify(face.Frame(), face.Face(), &result), status::kNotInitialized);
  EXPECT_EQ(classifier.Init(nullptr, param), status::kObjectMissing);
  ASSERT_EQ(classifier.Init(&model, param), 0);
  EXPECT_EQ(classifier.GetAttributeName(), "eye_open");
  ASSERT_EQ(classifier.Classify(face.Frame(), face.Face(), &result), 0);
  EXPECT_EQ(result.attributeName, "eye_open");
  // The face was never filled, so this value also relies on the default frame being flat around
  // the left eye.
  EXPECT_EQ(result.confidence, 0.5);
  EXPECT_TRUE(result.isPositive);

  // The JSON form: model errors first, then parameter errors; nothing kept.
  EyeExpressionClassifier fromJson;
  // The parameters are valid here and the configuration lacks "lbp_extractor", so the error comes
  // from the model. In the next call the model is complete and "left_or_right_eye" is missing, so
  // the error comes from the parameters.
  EXPECT_EQ(fromJson.Init(test::ParseJson(R"({"threshold": 0.1, "left_or_right_eye": "left",
                                              "attribute_name": "a", "model_file": "x.svm"})")),
            status::kJsonKeyMissing);
  EXPECT_EQ(fromJson.Init(test::ParseJson(Config(test::kFlatBin, R"("threshold": 0.1, "attribute_name": "a")"))),
            status::kJsonKeyMissing);
  // The second attempt had already loaded a usable model when its parameters failed. Name and
  // state must still be those of a classifier that was never initialised.
  EXPECT_EQ(fromJson.GetAttributeName(), "");
  EXPECT_EQ(fromJson.Classify(face.Frame(), face.Face(), &result), status::kNotInitialized);
}

}  // namespace
}  // namespace face
}  // namespace tavri
