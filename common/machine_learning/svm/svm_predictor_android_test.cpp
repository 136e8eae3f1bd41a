/*
 * Writes model files with the test support writers, loads them and compares labels, weights and
 * scores with values worked out by hand. The first group covers a single SVMPredictor in both file
 * forms, the second the SVM1vALLPredictor container, and the last test sends quantised weights
 * through the reader. Damage is made by shortening valid bytes or by overwriting one integer at a
 * known offset, so each refusal can be traced to one field. Failed loads are followed by a look at
 * what state is left.
 */
#include "common/machine_learning/svm/svm_predictor_android.h"

#include <cmath>

#include <gtest/gtest.h>

#include "common/utility/status.h"
#include "testsupport/log_capture.h"
#include "testsupport/svm_model_writer.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

using test::CompressedSvm;
using test::FloatSvm;
using test::SvmContainerRecord;

// Fields not set here, such as the magic, keep the defaults of CompressedSvm.
CompressedSvm Compressed(int32_t label0, int32_t label1, double rho, double scale,
                         std::vector<int8_t> q) {
  CompressedSvm svm;
  svm.label0 = label0;
  svm.label1 = label1;
  svm.rho = rho;
  svm.scale = scale;
  svm.q = std::move(q);
  return svm;
}

// Each call overwrites model.bin in dir. The check is EXPECT_EQ because the fatal ASSERT macros
// need a function that returns void.
SVMPredictor LoadedFrom(const test::TempDir& dir, const std::string& bytes) {
  const std::string path = dir.File("model.bin");
  test::WriteBytes(path, bytes);
  SVMPredictor svm;
  EXPECT_EQ(svm.Load(path), 0);
  return svm;
}

TEST(SVMPredictor, EmptyByDefault) {
  SVMPredictor svm;
  EXPECT_EQ(svm.GetClassCount(), 0);
  EXPECT_EQ(svm.GetDimension(), 0);
  EXPECT_TRUE(svm.GetWeights().empty());
  EXPECT_TRUE(svm.GetLabels().empty());
  EXPECT_EQ(svm.GetRho(), 0.0);
  // Without weights raw is 0 and without labels the score is rho - raw, so the result is 0
  // whatever the feature.
  EXPECT_EQ(svm.GetDecisionValues({1.0, 2.0}).first, 0.0);
}

TEST(SVMPredictor, CompressedWeightsAreQuantisedBy127) {
  test::TempDir dir;
  // With scale 0.5 the bytes 127, -127 and 0 become 0.5, -0.5 and 0 exactly.
  SVMPredictor svm = LoadedFrom(dir, test::CompressedSvmBytes(Compressed(1, -1, 0.25, 0.5, {127, -127, 0, 1})));
  EXPECT_EQ(svm.GetClassCount(), 2);
  EXPECT_EQ(svm.GetDimension(), 4);
  ASSERT_EQ(svm.GetWeights().size(), 4u);
  EXPECT_EQ(svm.GetWeights()[0], 0.5);
  EXPECT_EQ(svm.GetWeights()[1], -0.5);
  EXPECT_EQ(svm.GetWeights()[2], 0.0);
  EXPECT_EQ(svm.GetWeights()[3], (1 / 127.0) * 0.5);  // divide first, then scale
  EXPECT_EQ(svm.GetLabels(), (std::vector<int32_t>{1, -1}));
  EXPECT_EQ(svm.GetRho(), 0.25);
}

// The file starts with label count 2 instead of 50, so the compressed reader turns it down and the
// float reader takes over.
TEST(SVMPredictor, FloatFormIsTheFallback) {
  test::TempDir dir;
  FloatSvm f;
  f.label0 = -1;
  f.label1 = 1;
  f.rho = 0.1f;
  f.weights = {0.1f, -2.5f};
  SVMPredictor svm = LoadedFrom(dir, test::FloatSvmBytes(f));
  EXPECT_EQ(svm.GetClassCount(), 2);
  EXPECT_EQ(svm.GetDimension(), 2);
  // 0.1f widened to double is not the double 0.1, so the expected value has to be widened the same
  // way.
  EXPECT_EQ(svm.GetWeights(), (std::vector<double>{double(0.1f), -2.5}));
  EXPECT_EQ(svm.GetRho(), double(0.1f));
  EXPECT_EQ(svm.GetLabels(), (std::vector<int32_t>{-1, 1}));
}

TEST(SVMPredictor, MagicFiftyIsAlwaysTheCompressedForm) {
  test::TempDir dir;
  // A file starting with 50 is a compressed file or nothing: when the
  // compressed reader refuses it, the float reader (label count 50) does too.
  std::string bytes = test::CompressedSvmBytes(Compressed(1, -1, 0.0, 1.0, {1, 2, 3}));
  // Cuts the last weight: the header still says 3 but 2 bytes follow.
  bytes.resize(bytes.size() - 1);
  const std::string path = dir.File("m.bin");
  test::WriteBytes(path, bytes);
  SVMPredictor svm;
  EXPECT_EQ(svm.Load(path), status::kSvmModelUnreadable);
  EXPECT_EQ(svm.GetDimension(), 0);
}

// Load reads the file once and tries both forms on the same bytes, so a missing file gives one
// message and not one for each form.
TEST(SVMPredictor, UnopenableFileIsLoggedOnce) {
  test::LogCapture log;
  SVMPredictor svm;
  EXPECT_EQ(svm.Load("/nonexistent/dir/model.bin"), status::kSvmModelUnreadable);
  int count = 0;
  for (const auto& e : log.Entries())
    if (e.text.find("file cannot found /nonexistent/dir/model.bin") != std::string::npos) ++count;
  EXPECT_EQ(count, 1);
}

TEST(SVMPredictor, WrongLabelCountIsRefused) {
  test::TempDir dir;
  FloatSvm f;
  // 3 is neither the compressed magic nor the label count 2, so both readers refuse the file.
  f.labelCount = 3;
  f.weights = {1.0f};
  const std::string path = dir.File("m.bin");
  test::WriteFloatSvm(path, f);
  SVMPredictor svm;
  EXPECT_EQ(svm.Load(path), status::kSvmModelUnreadable);
}

// label is the class that a positive score stands for and does not depend on the sign of the
// score: the first case scores -1.25 and still expects label 1.
struct DecisionCase {
  int32_t label0, label1;
  std::vector<double> feature;
  double score;  // w = (0.5, -0.5), rho = 0.25
  int label;
};

TEST(SVMPredictor, ScoreSignFollowsTheFirstLabel) {
  // Raw is 0.5 * 1 - 0.5 * 3 = -1 for the feature (1, 3). A first label of 0 counts as not
  // positive, and with labels -3 and -2 the second is returned although it is negative too.
  const DecisionCase cases[] = {
      {1, -1, {1.0, 3.0}, -1.0 - 0.25, 1},  // raw -1: raw - rho
      {-1, 1, {1.0, 3.0}, 0.25 + 1.0, 1},   // rho - raw
      {0, 1, {1.0, 3.0}, 0.25 + 1.0, 1},
      {2, 5, {2.0, 0.0}, 1.0 - 0.25, 2},
      {1, -1, {}, -0.25, 1},                // empty feature: raw 0
      {-1, 1, {}, 0.25, 1},
      {-3, -2, {}, 0.25, -2},
  };
  test::TempDir dir;
  for (const DecisionCase& c : cases) {
    SVMPredictor svm = LoadedFrom(dir, test::CompressedSvmBytes(Compressed(c.label0, c.label1, 0.25, 0.5, {127, -127})));
    const auto values = svm.GetDecisionValues(c.feature);
    EXPECT_DOUBLE_EQ(values.first, c.score) << c.label0 << "," << c.label1;
    const auto predicted = svm.Predict(c.feature);
    EXPECT_EQ(predicted.first, c.label) << c.label0 << "," << c.label1;
    EXPECT_EQ(predicted.second, values.first);
  }
}

TEST(SVMPredictor, LongerFeatureReadsOnlyTheWeights) {
  test::TempDir dir;
  SVMPredictor svm = LoadedFrom(dir, test::CompressedSvmBytes(Compressed(1, -1, 0.0, 0.5, {127, 127})));
  // Two weights of 0.5 give 1; the features of 100 have no weight and must not add to it.
  const auto values = svm.GetDecisionValues({1.0, 1.0, 100.0, 100.0});
  EXPECT_EQ(values.second, 1.0);
}

TEST(SVMPredictor, CopiesShareNothing) {
  test::TempDir dir;
  SVMPredictor a = LoadedFrom(dir, test::CompressedSvmBytes(Compressed(1, -1, 0.0, 0.5, {127})));
  SVMPredictor b = a;
  const std::string path = dir.File("other.bin");
  test::WriteCompressedSvm(path, Compressed(-1, 1, 2.0, 1.0, {127, 127}));
  // Reloading a with two weights must leave b with its single one.
  ASSERT_EQ(a.Load(path), 0);
  EXPECT_EQ(b.GetDimension(), 1);
  EXPECT_EQ(b.GetWeights(), (std::vector<double>{0.5}));
  EXPECT_NE(a.GetWeights().data(), b.GetWeights().data());
}

// Every proper prefix of a valid file must be refused without reading past it.
TEST(SVMPredictor, EveryTruncatedPrefixIsRefused) {
  test::TempDir dir;
  FloatSvm f;
  f.weights = {1.0f, 2.0f, 3.0f};
  const std::string forms[] = {test::CompressedSvmBytes(Compressed(1, -1, 0.5, 1.0, {1, 2, 3, 4})),
                               test::FloatSvmBytes(f)};
  const std::string path = dir.File("m.bin");
  for (const std::string& bytes : forms) {
    // Stops one short of the full length. The compressed form has 32 header bytes and 4 weights,
    // so lengths 0 to 35 are tried.
    for (size_t len = 0; len < bytes.size(); ++len) {
      test::WriteBytes(path, bytes.substr(0, len));
      SVMPredictor svm;
      EXPECT_EQ(svm.Load(path), status::kSvmModelUnreadable) << len;
      EXPECT_EQ(svm.GetDimension(), 0);
    }
    // Loading the full bytes shows that the refusals above came from the missing end and not from
    // a bad model.
    test::WriteBytes(path, bytes);
    SVMPredictor svm;
    EXPECT_EQ(svm.Load(path), 0);
  }
}

TEST(SVMPredictor, NegativeOrOversizedDimensionIsRefused) {
  test::TempDir dir;
  const std::string path = dir.File("m.bin");
  // The smallest int32 is written as a subtraction because 2147483648 does not fit an int. The
  // file holds 3 weights, so 5 is just a little too many.
  for (int32_t n : {-1, -2147483647 - 1, 5, 2147483647}) {
    std::string compressed = test::CompressedSvmBytes(Compressed(1, -1, 0.0, 1.0, {1, 2, 3}));
    // n follows the magic, two labels, rho and scale: 4 + 4 + 4 + 8 + 8 = 28.
    test::PutInt32(&compressed, 28, n);
    test::WriteBytes(path, compressed);
    SVMPredictor svm;
    EXPECT_EQ(svm.Load(path), status::kSvmModelUnreadable) << n;

    FloatSvm f;
    f.weights = {1.0f, 2.0f, 3.0f};
    std::string floats = test::FloatSvmBytes(f);
    // Here n follows four 4-byte fields: the label count, two labels and rho.
    test::PutInt32(&floats, 16, n);
    test::WriteBytes(path, floats);
    EXPECT_EQ(svm.Load(path), status::kSvmModelUnreadable) << n;
  }
}

// Two machines with labels of both orientations over three features.
std::vector<SvmContainerRecord> TwoMachines() {
  // The first machine scores raw - rho and the second rho - raw, so both sign branches of
  // LoadBinary are used.
  return {{7, "seven", Compressed(1, -1, 0.5, 1.0, {127, 0, -64})},
          {3, "three", Compressed(-1, 1, -0.25, 2.0, {10, 20, 30})}};
}

// Writes the records to a container file in dir and loads it into all.
void LoadContainer(const test::TempDir& dir, const std::vector<SvmContainerRecord>& records,
                   SVM1vALLPredictor* all) {
  const std::string path = dir.File("c.bin");
  test::WriteSvmContainer(path, records);
  // A fatal failure leaves only this helper; the calling test goes on.
  ASSERT_EQ(all->Load(path), 0);
}

TEST(SVM1vALLPredictor, LoadsRecordsInFileOrder) {
  test::TempDir dir;
  SVM1vALLPredictor all;
  LoadContainer(dir, TwoMachines(), &all);
  ASSERT_EQ(all.GetPredictors().size(), 2u);
  // Ids 7 and 3 stay in file order, whereas the map behind GetPredictorById is sorted by id.
  EXPECT_EQ(all.GetClassIds(), (std::vector<int32_t>{7, 3}));
  EXPECT_EQ(all.GetNames(), (std::vector<std::string>{"seven", "three"}));
  EXPECT_EQ(all.GetDimension(), 3);
  // Compares pointers: list and map share one machine object.
  EXPECT_EQ(all.GetPredictorById(3), all.GetPredictors()[1]);
  EXPECT_EQ(all.GetPredictorByName("seven"), all.GetPredictors()[0]);
  // The machine keeps the weight sign of the file; only the copy in the shared table is negated.
  EXPECT_EQ(all.GetPredictors()[1]->GetWeights()[2], (30 / 127.0) * 2.0);
}

TEST(SVM1vALLPredictor, PredictAllEqualsEachMachinesOwnScore) {
  test::TempDir dir;
  SVM1vALLPredictor all;
  LoadContainer(dir, TwoMachines(), &all);
  const std::vector<double> x = {0.3, -1.7, 2.25};
  std::vector<std::pair<int, double>> scores;
  ASSERT_EQ(all.PredictAll(x, &scores), 0);
  ASSERT_EQ(scores.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(scores[i].first, all.GetClassIds()[i]);
    // Exact equality is expected because both paths add the products in feature order, and turning
    // all signs does not change the rounding. No feature here is small enough to be skipped.
    EXPECT_EQ(scores[i].second, all.GetPredictors()[i]->GetDecisionValues(x).first) << i;
  }
  // Hand-computed: machine 7: 0.3*1 + 2.25*(-64/127) - 0.5; machine 3 (label0 -1): rho - w.x.
  EXPECT_DOUBLE_EQ(scores[0].second, 0.3 - 2.25 * 64 / 127.0 - 0.5);
  // The bytes 10, 20 and 30 with scale 2 are weights of 20, 40 and 60 over 127.
  EXPECT_DOUBLE_EQ(scores[1].second, -0.25 - (0.3 * 20 - 1.7 * 40 + 2.25 * 60) / 127.0);
}

TEST(SVM1vALLPredictor, TinyFeaturesAreSkipped) {
  test::TempDir dir;
  SVM1vALLPredictor all;
  // The weight of 1e12 makes the skip visible: a feature of 1e-10 would otherwise add about 100,
  // as the machine's own score shows.
  LoadContainer(dir, {{1, "a", Compressed(1, -1, 0.0, 1e12, {127})}}, &all);
  std::vector<std::pair<int, double>> scores;
  ASSERT_EQ(all.PredictAll({1e-10}, &scores), 0);
  EXPECT_EQ(scores[0].second, 0.0);
  EXPECT_EQ(all.GetPredictors()[0]->GetDecisionValues({1e-10}).first, 1e-10 * 1e12);
  // NaN is skipped like a tiny feature, so the score stays at minus the bias, here 0.
  ASSERT_EQ(all.PredictAll({std::nan("")}, &scores), 0);
  EXPECT_EQ(scores[0].second, 0.0);
}

TEST(SVM1vALLPredictor, EmptyContainerAndDuplicateIds) {
  test::TempDir dir;
  const std::string path = dir.File("c.bin");
  test::WriteSvmContainer(path, {});
  SVM1vALLPredictor all;
  ASSERT_EQ(all.Load(path), 0);
  std::vector<std::pair<int, double>> scores = {{1, 1.0}};
  // With no machines the length check does not apply, so a feature longer than the dimension 0 is
  // accepted and the old entry in scores is removed.
  EXPECT_EQ(all.PredictAll({1.0}, &scores), 0);
  EXPECT_TRUE(scores.empty());

  test::WriteSvmContainer(path, {{4, "x", Compressed(1, -1, 0.0, 1.0, {1})},
                                 {4, "y", Compressed(1, -1, 0.0, 1.0, {2})}});
  ASSERT_EQ(all.Load(path), 0);
  EXPECT_EQ(all.GetClassIds(), (std::vector<int32_t>{4, 4}));
  EXPECT_EQ(all.GetPredictors().size(), 2u);
  // The id lookup gives the second machine, while the lists keep both.
  EXPECT_EQ(all.GetPredictorById(4), all.GetPredictors()[1]);
}

TEST(SVM1vALLPredictor, LongerFeatureIsRefused) {
  test::TempDir dir;
  SVM1vALLPredictor all;
  LoadContainer(dir, TwoMachines(), &all);
  std::vector<std::pair<int, double>> scores;
  // Four features against three weights: the row for the fourth would lie past the end of the
  // table.
  EXPECT_EQ(all.PredictAll({1, 1, 1, 1}, &scores), status::kInvalidInput);
  EXPECT_TRUE(scores.empty());
  EXPECT_EQ(all.PredictAll({1, 1}, &scores), 0);  // shorter: the missing features count as 0
  EXPECT_EQ(scores.size(), 2u);
}

TEST(SVM1vALLPredictor, LoadCodes) {
  test::TempDir dir;
  SVM1vALLPredictor all;
  // The same missing file has two codes: Load tells it from bad content, LoadBinary does not.
  EXPECT_EQ(all.Load(dir.File("missing.bin")), status::kModelFileOpenFailed);
  EXPECT_EQ(all.LoadBinary(dir.File("missing.bin")), status::kSvmModelUnreadable);

  // A bad magic in the second record keeps the first machine.
  std::vector<SvmContainerRecord> records = TwoMachines();
  records[1].svm.magic = 51;
  const std::string path = dir.File("c.bin");
  test::WriteSvmContainer(path, records);
  // The file opens but is no valid container, which Load reports as not supported.
  EXPECT_EQ(all.Load(path), status::kNotSupported);
  EXPECT_EQ(all.GetPredictors().size(), 1u);
  std::vector<std::pair<int, double>> scores;
  EXPECT_EQ(all.PredictAll({1.0, 1.0, 1.0}, &scores), 0);
  // The table was laid out for the two declared machines, yet just the one that loaded is scored.
  EXPECT_EQ(scores.size(), 1u);
}

TEST(SVM1vALLPredictor, InconsistentContainersAreRefused) {
  test::TempDir dir;
  const std::string path = dir.File("c.bin");
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<SvmContainerRecord> differing = TwoMachines();
  // Seven weights against three in the first record. The bytes are all present, so the dimension
  // comparison is what refuses the file.
  differing[1].svm.q = {1, 2, 3, 4, 5, 6, 7};
  std::string negativeCount = test::SvmContainerBytes(TwoMachines());
  test::PutInt32(&negativeCount, 0, -1);
  std::string hugeCount = test::SvmContainerBytes(TwoMachines());
  test::PutInt32(&hugeCount, 0, 2147483647);
  std::string moreThanPresent = test::SvmContainerBytes(TwoMachines());
  // Two records of 48 bytes leave 96 after the count, less than the 3 * 40 = 120 that three
  // records need at least.
  test::PutInt32(&moreThanPresent, 0, 3);
  std::string negativeName = test::SvmContainerBytes(TwoMachines());
  // The name length of the first record follows the count and the class id, at 4 + 4 = 8.
  test::PutInt32(&negativeName, 8, -5);
  std::string hugeName = test::SvmContainerBytes(TwoMachines());
  test::PutInt32(&hugeName, 8, 1 << 30);
  std::string hugeDimension = test::SvmContainerBytes(TwoMachines());
  // The sum walks over the count, the class id, the name length and the 5 letters of "seven" to
  // the n field, 28 bytes into the compressed record.
  test::PutInt32(&hugeDimension, 4 + 4 + 4 + 5 + 28, 1 << 30);
  const Case cases[] = {{"dimensions differ", test::SvmContainerBytes(differing)},
                        {"negative count", negativeCount},
                        {"huge count", hugeCount},
                        {"count beyond the records", moreThanPresent},
                        {"negative name length", negativeName},
                        {"huge name length", hugeName},
                        {"huge dimension", hugeDimension}};
  for (const Case& c : cases) {
    test::WriteBytes(path, c.bytes);
    SVM1vALLPredictor all;
    EXPECT_EQ(all.LoadBinary(path), status::kSvmModelUnreadable) << c.what;
    EXPECT_EQ(all.Load(path), status::kNotSupported) << c.what;
    std::vector<std::pair<int, double>> scores;
    // Scoring must still work after a refused load. Where the first machine was kept, its
    // dimension of 3 matches the feature.
    EXPECT_EQ(all.PredictAll({1.0, 1.0, 1.0}, &scores), 0) << c.what;
  }
}

TEST(SVM1vALLPredictor, EveryTruncatedPrefixIsRefused) {
  test::TempDir dir;
  const std::string path = dir.File("c.bin");
  const std::string bytes = test::SvmContainerBytes(TwoMachines());
  for (size_t len = 0; len < bytes.size(); ++len) {
    test::WriteBytes(path, bytes.substr(0, len));
    SVM1vALLPredictor all;
    EXPECT_EQ(all.LoadBinary(path), status::kSvmModelUnreadable) << len;
    std::vector<std::pair<int, double>> scores;
    EXPECT_EQ(all.PredictAll({1.0, 2.0, 3.0}, &scores), 0);
    // The file has 100 bytes and its first record ends at 52. Prefixes of 95 to 99 bytes leave the
    // 43 that a second record needs at least, so the first machine is kept; shorter ones leave
    // none.
    EXPECT_LT(scores.size(), 2u);
  }
  SVM1vALLPredictor all;
  test::WriteBytes(path, bytes);
  EXPECT_EQ(all.LoadBinary(path), 0);
}

TEST(SVM1vALLPredictor, ReloadReplacesTheSet) {
  test::TempDir dir;
  SVM1vALLPredictor all;
  LoadContainer(dir, TwoMachines(), &all);
  LoadContainer(dir, TwoMachines(), &all);
  // The set is cleared on each load; without that there would be four machines.
  EXPECT_EQ(all.GetPredictors().size(), 2u);
  std::vector<std::pair<int, double>> scores;
  ASSERT_EQ(all.PredictAll({1.0, 1.0, 1.0}, &scores), 0);
  EXPECT_EQ(scores.size(), 2u);
}

TEST(QuantiseSvm, RoundTripsThroughTheReader) {
  const std::vector<double> weights = {0.8, -0.2, 0.0, 0.4};
  const CompressedSvm svm = test::QuantiseSvm(weights, 0.1, 1, -1);
  EXPECT_EQ(svm.scale, 0.8);
  // The largest weight, 0.8, becomes the scale: -0.2 / 0.8 * 127 = -31.75 and 0.4 / 0.8 * 127 =
  // 63.5.
  EXPECT_EQ(svm.q, (std::vector<int8_t>{127, -32, 0, 64}));  // -31.75 and 63.5 rounded
  test::TempDir dir;
  const std::string path = dir.File("q.bin");
  test::WriteCompressedSvm(path, svm);
  SVMPredictor predictor;
  ASSERT_EQ(predictor.Load(path), 0);
  EXPECT_EQ(predictor.GetWeights(), test::DequantisedWeights(svm));
  // Rounding to a step of scale / 127 is off by at most half a step, scale / 254. The weight 0.4
  // falls right between two steps, so the small extra term absorbs floating-point error.
  for (size_t k = 0; k < weights.size(); ++k)
    EXPECT_NEAR(predictor.GetWeights()[k], weights[k], svm.scale / 254 + 1e-15);
}

}  // namespace
}  // namespace tavri
