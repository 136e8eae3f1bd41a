// The four expression classifiers of the liveness verifier on four threads at
// once, over one frame and one face record, the two eye classifiers sharing
// one model: every result must equal the one of a single thread.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/attribute_test_support.h"
#include "face/algorithm/attribute/eye_expression_classifier.h"
#include "face/algorithm/attribute/mouth_expression_classifier.h"
#include "testsupport/json_text.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

using test::Fill;
using test::SyntheticFace;
using test::SyntheticFaceRecipe;

constexpr int kRounds = 300;

// Confidences are compared exactly: the same input through the same steps must give the same
// value, and a tolerance could hide a small disturbance by another thread. A NaN confidence counts
// as different even from itself.
bool Same(const AttributeClassificationResult& a, const AttributeClassificationResult& b) {
  return a.attributeName == b.attributeName && a.isPositive == b.isPositive && a.confidence == b.confidence;
}

TEST(ExpressionClassifierConcurrencyTest, FourClassifiersOnOneFrame) {
  // A tilted face, so that every patch is resampled, on a textured frame.
  SyntheticFaceRecipe recipe;
  recipe.tilt = 0.2;
  recipe.lipGap = 8;
  SyntheticFace face(recipe);
  face.FillAll(Fill::kNoise, 0, 21);
  face.Paint(face.EyeCenter(EyeSide::kLeft), 30, 18, Fill::kFlat, 70);
  face.Paint(face.EyeCenter(EyeSide::kRight), 30, 18, Fill::kBrighterToLeft);
  face.Paint(face.MouthPatchCenter(0.4), 44, 34, Fill::kBrighterToRight);

  test::TempDir dir;
  const std::string eyeSvm = test::WriteOneWeightSvm(dir, "eye.svm", test::kFlatBin, 0.5);
  const std::string mouthSvm = test::WriteOneWeightSvm(dir, "mouth.svm", test::BrighterToRightBin(), 0.5);
  // Declared before the two eye classifiers that are given its address, so it is destroyed after
  // them.
  EyeExpressionClassifierModel eyeModel;
  ASSERT_EQ(eyeModel.Load(test::ClassifierJson(dir, eyeSvm, 24, 12, "")), 0);
  EyeExpressionClassifierParam eyeClose, eyeOpen;
  ASSERT_EQ(eyeClose.Load(R"({"threshold": 0.0, "left_or_right_eye": "both", "attribute_name": "eye_close"})"), 0);
  ASSERT_EQ(eyeOpen.Load(R"({"threshold": 0.0, "left_or_right_eye": "both", "attribute_name": "eye_open",
                            "convert_result": true})"),
            0);
  EyeExpressionClassifier eyeCloseClassifier, eyeOpenClassifier;
  ASSERT_EQ(eyeCloseClassifier.Init(&eyeModel, eyeClose), 0);
  ASSERT_EQ(eyeOpenClassifier.Init(&eyeModel, eyeOpen), 0);
  MouthExpressionClassifier mouthCloseClassifier, mouthOpenClassifier;
  ASSERT_EQ(mouthCloseClassifier.Init(test::ParseJson(test::ClassifierJson(
                dir, mouthSvm, 40, 30,
                R"("threshold": 0.0, "open_or_close": "close", "attribute_name": "mouth_close",
                   "udd_threshold": 0.3)"))),
            0);
  ASSERT_EQ(mouthOpenClassifier.Init(test::ParseJson(test::ClassifierJson(
                dir, mouthSvm, 40, 30,
                R"("threshold": 0.0, "open_or_close": "open", "attribute_name": "mouth_open",
                   "udd_threshold": 0.1)"))),
            0);
  const std::vector<const AttributeClassifierIf*> classifiers = {&eyeCloseClassifier, &eyeOpenClassifier,
                                                                 &mouthCloseClassifier, &mouthOpenClassifier};

  const test::GreyImage& frame = face.Frame();
  const FaceResult& record = face.Face();
  // Reference results, taken on this thread before any other thread starts.
  std::vector<AttributeClassificationResult> expected(classifiers.size());
  for (size_t i = 0; i < classifiers.size(); ++i) {
    ASSERT_EQ(classifiers[i]->Classify(frame, record, &expected[i]), 0) << i;
  }
  // Patches that are neither flat nor unscored: a wrong pixel moves the score.
  EXPECT_GT(expected[0].confidence, -0.5);
  EXPECT_LT(expected[0].confidence, 0.5);
  EXPECT_GT(expected[2].confidence, -0.5);
  EXPECT_GT(expected[3].confidence, -0.5);

  // One int per thread, each written by its own thread alone, so no lock is needed. A vector<bool>
  // would not do, because its neighbouring elements share bytes.
  std::vector<int> failures(classifiers.size(), 0);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < classifiers.size(); ++i) {
    // i is captured by value because the loop goes on changing it while the thread runs.
    // Everything else is captured by reference and stays alive until the joins below.
    threads.emplace_back([&, i] {
      // Each thread reports in and then waits until all have done so. Without this the first could
      // finish its rounds before the last one starts, and the calls would hardly overlap.
      ++ready;
      while (ready.load() < int(classifiers.size())) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        AttributeClassificationResult result;
        // A call that returns an error counts as one failure and its result is not compared.
        if (classifiers[i]->Classify(frame, record, &result) != 0 || !Same(result, expected[i])) ++failures[i];
      }
    });
  }
  // Joining comes before failures is read, which makes the counts visible here. Put no ASSERT
  // between the start of the threads and this line: its early return would destroy joinable
  // threads and end the process.
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < classifiers.size(); ++i) {
    EXPECT_EQ(failures[i], 0) << expected[i].attributeName;
  }
}

}  // namespace
}  // namespace face
}  // namespace tavri
