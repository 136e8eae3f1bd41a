/*
 * Checks the classifier and its model loader against small synthetic faces and an SVM that reacts
 * to one chosen HOG value. Because that value belongs to the patch at the right eye, a test can
 * predict the score from where it puts noise in an otherwise flat image. The fixture writes a
 * model to a temporary directory, loads it and initialises the classifier before its tests run.
 * Further tests cover refused input, concurrent calls, the upright turn and the status codes for
 * faulty configurations.
 */
#include "face/algorithm/alignment/hog_false_alarm_filter/landmark_based_face_classifier.h"

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/image/image_utility.h"
#include "testsupport/json_text.h"
#include "testsupport/landmark_classifier_writer.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

using test::LandmarkClassifierRecipe;

// The face's eyes, nose and mouth sit at the mean shape + (50, 60): the
// similarity is a translation, one mean-shape unit a pixel, so with radius
// 10 a 24-pixel patch covers 20 image pixels (scale 1.2). Patches of the two
// ids lie around the eyes at x 70..89 and 110..129.
constexpr float kRho = 0.75f;
constexpr int kScoredId = 5;  // the second id: right_eye_center
constexpr int kFeature = 27;  // a texture value of its patch

// Weights and patches must agree for the model to load: two ids with 31 features make 62. The
// watched feature is number 31 + 27 = 58, inside the second id's block of 31 to 61.
LandmarkClassifierRecipe FixtureRecipe() {
  LandmarkClassifierRecipe recipe;
  recipe.meanShape = {{"left_eye_center", 30, 30}, {"right_eye_center", 70, 30}, {"nose_center", 50, 50}};
  recipe.landmarkIds = {2, kScoredId};
  recipe.svm = test::SingleFeatureSvm(2 * test::PatchFeatureLength(recipe), 31 + kFeature, kRho);
  return recipe;
}

// The eyes are level, so Classify takes the image unturned. The mouth corners are not part of the
// recipe's mean shape and play no role in the similarity.
FacialLandmarks FixtureFace() {
  FacialLandmarks face;
  face.SetPoint("left_eye_center", {80, 90});
  face.SetPoint("right_eye_center", {120, 90});
  face.SetPoint("nose_center", {100, 110});
  face.SetPoint("mouth_left", {85, 130});
  face.SetPoint("mouth_right", {115, 130});
  return face;
}

ImageBaseCImg<unsigned char> Uniform(unsigned w, unsigned h, unsigned char v, unsigned channels = 1) {
  ImageBaseCImg<unsigned char> image(w, h, channels);
  std::fill(image.GetData(), image.GetData() + size_t(w) * h * channels, v);
  return image;
}

// Writes unchecked into the first channel, so the square must lie inside the image. The seed is
// fixed to give the same noise on each run.
void AddNoise(ImageBaseCImg<unsigned char>* image, int x0, int y0, int side, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, 255);
  for (int y = y0; y < y0 + side; ++y)
    for (int x = x0; x < x0 + side; ++x)
      image->GetData()[size_t(y) * image->GetWidth() + x] = (unsigned char)value(random);
}

// The model lives next to the classifier because the classifier keeps only a pointer to it.
// Members are destroyed in reverse order, so the classifier goes before the model it points to.
class LandmarkClassifierTest : public ::testing::Test {
 protected:
  // Tests may call this again with another recipe. The classifier then sees the new model through
  // its pointer, but Init must follow to refresh its copied mean points.
  int LoadModel(const LandmarkClassifierRecipe& recipe) {
    return mModel.Load(test::LandmarkClassifierModelJson(recipe, mDir.Path()));
  }
  void SetUp() override {
    ASSERT_EQ(LoadModel(FixtureRecipe()), 0);
    // The threshold is exactly the score of a flat patch, which puts those cases on the boundary.
    // 0.75 has an exact binary form, so the float and double values compare equal.
    ASSERT_EQ(mClassifier.Init(-double(kRho), &mModel), 0);
  }

  test::TempDir mDir;
  LandmarkBasedFaceClassifierModel mModel;
  LandmarkBasedFaceClassifier mClassifier;
};

// The scored patch covers x 110 to 129 and y 80 to 99. The last square, x 105 to 134 and y 75 to
// 104, contains it with 5 pixels to spare on each side; the other two squares miss it, so their
// scores must equal the flat image's exactly.
TEST_F(LandmarkClassifierTest, OnlyTextureUnderTheScoredPatchRaisesTheScore) {
  struct Case {
    const char* what;
    int noiseX, noiseY;  // a 30-pixel square of noise, or none at -1
    bool raised;
  };
  const Case cases[] = {
      {"uniform", -1, -1, false},
      {"under the left eye", 65, 75, false},
      {"below the face", 80, 160, false},
      {"under the right eye", 105, 75, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBaseCImg<unsigned char> image = Uniform(200, 200, 128);
    if (c.noiseX >= 0) AddNoise(&image, c.noiseX, c.noiseY, 30, 11);
    // The start values differ from the expected results of the flat cases, so an output that was
    // not written would show.
    double score = 99;
    bool isFace = true;
    ASSERT_EQ(mClassifier.Classify(image, FixtureFace(), &score, &isFace), 0);
    if (c.raised) {
      EXPECT_GT(score, -kRho);
      EXPECT_TRUE(isFace);
    } else {
      // Equal to the threshold: no face.
      EXPECT_EQ(score, -double(kRho));
      // Proves the strict comparison: a score of -0.75 against a threshold of -0.75 is no face.
      EXPECT_FALSE(isFace);
    }
    // The overload without the flag must give the identical score.
    double only = 99;
    ASSERT_EQ(mClassifier.Classify(image, FixtureFace(), &only), 0);
    EXPECT_EQ(only, score);
  }
}

// The same flat score of -0.75 now lies above the threshold of -1, so only the threshold changes
// the verdict. A grey of 40 in place of 128 shows that brightness alone doesn't matter.
TEST_F(LandmarkClassifierTest, ThresholdBelowTheScoreMarksAFace) {
  LandmarkBasedFaceClassifier lenient;
  ASSERT_EQ(lenient.Init(-1.0, &mModel), 0);
  double score = 0;
  bool isFace = false;
  ASSERT_EQ(lenient.Classify(Uniform(200, 200, 40), FixtureFace(), &score, &isFace), 0);
  EXPECT_EQ(score, -double(kRho));
  EXPECT_TRUE(isFace);
}

TEST_F(LandmarkClassifierTest, RefusesColourImagesWithAMessage) {
  test::LogCapture log;
  double score = 5;
  bool isFace = true;
  // The channel check precedes the landmark work, and the unchanged 5 and true below show that
  // failure leaves the outputs alone.
  EXPECT_EQ(mClassifier.Classify(Uniform(200, 200, 128, 3), FixtureFace(), &score, &isFace), -103);
  EXPECT_TRUE(log.Contains("image should be a gray-scaled image. but here its channel number is 3"));
  EXPECT_EQ(score, 5);
  EXPECT_TRUE(isFace);
}

// The names take two paths to the same status: a missing eye already fails while the tilt is
// measured, a missing nose only when the mean shape's points are collected.
TEST_F(LandmarkClassifierTest, AMissingLandmarkIsReported) {
  for (const char* name : {"left_eye_center", "right_eye_center", "nose_center"}) {
    FacialLandmarks face = FixtureFace();
    face.RemovePoint(name);
    double score = 5;
    EXPECT_EQ(mClassifier.Classify(Uniform(200, 200, 128), face, &score), -3403) << name;
    EXPECT_EQ(score, 5) << name;
  }
}

TEST_F(LandmarkClassifierTest, PointsThatMeetGiveNoPatchScale) {
  LandmarkClassifierRecipe recipe = FixtureRecipe();
  // Using one id twice keeps the feature count at 62, so the model still loads. First and last
  // patch centres coincide, though, and the scale becomes 0 / 0.
  recipe.landmarkIds = {kScoredId, kScoredId};
  ASSERT_EQ(LoadModel(recipe), 0);
  ASSERT_EQ(mClassifier.Init(0.0, &mModel), 0);
  double score = 5;
  EXPECT_EQ(mClassifier.Classify(Uniform(200, 200, 128), FixtureFace(), &score), -10000);
  EXPECT_EQ(score, 5);

  // Starts with one element to show that a refused call empties the vector.
  std::vector<float> out = {1.0f};
  DoubleMatrix identity;
  // Mapping two points onto themselves gives the identity, a valid transform, so the empty point
  // list is the only reason for the refusal.
  ASSERT_EQ(ImageCorrector().GetSimilarityTransform({{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}, &identity), 0);
  EXPECT_EQ(mClassifier.ExtractFeatures(Uniform(50, 50, 0), {}, identity, 24, 24, 8, &out, 10.0f),
            -10000);
  EXPECT_TRUE(out.empty());
}

// No landmark ids and an SVM of no weights agree, but leave no points to
// scale the patches by.
TEST_F(LandmarkClassifierTest, AModelWithoutPatchesIsRefusedAtClassify) {
  LandmarkClassifierRecipe recipe = FixtureRecipe();
  recipe.landmarkIds.clear();
  recipe.svm.weights.clear();
  // Loading succeeds because 0 ids times 31 features equals 0 weights.
  ASSERT_EQ(LoadModel(recipe), 0);
  ASSERT_EQ(mClassifier.Init(0.0, &mModel), 0);
  double score = 5;
  EXPECT_EQ(mClassifier.Classify(Uniform(200, 200, 128), FixtureFace(), &score), -10000);
  EXPECT_EQ(score, 5);
}

// Covers both ways to have no model: Init not called at all, and Init with null, which itself
// reports success.
TEST(LandmarkClassifier, WithoutAModelEveryClassifyIsRefused) {
  LandmarkBasedFaceClassifier classifier;
  double score = 5;
  EXPECT_EQ(classifier.Classify(Uniform(200, 200, 128), FixtureFace(), &score), -10007);
  ASSERT_EQ(classifier.Init(0.0, nullptr), 0);
  EXPECT_EQ(classifier.Classify(Uniform(200, 200, 128), FixtureFace(), &score), -10007);
  EXPECT_EQ(score, 5);
}

// A shared scratch buffer inside Classify would let the threads disturb one another's scores. The
// noise, x 60 to 139 and y 70 to 149, covers both patches, so the features being compared are not
// trivial.
TEST_F(LandmarkClassifierTest, ConcurrentCallsAgree) {
  ImageBaseCImg<unsigned char> image = Uniform(200, 200, 128);
  AddNoise(&image, 60, 70, 80, 5);
  double expected = 0;
  ASSERT_EQ(mClassifier.Classify(image, FixtureFace(), &expected), 0);
  // Sized before the threads start, so the element addresses they write to stay valid. A thread
  // writes only its own element.
  std::vector<double> scores(4, 0.0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < scores.size(); ++t) {
    // The index is captured by value because the loop variable changes while the threads run; the
    // image and scores outlive the joins and are taken by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) mClassifier.Classify(image, FixtureFace(), &scores[t]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (double s : scores) EXPECT_EQ(s, expected);
}

// Eye lines at 0, 10, 30 and 330 degrees (image y points down). Bright dots
// mark the eyes in the picture; the turned picture must show them at the
// turned landmarks.
TEST(LandmarkClassifier, MakeUprightTurnsOnlyTiltsBetweenFifteenAndHundredEightyDegrees) {
  const Point2Df centre{100, 100};
  // Only 30 lies in the turned range of 15 to 180 degrees. 10 is too small a tilt, and 330 is a
  // tilt the other way.
  for (const double degrees : {0.0, 10.0, 30.0, 330.0}) {
    SCOPED_TRACE(testing::Message() << degrees << " degrees");
    const double a = degrees * kPi / 180;
    FacialLandmarks face;
    ImageBaseCImg<unsigned char> image = Uniform(200, 200, 0);
    const std::pair<const char*, Point2Df> level[] = {{"left_eye_center", {80, 90}},
                                                       {"right_eye_center", {120, 90}},
                                                       {"mouth_left", {85, 130}},
                                                       {"mouth_right", {115, 130}}};
    for (const auto& [name, p] : level) {
      Point2Df q = p;
      // Turning the level face by 30 degrees takes the eye vector (40, 0) to about (34.6, 20), so
      // the right eye ends up lower in the picture.
      q.Rotate(a, centre.x, centre.y);
      face.SetPoint(name, q);
      if (std::string(name).find("eye") == std::string::npos) continue;
      // A 5 x 5 dot, so that rounding the eye position to a whole pixel after the turn still lands
      // on bright pixels.
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          image.SetPixel(unsigned(std::lround(q.x) + dx), unsigned(std::lround(q.y) + dy), 0, 255);
    }
    // Used without Init, as the upright step reads no model.
    LandmarkBasedFaceClassifier classifier;
    ImageBaseCImg<unsigned char> working;
    FacialLandmarks moved;
    ASSERT_EQ(classifier.MakeUpright(image, face, &working, &moved), 0);
    Point2Df left, right;
    ASSERT_EQ(moved.GetPoint("left_eye_center", &left), 0);
    ASSERT_EQ(moved.GetPoint("right_eye_center", &right), 0);
    // For the untouched angles the picture must match byte for byte and the landmark must be
    // exactly equal, not merely close.
    if (degrees != 30.0) {
      ASSERT_EQ(working.GetWidth(), 200u);
      EXPECT_TRUE(std::equal(image.GetData(), image.GetData() + 200 * 200, working.GetData()));
      Point2Df original;
      face.GetPoint("right_eye_center", &original);
      EXPECT_EQ(right.x, original.x);
      EXPECT_EQ(right.y, original.y);
      continue;
    }
    // The face box (side eye distance / 0.4 = 100) doubled: 200 x 200.
    Rect box;
    // Built from the original landmarks with the same steps as in the classifier, giving the size
    // the turned crop must keep.
    ASSERT_EQ(face.GetFaceRect(&box, 0), 0);
    box.ScaleAroundCenter(2.0);
    EXPECT_EQ(working.GetWidth(), box.width);
    EXPECT_EQ(working.GetHeight(), box.height);
    // A correct turn levels the eyes and, being rigid, keeps their distance of 40.
    EXPECT_NEAR(left.y, right.y, 1e-9);
    EXPECT_NEAR(right.x - left.x, 40.0, 1e-9);
    for (const Point2Df& eye : {left, right}) {
      // Ties the picture to the landmarks: if the two were turned in opposite directions, the
      // landmarks would be level or the dots in place, but not both. The limit of 200 allows for
      // some loss of brightness in resampling.
      EXPECT_GT(working.GetPixel(unsigned(std::lround(eye.x)), unsigned(std::lround(eye.y)), 0), 200)
          << eye.x << "," << eye.y;
    }
  }
}

// Sets key of config to value; a null value removes the key.
void Change(Json::Value* config, const std::string& key, const Json::Value& value) {
  if (value.isNull()) {
    config->removeMember(key);
  } else {
    (*config)[key] = value;
  }
}

// One key is changed per case, so the status can be traced to it. A missing key gives -10302
// except for mean_shape, which has its own check and gives -10031.
TEST(LandmarkClassifierModel, RefusesInconsistentConfigurations) {
  test::TempDir dir;
  const Json::Value good = test::LandmarkClassifierModelJson(FixtureRecipe(), dir.Path());
  LandmarkClassifierRecipe wrongSvm = FixtureRecipe();
  wrongSvm.svm.weights.resize(31);  // one patch's features for two ids
  // Called for the file it writes beside the good one; the returned configuration isn't needed.
  // The case that names short.bin then meets 31 weights where 62 are expected.
  test::LandmarkClassifierModelJson(wrongSvm, dir.Path(), "short.bin");
  struct Case {
    const char* what;
    std::string key;
    Json::Value value;  // null: the key removed
    int code;
  };
  // Sizes behind the -10031 cases, with bin size 8: 23 / 8 and 16 / 8 give 2 cells, one short of
  // the minimum. Three ids need 3 x 31 = 93 weights, and a width of 32 has 4 cells and needs 2 x 2
  // x 1 x 31 = 124, while the file holds 62.
  const Case cases[] = {
      {"no rect_width", "rect_width", Json::Value(), -10302},
      {"no rect_height", "rect_height", Json::Value(), -10302},
      {"no bin_size", "bin_size", Json::Value(), -10302},
      {"no radius", "radius", Json::Value(), -10302},
      {"no landmark_ids", "landmark_ids", Json::Value(), -10302},
      {"no svm_model_file", "svm_model_file", Json::Value(), -10302},
      {"no mean_shape", "mean_shape", Json::Value(), -10031},
      {"text rect_width", "rect_width", Json::Value("24"), -10309},
      {"text radius", "radius", Json::Value("r"), -10309},
      {"listed svm file", "svm_model_file", test::ParseJson("[\"a\"]"), -10309},
      {"bin size 0", "bin_size", Json::Value(0), -10031},
      {"bin size -8", "bin_size", Json::Value(-8), -10031},
      {"two cells across", "rect_width", Json::Value(23), -10031},
      {"two cells down", "rect_height", Json::Value(16), -10031},
      {"radius 0", "radius", Json::Value(0.0), -10031},
      {"negative radius", "radius", Json::Value(-1.0), -10031},
      {"radius beyond float", "radius", Json::Value(1e300), -10031},
      {"three ids for two patches", "landmark_ids", test::ParseJson("[2, 5, 8]"), -10031},
      {"more cells than weights", "rect_width", Json::Value(32), -10031},
      {"short SVM", "svm_model_file", Json::Value("/short.bin"), -10031},
      {"missing SVM file", "svm_model_file", Json::Value("/absent.bin"), -14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy per case keeps one case's fault out of the next.
    Json::Value config = good;
    Change(&config, c.key, c.value);
    test::LogCapture log;
    LandmarkBasedFaceClassifierModel model;
    EXPECT_EQ(model.Load(config), c.code);
    // The default 0 must survive even where the fault is found late, such as in the SVM file,
    // after rect_width was read.
    EXPECT_EQ(model.mRectWidth, 0);  // nothing loaded
    if (c.key == "mean_shape") {
      EXPECT_TRUE(log.Contains("there should be a mean shape in configuration! {"));
    }
  }
  // The unchanged configuration loads, which shows that the refusals above come from the changed
  // keys.
  LandmarkBasedFaceClassifierModel model;
  ASSERT_EQ(model.Load(good), 0);
  EXPECT_EQ(model.mRectWidth, 24);
  EXPECT_EQ(model.mBinSize, 8);
  EXPECT_EQ(model.mRadius, 10.0f);
  EXPECT_EQ(model.mLandmarkIds, (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(model.mSvm.GetDimension(), 62);
  EXPECT_EQ(model.mMeanShape.GetPointCount(), 3u);
}

// Two keys are faulty in each case, and the earlier one in reading order decides. For example, a
// missing mean_shape gives -10031 although landmark_ids has the wrong type, because it is checked
// first; a radius of the wrong type comes before mean_shape and gives -10309.
TEST(LandmarkClassifierModel, TheFirstWrongKeyInReadingOrderIsReported) {
  test::TempDir dir;
  const Json::Value good = test::LandmarkClassifierModelJson(FixtureRecipe(), dir.Path());
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Json::Value>> changes;  // null: the key removed
    int code;
  };
  const Case cases[] = {
      {"rect_width text, no radius", {{"rect_width", Json::Value("24")}, {"radius", Json::Value()}}, -10309},
      {"rect_height a list, no svm_model_file",
       {{"rect_height", test::ParseJson("[16]")}, {"svm_model_file", Json::Value()}}, -10309},
      {"no rect_width, radius text", {{"rect_width", Json::Value()}, {"radius", Json::Value("r")}}, -10302},
      {"bin_size text, no landmark_ids", {{"bin_size", Json::Value("8")}, {"landmark_ids", Json::Value()}}, -10309},
      {"no bin_size, no rect_height", {{"bin_size", Json::Value()}, {"rect_height", Json::Value()}}, -10302},
      {"radius text, no mean_shape", {{"radius", Json::Value("r")}, {"mean_shape", Json::Value()}}, -10309},
      {"no mean_shape, landmark_ids text", {{"mean_shape", Json::Value()}, {"landmark_ids", Json::Value("x")}},
       -10031},
      {"landmark_ids of text, no svm_model_file",
       {{"landmark_ids", test::ParseJson("[\"x\"]")}, {"svm_model_file", Json::Value()}}, -10309},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value config = good;
    // The order in which the faults are put in has no influence: one case lists bin_size before
    // rect_height, though the loader reads them the other way round.
    for (const auto& change : c.changes) Change(&config, change.first, change.second);
    test::LogCapture log;
    LandmarkBasedFaceClassifierModel model;
    EXPECT_EQ(model.Load(config), c.code);
    EXPECT_EQ(model.mRectWidth, 0);
  }
}

}  // namespace
}  // namespace face
}  // namespace tavri
