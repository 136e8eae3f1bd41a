/*
 * Runs the sharpness classifier on small SVM files written to a temporary directory. Machines with
 * zero weights give a fixed score, which makes thresholds, counts and skipped characters exact to
 * check; one machine with random weights then proves which pixels are really scored. Config builds
 * a single JSON object with the keys of both model and parameters, as InitFromJson expects. The
 * last test joins the classifier to the number reader on a synthetic card, where the reader
 * supplies the text and boxes that Classify needs.
 */
#include "face/algorithm/idcard_ocr_for_client/sharpness/face_idcard_fuzzy_classifier.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "common/utility/file_utility.h"
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_normalizer.h"
#include "testsupport/front_captor_fixture.h"
#include "testsupport/json_text.h"
#include "testsupport/svm_model_writer.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

using face::module::IdcardNumberResult;

// One 2 x 2 block of uniform 8-point codes over a 8 x 8 patch: 59 x 4 entries.
const char kLbp[] = R"({"lbp_radius": 1, "lbp_point_number": 8, "lbp_enable_uniform_mode": true,
    "lbp_h_blocks": 2, "lbp_w_blocks": 2, "rect_width": 8, "rect_height": 8})";
// That is 236 values: 58 uniform patterns and one bin for all others, in each of four blocks.
// Every machine needs exactly this many weights.
constexpr size_t kFeature = 59 * 4;

class SharpnessTest : public ::testing::Test {
 protected:
  // The machine files are written into this subdirectory, which Config names as model_dir, so it
  // has to exist first.
  void SetUp() override { ASSERT_EQ(CreateDirectories(mDir.File("m"), false), 0); }

  // Machine dir/m/name.compress with weights w and rho.
  void Machine(const std::string& name, const std::vector<double>& w, double rho) {
    test::WriteCompressedSvm(mDir.File("m/" + name + ".compress"), test::QuantiseSvm(w, rho, 1, -1));
  }
  // With zero weights the decision value is -rho, so rho is the wanted score with its sign
  // changed.
  void ConstantMachine(const std::string& name, double score) { Machine(name, std::vector<double>(kFeature, 0.0), -score); }

  Json::Value Config(const std::vector<std::string>& names, double minThreshold, double avgThreshold) const {
    Json::Value c = test::ParseJson(R"({"model_dir": "m/", "attribute_name": "sharp"})");
    // The slash is added here because the loader joins the path parts as they are.
    c["common_path"] = mDir.Path() + "/";
    c["lbp_extractor"] = test::ParseJson(kLbp);
    for (const std::string& n : names) c["model_list"].append(n);
    c["min_threshold"] = minThreshold;
    c["avg_threshold"] = avgThreshold;
    return c;
  }

  // A grey-ish RGB image of fixed-seed noise.
  static ImageBaseCImg<unsigned char> Noise(unsigned w, unsigned h) {
    ImageBaseCImg<unsigned char> image(w, h, 3);
    // The output of this generator is fixed by the C++ standard, so the noise is the same on every
    // platform.
    std::mt19937 draw(5u);
    for (size_t i = 0; i < size_t(w) * h * 3; ++i) image.GetData()[i] = static_cast<unsigned char>(draw() % 256u);
    return image;
  }

  static IdcardNumberResult Number(const std::string& text, const std::vector<Rect>& boxes) {
    IdcardNumberResult n;
    // Classify refuses a number without this flag, so the helper sets it and the test for that
    // refusal clears it again.
    n.recognized = true;
    n.text = text;
    n.charBoxes = boxes;
    return n;
  }

  test::TempDir mDir;
};

TEST_F(SharpnessTest, ParameterKeys) {
  FaceIdcardFuzzyClassifierParam param;
  ASSERT_EQ(param.Load(R"({"avg_threshold": 1.5, "min_threshold": -2, "attribute_name": "a"})"), 0);
  EXPECT_EQ(param.mAvgThreshold, 1.5);
  EXPECT_EQ(param.mMinThreshold, -2.0);
  EXPECT_EQ(param.mAttributeName, "a");
  std::string inverted;
  // Loads into the object that already holds values, and the failing cases below reuse it; they
  // must all leave the threshold of 4 from this text.
  ASSERT_EQ(InvertBytes(R"({"avg_threshold": 3, "min_threshold": 4, "attribute_name": "b"})", &inverted), 0);
  ASSERT_EQ(param.Load(inverted), 0);
  EXPECT_EQ(param.mMinThreshold, 4.0);
  const std::vector<std::pair<std::string, int>> cases = {
      {"not json", -10300},
      {R"({"min_threshold": 4, "attribute_name": "b"})", -10302},
      {R"({"avg_threshold": 3, "attribute_name": "b"})", -10302},
      {R"({"avg_threshold": 3, "min_threshold": 4})", -10302},
      {R"({"avg_threshold": "3", "min_threshold": 4, "attribute_name": "b"})", -10309},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(param.Load(c.first), c.second) << c.first;
    EXPECT_EQ(param.mMinThreshold, 4.0) << "unchanged after " << c.first;
  }
}

TEST_F(SharpnessTest, ModelLoading) {
  ConstantMachine("1", 1.0);
  ConstantMachine("2", 2.0);
  // Too short for the LBP feature, and a truncated file.
  Machine("3", std::vector<double>(kFeature - 1, 0.0), 0.0);
  std::string bytes = test::CompressedSvmBytes(test::QuantiseSvm(std::vector<double>(kFeature, 0.0), 0.0, 1, -1));
  bytes.resize(bytes.size() - 5);
  test::WriteBytes(mDir.File("m/4.compress"), bytes);

  FaceIdcardFuzzyClassifierModel model;
  ASSERT_EQ(model.Load(test::CompactJson(Config({"1", "2"}, 0, 0))), 0);
  EXPECT_EQ(model.mMachines.size(), 2u);
  // Three ways for a machine to be unusable, all reported as -14: 3 is one weight short, 4 has
  // lost its last five bytes and 5 was never written. Machine 2 comes after the bad name and is
  // therefore not reached.
  for (const char* bad : {"3", "4", "5"}) {
    FaceIdcardFuzzyClassifierModel partial;
    EXPECT_EQ(partial.Load(test::CompactJson(Config({"1", bad, "2"}, 0, 0))), -14) << bad;
    // The machines before the bad one stay.
    EXPECT_NE(partial.GetMachine('1'), nullptr);
    EXPECT_EQ(partial.GetMachine('2'), nullptr);
  }
  Json::Value c = Config({"1"}, 0, 0);
  const std::vector<std::pair<std::string, int>> missing = {
      {"common_path", -10302}, {"lbp_extractor", -10302}, {"model_list", -10302}, {"model_dir", -10302}};
  for (const auto& m : missing) {
    Json::Value without = c;
    without.removeMember(m.first);
    FaceIdcardFuzzyClassifierModel none;
    EXPECT_EQ(none.Load(test::CompactJson(without)), m.second) << m.first;
  }
  Json::Value wrong = c;
  // The key is present but holds a number, which is a type error (-10309) and not a missing key
  // (-10302).
  wrong["lbp_extractor"] = 3;
  EXPECT_EQ(FaceIdcardFuzzyClassifierModel().Load(test::CompactJson(wrong)), -10309);
  EXPECT_EQ(FaceIdcardFuzzyClassifierModel().Load("not json"), -10300);

  FaceIdcardFuzzyClassifier classifier;
  // Machine 1 loads before 4 fails, yet the partly filled model never reaches the classifier, so
  // Classify still answers that it is not initialised.
  EXPECT_EQ(classifier.InitFromJson(Config({"1", "4"}, 0, 0)), -14);
  DigitSharpnessResult out;
  EXPECT_EQ(classifier.Classify(Noise(20, 20), Number("1", {Rect(2, 2, 8, 8)}), &out), -10007);
  Json::Value noParam = Config({"1"}, 0, 0);
  noParam.removeMember("avg_threshold");
  // Here the model loads completely and the parameters fail, and the code returned is theirs.
  EXPECT_EQ(classifier.InitFromJson(noParam), -10302);
  EXPECT_EQ(classifier.Init(nullptr, nullptr), -10008);
  EXPECT_EQ(classifier.Classify(Noise(20, 20), Number("1", {Rect(2, 2, 8, 8)}), &out), -10007);
}

TEST_F(SharpnessTest, ScoresAtTheThresholdsAndCharactersWithoutAMachine) {
  // 0.25 is exact in binary, so the sum of 17 scores and their mean carry no rounding and can be
  // compared for equality.
  for (char c = '0'; c <= '9'; ++c) ConstantMachine(std::string(1, c), 0.25);
  std::vector<std::string> names;
  for (char c = '0'; c <= '9'; ++c) names.push_back(std::string(1, c));
  const std::string text = "11010519491231002X";
  std::vector<Rect> boxes;
  for (int i = 0; i < 18; ++i) boxes.push_back(Rect(4 + 10 * i, 4, 8, 12));
  const ImageBaseCImg<unsigned char> image = Noise(200, 24);

  // In the first case only the lowest score meets its threshold exactly, in the second only the
  // mean; each alone is enough to deny sharpness. The third puts both just below 0.25.
  struct Case {
    double minThreshold, avgThreshold;
    bool sharp;
  } cases[] = {{0.25, 0.0, false}, {0.0, 0.25, false}, {0.2499, 0.2499, true}};
  for (const Case& c : cases) {
    FaceIdcardFuzzyClassifier classifier;
    ASSERT_EQ(classifier.InitFromJson(Config(names, c.minThreshold, c.avgThreshold)), 0);
    DigitSharpnessResult out;
    ASSERT_EQ(classifier.Classify(image, Number(text, boxes), &out), 0);
    EXPECT_EQ(out.isSharp, c.sharp) << c.minThreshold << " " << c.avgThreshold;
    EXPECT_EQ(out.scoredCount, 17);  // 'X' has no machine
    EXPECT_EQ(out.minScore, 0.25);
    EXPECT_EQ(out.meanScore, 0.25 * 17 / 17);
  }

  FaceIdcardFuzzyClassifier classifier;
  ASSERT_EQ(classifier.InitFromJson(Config(names, 0, 0)), 0);
  DigitSharpnessResult out;
  // No character has a machine, yet the call succeeds. The lowest score keeps its start value of
  // 1000, which would pass the threshold of 0; it is the undefined mean that makes the result not
  // sharp.
  ASSERT_EQ(classifier.Classify(image, Number("XXX", {boxes[0], boxes[1], boxes[2]}), &out), 0);
  EXPECT_EQ(out.scoredCount, 0);
  EXPECT_TRUE(std::isnan(out.meanScore));
  EXPECT_EQ(out.minScore, 1000.0);
  EXPECT_FALSE(out.isSharp);

  IdcardNumberResult unread = Number(text, boxes);
  unread.recognized = false;
  EXPECT_EQ(classifier.Classify(image, unread, &out), -10000);
  EXPECT_EQ(classifier.Classify(image, Number("110", boxes), &out), -10000);
  // More characters than boxes: the boxes are walked.
  ASSERT_EQ(classifier.Classify(image, Number(text, {boxes[0], boxes[1]}), &out), 0);
  EXPECT_EQ(out.scoredCount, 2);
}

TEST_F(SharpnessTest, EnlargedCropReadsZerosPastTheBorderAndTheLaterNameWins) {
  std::vector<double> w(kFeature);
  std::mt19937 draw(9u);
  // Weights from -1.00 to 1.00 in steps of 0.01, so the score depends on the pixels. The remainder
  // is cast to int before 100 is subtracted, since an unsigned value would wrap around.
  for (double& v : w) v = double(int(draw() % 201u) - 100) / 100.0;
  // Both names begin with 1 and so share one slot; this one would score -5 on any crop.
  Machine("1a", std::vector<double>(kFeature, 0.0), 5.0);
  Machine("1b", w, 0.5);
  FaceIdcardFuzzyClassifier classifier;
  ASSERT_EQ(classifier.InitFromJson(Config({"1a", "1b"}, -1e9, -1e9)), 0);

  const ImageBaseCImg<unsigned char> image = Noise(40, 30);
  // Box (1, 2, 10, 8) enlarged 1.5 times: (-1, 0, 15, 12), one column past the left edge.
  const Rect box(1, 2, 10, 8);
  ImageBaseCImg<unsigned char> padded(15, 12, 3);
  std::fill(padded.GetData(), padded.GetData() + 15 * 12 * 3, 0);
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned y = 0; y < 12; ++y) {
      for (unsigned x = 1; x < 15; ++x) {
        // Crop column x shows image column x - 1, because the crop starts at -1; column 0 stays
        // zero. The planes hold 15 x 12 = 180 and 40 x 30 = 1200 pixels.
        padded.GetData()[c * 180 + y * 15 + x] = image.GetData()[c * 1200 + y * 40 + (x - 1)];
      }
    }
  }
  LbpFeatureExtractor extractor;
  JsonConfigHelper lbp;
  ASSERT_EQ(lbp.LoadFromString(kLbp, false), 0);
  ASSERT_EQ(extractor.Init(lbp), 0);
  std::vector<double> feature;
  ASSERT_EQ(extractor.ExtractGeneral(padded, &feature), 0);
  SVMPredictor expected;
  // Read back from the file rather than built from w, so both sides use the same stored weights
  // and the scores can be compared exactly.
  ASSERT_EQ(expected.Load(mDir.File("m/1b.compress")), 0);

  DigitSharpnessResult out;
  ASSERT_EQ(classifier.Classify(image, Number("1", {box}), &out), 0);
  EXPECT_EQ(out.scoredCount, 1);
  EXPECT_EQ(out.minScore, expected.Predict(feature).second);
  EXPECT_NE(out.minScore, -5.0);  // not the earlier machine's constant
}

// The fixture's machines on the synthetic card: sharp as printed, not
// sharp with the number blurred although it is still read.
TEST(SharpnessOnTheCard, SharpAndBlurredNumbers) {
  test::FrontCaptorFixture fixture;
  ASSERT_TRUE(fixture.Write());
  JsonConfigHelper config;
  ASSERT_EQ(config.LoadFromFile(fixture.Dir() + "/fuzzy_config.json"), 0);
  // The stored path is replaced by the fixture's own directory, where its machine files lie.
  config.GetMember("common_path") = fixture.Dir() + "/";
  FaceIdcardFuzzyClassifier classifier;
  ASSERT_EQ(classifier.InitFromJson(config.GetRoot()), 0);

  IdcardNormalizerModel model;
  IdcardNormalizer reader;
  ASSERT_TRUE(fixture.InitReader(&model, &reader));

  const std::string text = test::SyntheticCardOptions().number;
  for (const bool blurred : {false, true}) {
    SCOPED_TRACE(blurred ? "blurred" : "sharp");
    const ImageBaseCImg<unsigned char> image = blurred ? fixture.Blurred() : fixture.Good();
    face::module::IdcardOcrResult ocr;
    ASSERT_EQ(reader.Normalize(image, fixture.Card().face, &ocr.number, &ocr, false, false), 0);
    // Checked for the blurred card too: the number is still read correctly, so a result of not
    // sharp comes from the scores and not from a misread character.
    EXPECT_EQ(ocr.number.text, text);
    // Set by hand, because Classify requires the flag and this test does not rely on the reader
    // for it.
    ocr.number.recognized = true;
    DigitSharpnessResult out;
    ASSERT_EQ(classifier.Classify(image, ocr.number, &out), 0);
    // The same in both passes, so blurring changes the scores and not the set of digits that are
    // scored.
    EXPECT_EQ(out.scoredCount, 17);
    EXPECT_EQ(out.isSharp, !blurred) << out.meanScore << " " << out.minScore;
  }
}

}  // namespace
}  // namespace tavri
