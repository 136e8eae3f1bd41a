/*
 * Checks how a mouth classifier reads its settings and model, and how it turns one synthetic face
 * into a flag, a confidence and a status. The fixture writes a small SVM file, joins it with
 * parameter text into one configuration and runs a fresh classifier on a drawn face. The lip gap
 * is judged before the patch is cut and scored, so a test about the score needs a gap that passes
 * the gate. Two negative answers are kept apart: a gated face returns status 0 with confidence -3,
 * a refused one an error code with confidence 0.
 */
#include "face/algorithm/attribute/mouth_expression_classifier.h"

#include <cmath>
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

// The rows drop the four required keys in turn, then give each a wrong type, then try an unknown
// mode. "opened" fails although it begins with "open", so the mode has to match as a whole word.
TEST(MouthExpressionClassifierParamTest, Load) {
  struct Case {
    std::string text;
    int code;
  };
  const Case cases[] = {
      {R"({"threshold": 0.5, "open_or_close": "open", "attribute_name": "m", "udd_threshold": 0.2})", 0},
      {R"({"open_or_close": "open", "attribute_name": "m", "udd_threshold": 0.2})", status::kJsonKeyMissing},
      {R"({"threshold": 0.5, "attribute_name": "m", "udd_threshold": 0.2})", status::kJsonKeyMissing},
      {R"({"threshold": 0.5, "open_or_close": "open", "udd_threshold": 0.2})", status::kJsonKeyMissing},
      {R"({"threshold": 0.5, "open_or_close": "open", "attribute_name": "m"})", status::kJsonKeyMissing},
      {R"({"threshold": "0.5", "open_or_close": "open", "attribute_name": "m", "udd_threshold": 0.2})",
       status::kJsonTypeError},
      {R"({"threshold": 0.5, "open_or_close": ["open"], "attribute_name": "m", "udd_threshold": 0.2})",
       status::kJsonTypeError},
      {R"({"threshold": 0.5, "open_or_close": "open", "attribute_name": {}, "udd_threshold": 0.2})",
       status::kJsonTypeError},
      {R"({"threshold": 0.5, "open_or_close": "open", "attribute_name": "m", "udd_threshold": "0.2"})",
       status::kJsonTypeError},
      {R"({"threshold": 0.5, "open_or_close": "opened", "attribute_name": "m", "udd_threshold": 0.2})",
       status::kInvalidValue},
  };
  for (const Case& c : cases) {
    MouthExpressionClassifierParam param;
    // No row contains 9.0, so finding it after a failed load shows that the field was not written,
    // even in rows whose own "udd_threshold" of 0.2 is valid.
    param.mUddThreshold = 9.0;
    EXPECT_EQ(param.Load(c.text), c.code) << c.text;
    if (c.code != 0) {
      EXPECT_EQ(param.mUddThreshold, 9.0) << "changed by a failed load: " << c.text;
    }
  }
  // 0.25 and 0.125 are exact in binary, so plain equality works, and both differ from the default
  // 0.0, so a key left unread would show.
  MouthExpressionClassifierParam param;
  ASSERT_EQ(param.Load(R"({"threshold": 0.25, "open_or_close": "close", "attribute_name": "mouth_close",
                          "udd_threshold": 0.125})"),
            0);
  EXPECT_EQ(param.mThreshold, 0.25);
  EXPECT_EQ(param.mOpenOrClose, "close");
  EXPECT_EQ(param.mAttributeName, "mouth_close");
  EXPECT_EQ(param.mUddThreshold, 0.125);
}

TEST(MouthExpressionClassifierParamTest, IllegalModeIsLogged) {
  test::LogCapture log;
  MouthExpressionClassifierParam param;
  EXPECT_EQ(param.Load(R"({"threshold": 0.5, "open_or_close": "shut", "attribute_name": "m",
                          "udd_threshold": 0.2})"),
            status::kInvalidValue);
  EXPECT_TRUE(test::LoggedError(log, "mouth_expression_classifier.cpp",
                                "open_or_close must be \"open\" or \"close\", here it is shut"));
}

TEST(MouthExpressionClassifierModelTest, Load) {
  test::TempDir dir;
  const std::string svm = test::WriteOneWeightSvm(dir, "mouth.svm", test::kFlatBin, 0.5);
  const std::string lbp = test::LbpConfigJson(40, 30);
  // The text stays without its closing brace: a row appends its remaining keys and closes the
  // object itself.
  const std::string head = R"({"common_path": ")" + dir.Path() + R"(/", "lbp_extractor": )" + lbp;
  // The stored file names no "common_path"; the row that uses it supplies the directory from
  // outside. It sets the distance for open and omits the one for close, so that row expects 0.5
  // beside the default 0.33333.
  dir.Write("mouth_model.json", R"({"lbp_extractor": )" + lbp +
                                    R"(, "model_file": "mouth.svm", "h_distance_for_open": 0.5})");
  struct Case {
    std::string name;
    std::string text;
    int code;
    // Compared after a successful load alone; the failing rows carry 0 as a filler.
    double forOpen, forClose;
  };
  const Case cases[] = {
      {"defaults", head + R"(, "model_file": "mouth.svm"})", 0, 0.4, 0.33333},
      {"both given", head + R"(, "model_file": "mouth.svm", "h_distance_for_open": 0.25,
                              "h_distance_for_close": 0.125})",
       0, 0.25, 0.125},
      {"from a file", R"({"common_path": ")" + dir.Path() + R"(/", "config_path": "mouth_model.json"})", 0, 0.5,
       0.33333},
      {"wrong type", head + R"(, "model_file": "mouth.svm", "h_distance_for_close": "near"})",
       status::kJsonTypeError, 0, 0},
      {"no lbp_extractor", R"({"common_path": ")" + dir.Path() + R"(/", "model_file": "mouth.svm"})",
       status::kJsonKeyMissing, 0, 0},
      {"unreadable SVM", head + R"(, "model_file": "none.svm"})", status::kSvmModelUnreadable, 0, 0},
  };
  for (const Case& c : cases) {
    MouthExpressionClassifierModel model;
    EXPECT_EQ(model.Load(c.text), c.code) << c.name;
    if (c.code != 0) {
      // In the wrong-type row the SVM file is readable and a distance is the bad key, so a
      // dimension of 0 shows that a failed load keeps no SVM it may already have read.
      EXPECT_EQ(model.mSvm.GetDimension(), 0) << c.name;
      continue;
    }
    EXPECT_EQ(model.mHDistanceForOpen, c.forOpen) << c.name;
    EXPECT_EQ(model.mHDistanceForClose, c.forClose) << c.name;
    EXPECT_EQ(model.mSvm.GetDimension(), 59) << c.name;
    EXPECT_EQ(model.mLbpExtractor.GetRectHeight(), 30) << c.name;
  }
}

// Mouth classifiers of the fixture's mouth (width 30: patches of 40 x 30)
// with the flat-bin SVM (rho 0.5).
class MouthClassifierFixture : public testing::Test {
 protected:
  std::string Config(const std::string& paramJson) {
    return test::ClassifierJson(mDir, test::WriteOneWeightSvm(mDir, "m.svm", test::kFlatBin, 0.5), 40, 30,
                                paramJson);
  }
  // Gives bare members without braces, so a caller can put further keys in front or wrap the text
  // into an object. std::to_string prints six decimals: 0.500001 survives, while 0.5000001 would
  // arrive as 0.500000 and equal the score.
  static std::string Param(const std::string& mode, double threshold, double udd) {
    return R"("attribute_name": "mouth_)" + mode + R"(", "open_or_close": ")" + mode +
           R"(", "threshold": )" + std::to_string(threshold) + R"(, "udd_threshold": )" + std::to_string(udd);
  }
  int Classify(const SyntheticFace& face, const std::string& paramJson, AttributeClassificationResult* result) {
    MouthExpressionClassifier classifier;
    EXPECT_EQ(classifier.Init(test::ParseJson(Config(paramJson))), 0) << paramJson;
    // The result starts positive with confidence 7.0, which no test expects, so a call that
    // returned without writing it would be noticed.
    result->isPositive = true;
    result->confidence = 7.0;
    return classifier.Classify(face.Frame(), face.Face(), result);
  }

  test::TempDir mDir;
};

TEST_F(MouthClassifierFixture, ScoreAgainstTheInclusiveThreshold) {
  SyntheticFaceRecipe recipe;
  // The gap sits right on the gate's limit, so neither mode is stopped before the SVM.
  recipe.lipGap = 8;
  SyntheticFace face(recipe);
  // With the whole picture flat, the patches of both modes look alike although they start at
  // different heights, and both score 1 - 0.5 = 0.5.
  face.FillAll(Fill::kFlat, 140);
  struct Case {
    std::string param;
    bool positive;
  };
  const Case cases[] = {
      {Param("open", 0.5, 0.2), true},
      {Param("close", 0.5, 0.2), true},
      {Param("open", 0.500001, 0.2), false},
  };
  for (const Case& c : cases) {
    AttributeClassificationResult result;
    ASSERT_EQ(Classify(face, c.param, &result), 0) << c.param;
    // The last row expects 0.5 as well: the threshold decides the flag and does not shift the
    // score.
    EXPECT_EQ(result.confidence, 0.5) << c.param;
    EXPECT_EQ(result.isPositive, c.positive) << c.param;
  }
}

TEST_F(MouthClassifierFixture, LipGapGates) {
  struct Case {
    std::string name;
    double lipGap;
    double mouthWidth;
    std::string param;
    double confidence;
  };
  // Eye distance 40: a gap of 8 is g = 0.2 exactly, 20 is half the eye distance.
  const Case cases[] = {
      // Refused before any patch is cut: coincident corners do not matter.
      {"close, wide gap", 20, 30, Param("close", 0.5, 0.2), -3},
      {"close, wide gap, one-point mouth", 20, 0, Param("close", 0.5, 0.2), -3},
      {"open, narrow gap", 7.9, 30, Param("open", 0.5, 0.2), -3},
      {"open, no gap", 0, 0, Param("open", 0.5, 0.2), -3},
      // A gap equal to the threshold passes either gate.
      {"open, gap at the threshold", 8, 30, Param("open", 0.5, 0.2), 0.5},
      {"close, gap at the threshold", 8, 30, Param("close", 0.5, 0.2), 0.5},
  };
  for (const Case& c : cases) {
    SyntheticFaceRecipe recipe;
    recipe.lipGap = c.lipGap;
    recipe.mouthWidth = c.mouthWidth;
    SyntheticFace face(recipe);
    AttributeClassificationResult result;
    // A face stopped at the gate is a valid answer, hence status 0. For open, 7.9 / 40 = 0.1975
    // falls short of 0.2; for close, 20 / 40 = 0.5 exceeds it.
    ASSERT_EQ(Classify(face, c.param, &result), 0) << c.name;
    EXPECT_EQ(result.confidence, c.confidence) << c.name;
    EXPECT_EQ(result.isPositive, c.confidence == 0.5) << c.name;
    EXPECT_EQ(result.attributeName.substr(0, 6), "mouth_") << c.name;
  }
}

TEST_F(MouthClassifierFixture, ModePicksItsPatchHeight) {
  // Only the patch that starts level with the corners (k = 0) is flat.
  SyntheticFaceRecipe recipe;
  recipe.lipGap = 8;
  SyntheticFace face(recipe);
  face.FillAll(Fill::kNoise, 0, 9);
  face.Paint(face.MouthPatchCenter(0.0), 40, 30, Fill::kFlat, 100);
  // Close mode starts level with the corners, open mode one mouth width, 30 pixels, higher. The
  // patch is 30 pixels tall, so the two share no rows and a mixed-up distance lands in the noise.
  const std::string heights = R"("h_distance_for_close": 0.0, "h_distance_for_open": 1.0, )";
  AttributeClassificationResult close, open;
  ASSERT_EQ(Classify(face, heights + Param("close", 0.0, 0.2), &close), 0);
  ASSERT_EQ(Classify(face, R"("h_distance_for_close": 1.0, "h_distance_for_open": 0.0, )" + Param("open", 0.0, 0.2),
                     &open),
            0);
  EXPECT_EQ(close.confidence, 0.5);
  EXPECT_EQ(open.confidence, 0.5);
  AttributeClassificationResult other;
  ASSERT_EQ(Classify(face, heights + Param("open", 0.0, 0.2), &other), 0);
  // A score below -0.2 means a weighted sum under 0.3, against 1 for the flat patch.
  EXPECT_LT(other.confidence, -0.2);
}

TEST_F(MouthClassifierFixture, RefusalsLeaveANegativeResult) {
  struct Case {
    std::string name;
    SyntheticFaceRecipe recipe;
    std::string removed;  // a landmark taken away
    std::string nanPoint;  // a landmark moved to (NaN, NaN)
    int code;
  };
  SyntheticFaceRecipe base;
  // A gap that passes both gates is needed for the rows about mouth corners, which are looked at
  // after the gate.
  base.lipGap = 8;
  SyntheticFaceRecipe sameEyes = base;
  // The lip gap is measured in eye distances, so a distance of 0 has to be turned away before the
  // division.
  sameEyes.eyeDistance = 0;
  SyntheticFaceRecipe pointMouth = base;
  pointMouth.mouthWidth = 0;
  SyntheticFaceRecipe tinyMouth = base;
  tinyMouth.mouthWidth = 0.4;
  const Case cases[] = {
      {"eye distance 0", sameEyes, "", "", status::kInvalidInput},
      {"eye distance NaN", base, "", "right_eye_center", status::kInvalidInput},
      {"coincident mouth corners", pointMouth, "", "", status::kInvalidValue},
      {"corners 0.4 px apart", tinyMouth, "", "", status::kInvalidValue},
      {"no upper lip", base, "mouth_top_lip_down", "", status::kLandmarkNotPresent},
      {"no lower lip", base, "mouth_bottom_lip_up", "", status::kLandmarkNotPresent},
      {"no right eye centre", base, "right_eye_center", "", status::kLandmarkNotPresent},
      {"no mouth corner", base, "mouth_right", "", status::kLandmarkNotPresent},
  };
  for (const Case& c : cases) {
    SyntheticFace face(c.recipe);
    if (!c.removed.empty()) face.Landmarks().RemovePoint(c.removed);
    // One eye at NaN makes the eye distance NaN. A check for "zero or less" would miss it, because
    // comparisons with NaN are false.
    if (!c.nanPoint.empty()) face.Landmarks().SetPoint(c.nanPoint, Point2Df{NAN, NAN});
    for (const std::string mode : {"open", "close"}) {
      AttributeClassificationResult result;
      // With a threshold of -1.0 even the refusal's confidence of 0.0 would count as positive if
      // the flag were computed from it, so the flag has to be cleared on its own.
      EXPECT_EQ(Classify(face, Param(mode, -1.0, 0.2), &result), c.code) << c.name << ", " << mode;
      EXPECT_FALSE(result.isPositive) << c.name;
      EXPECT_EQ(result.confidence, 0.0) << c.name;
      // The name is filled in on a refusal too, so a caller can tell which attribute failed.
      EXPECT_EQ(result.attributeName, "mouth_" + mode) << c.name;
    }
  }
}

// The two gates compare in opposite directions. An infinite gap would be stopped by close and let
// through by open, and NaN would fail either comparison, so the gap has to be checked for being
// finite before the mode is considered.
TEST_F(MouthClassifierFixture, ALipGapThatIsNotFiniteIsRefusedByEitherGate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const char* point : {"mouth_top_lip_down", "mouth_bottom_lip_up"}) {
    for (const double bad : {nan, inf, -inf}) {
      for (const bool onX : {true, false}) {
        for (const std::string mode : {"open", "close"}) {
          SCOPED_TRACE(mode + " with " + point + (onX ? ".x " : ".y ") + std::to_string(bad));
          SyntheticFaceRecipe recipe;
          recipe.lipGap = 8;
          SyntheticFace face(recipe);
          face.FillAll(Fill::kFlat, 140);
          // One coordinate is spoilt and the other stays finite; the distance between the lips is
          // still not finite, as NaN or infinity carries through the sum of squares.
          face.SetCoordinate(point, onX, bad);
          AttributeClassificationResult result;
          EXPECT_EQ(Classify(face, Param(mode, -1.0, 0.2), &result), status::kInvalidInput);
          EXPECT_FALSE(result.isPositive);
          EXPECT_EQ(result.confidence, 0.0);
          EXPECT_EQ(result.attributeName, "mouth_" + mode);
        }
      }
    }
  }
}

TEST_F(MouthClassifierFixture, InitForms) {
  MouthExpressionClassifierModel model;
  ASSERT_EQ(model.Load(Config("")), 0);
  MouthExpressionClassifierParam param;
  ASSERT_EQ(param.Load("{" + Param("open", 0.5, 0.2) + "}"), 0);
  MouthExpressionClassifier classifier;
  SyntheticFace face;
  AttributeClassificationResult result;
  EXPECT_EQ(classifier.Classify(face.Frame(), face.Face(), &result), status::kNotInitialized);
  EXPECT_EQ(classifier.Init(nullptr, param), status::kObjectMissing);
  // The same object initialises normally after the refused null model. The model is declared
  // before the classifier and so is destroyed after it, as the borrowed pointer requires.
  ASSERT_EQ(classifier.Init(&model, param), 0);
  EXPECT_EQ(classifier.GetAttributeName(), "mouth_open");

  MouthExpressionClassifier fromJson;
  EXPECT_EQ(fromJson.Init(test::ParseJson(Config(R"("threshold": 0.5, "open_or_close": "open",
                                                     "attribute_name": "m")"))),
            status::kJsonKeyMissing);
  // The text did name the attribute "m", but "udd_threshold" is missing; a failed Init leaves the
  // name untouched.
  EXPECT_EQ(fromJson.GetAttributeName(), "");
}

}  // namespace
}  // namespace face
}  // namespace tavri
