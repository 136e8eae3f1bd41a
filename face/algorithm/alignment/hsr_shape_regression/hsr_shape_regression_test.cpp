/*
 * Checks model loading, parameter reading and landmark inference of the HSR shape regression on
 * tiny models and synthetic images. Recipes describe a model as plain fields; they are serialised
 * and loaded through the real reader, then a fresh regression runs over one detected box. Most
 * expected positions are worked out by hand for the box (50, 60, 100, 100), where one mean-shape
 * unit is 100 pixels, or from a feature sum rebuilt step by step. The last tests hold the sampled
 * features against the literal ones over seeded random shapes, patch sizes and crops.
 */
#include "face/algorithm/alignment/hsr_shape_regression/hsr_shape_regression.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "common/image/hog_feature_extractor.h"
#include "common/image/image_base_cimg.h"
#include "testsupport/shape_regression_test_support.h"
#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"
#include "testsupport/shape_regression_writer.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

using test::HsrHogStage;
using test::HsrModelRecipe;
using test::HsrStageRecipe;
using test::ParseJson;
using test_support::Detection;
using test_support::kBox;
using test_support::kMean;
using test_support::ParamJson;
using test_support::Points;
using test_support::Uniform;

using test::WriteHsrModel;

// The extra text is appended to a complete set of keys, so it has to begin with a comma, as in the
// "multi_view_type" cases below.
HSRShapeRegressionParam Param(const std::string& extra = "") {
  return test_support::LoadedParam<HSRShapeRegressionParam>(extra);
}

// With half-size 0.2 the eye-to-nose distance of 0.583 mean units spans
// 58.3 pixels, so a 24-pixel patch covers 40 pixels (scale factor 0.6).
constexpr int kPointFeatures = 22;  // (24 / 8 - 2)^2 reduced HOG cells

// Three points of 22 features give 66 columns, and two rows per point give 6 rows, so the stage
// has 396 weights. It starts with none that the loader keeps, and a test sees only the weights it
// sets.
HsrStageRecipe FixtureStage() { return HsrHogStage(3, 24, 24, 8, 0.2f, 1.0); }

// Sets weight (row, column) of a dense stage.
void SetWeight(HsrStageRecipe* stage, int row, int column, int8_t q) {
  // Weights lie row after row: row 3, column 65 of the fixture stage is element 3 x 66 + 65 = 263.
  // The index is not checked, so the recipe must already hold its full weight array.
  stage->weights[size_t(row) * size_t(stage->columns) + size_t(column)] = q;
}

// Both lists are taken by value and moved on, so a test can pass the same stage again after
// changing it. The default mean shape has three points, matching the fixture stage; another point
// count needs stages built for it.
HsrModelRecipe ModelWith(std::vector<HsrStageRecipe> stages, std::vector<Point2Df> mean = kMean) {
  HsrModelRecipe recipe;
  recipe.meanShape = std::move(mean);
  recipe.stages = std::move(stages);
  return recipe;
}

// Goes through the serialised bytes rather than filling the model directly, so every inference
// test also depends on the reader's checks and on its choice between sparse and dense weights.
int LoadRecipe(const HsrModelRecipe& recipe, HSRShapeRegressionModel* model) {
  return model->LoadBinary(WriteHsrModel(recipe));
}

// Both corners are included and nothing is clipped, so the rectangle must lie inside the image.
// The same seed gives the same pixels, which lets a reference and the tested code be compared on
// one image.
void AddNoise(ImageBaseCImg<unsigned char>* image, int x0, int y0, int x1, int y1, uint32_t seed) {
  std::mt19937 engine(seed);
  // The distribution draws int because the standard does not allow character types here; the value
  // is narrowed when it is stored.
  std::uniform_int_distribution<int> value(0, 255);
  const unsigned w = image->GetWidth(), h = image->GetHeight();
  // Channels are stored as whole planes one after another, hence the offset c x w x h. One engine
  // runs through all of them, so the planes of a colour image get different noise.
  for (unsigned c = 0; c < image->GetChannels(); ++c)
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) image->GetData()[c * w * h + size_t(y) * w + x] = uint8_t(value(engine));
}

// Builds a new regression for each call, so no working storage is carried from one result to the
// next. The regression only borrows the model, which outlives it here because the caller owns it.
int Align(const HSRShapeRegressionModel& model, const HSRShapeRegressionParam& param,
          const ImageBaseCImg<unsigned char>& image, const DetectedRect& detection, FacialLandmarks* out,
          bool literal = false) {
  // The checks in this helper are EXPECT and not ASSERT, because ASSERT returns without a value
  // and so cannot be used in a function that returns one.
  HSRShapeRegression regression;
  EXPECT_EQ(regression.Init(param, &model), 0);
  regression.SetUseLiteralFeatures(literal);
  return regression.Inference(image, detection, out);
}

// The sum of a fixture patch's integer features, computed step by step: the
// crop (0, 10, 200, 200) scaled by 0.6 (nearest) to 120 x 120, the 24 x 24
// patch at (x, y), its reduced HOG, each value times 250 truncated.
int64_t ReferenceFeatureSum(const ImageBaseCImg<unsigned char>& image, int x, int y) {
  // This path uses the image and HOG classes directly and never touches the regression, so an
  // agreement with the inference result is not circular.
  ImageBaseCImg<unsigned char> crop, scaled, patch;
  EXPECT_EQ(image.GetCrop(&crop, 0, 10, 200, 200), 0);
  EXPECT_EQ(crop.GetResized(120, 120, &scaled, 0), 0);
  EXPECT_EQ(scaled.GetCrop(&patch, x, y, 24, 24), 0);
  HogFeatureExtractor<float> hog;
  EXPECT_EQ(hog.Compute(patch, 8, 8, true, false), 0);
  std::vector<float> values;
  hog.GetFeatureVector(&values);
  // One 24 x 24 patch with 8-pixel cells has 3 x 3 cells; the outer ring drops out and the single
  // inner cell leaves 22 values.
  EXPECT_EQ(values.size(), size_t(kPointFeatures));
  int64_t sum = 0;
  // Each value is truncated before it is added, as the features are integers one by one. Two
  // values of 0.003 become 0.75 each and add 0 + 0; truncating their sum instead would give 1.
  for (float f : values) sum += int(f * 250.0f);
  return sum;
}

// Patch corners in the scaled crop: point 0 at (42, 48), point 1 at (78, 48).
constexpr int kPatch0X = 30, kPatch1X = 66, kPatchY = 36;
// Image pixels inside point 0's patch only, and inside point 1's only.
constexpr int kNoise0[4] = {52, 72, 86, 106};
// Dividing by 0.6 and adding the crop origin (0, 10) puts patch 0 at x 50 to 90 and patch 1 at x
// 110 to 150, both at y 70 to 110. The noise keeps a margin inside these, so nearest sampling
// cannot carry it into a neighbour. Point 2's patch starts at y 36 + 30 = 66 in the scaled crop,
// image y 120, below both rectangles.
constexpr int kNoise1[4] = {112, 72, 146, 106};

// ---------------------------------------------------------------- model file

TEST(HSRShapeRegressionModelTest, KeepsWeightsAboveThreeWithColumnsAndRowCounts) {
  HsrStageRecipe stage = FixtureStage();
  // The values straddle the threshold on both sides: 3 and -3 are dropped, 4 and -4 kept. The
  // extreme -128 is included because its magnitude does not fit in eight signed bits, so a
  // threshold test on a narrow absolute value would lose it.
  const int8_t row0[] = {3, -3, 4, -4, 0, 127, -128, 2, -2, 5};
  for (int c = 0; c < 10; ++c) SetWeight(&stage, 0, c, row0[c]);
  // The last column of a later row checks that columns restart with each row: the entry must come
  // back as column 65 with a count in row 3, not as a running index.
  SetWeight(&stage, 3, 65, -4);
  SetWeight(&stage, 5, 0, 1);
  HSRShapeRegressionModel model;
  ASSERT_EQ(LoadRecipe(ModelWith({stage}), &model), 0);
  ASSERT_EQ(model.GetPointCount(), 3);
  ASSERT_EQ(model.GetStages().size(), 1u);
  const HSRStage& s = model.GetStages()[0];
  EXPECT_EQ(s.mFeatureType, 1);
  EXPECT_EQ(s.mHalfSize, 0.2f);
  EXPECT_EQ(s.mBinSize, 8);
  EXPECT_EQ(s.mPatchWidth, 24);
  EXPECT_EQ(s.mPatchHeight, 24);
  EXPECT_EQ(s.mColumnCount, 66);
  // Six of 396 weights stay, far below a fifth (79.2), so the sparse form is used. Values and
  // columns run in parallel, and the row counts 5, 0, 0, 1, 0, 0 tell where each row ends; rows
  // without weights still need their 0.
  EXPECT_EQ(s.mValues, (std::vector<int8_t>{4, -4, 127, -128, 5, -4}));
  EXPECT_EQ(s.mColumns, (std::vector<int32_t>{2, 3, 5, 6, 9, 65}));
  EXPECT_EQ(s.mRowCounts, (std::vector<int32_t>{5, 0, 0, 1, 0, 0}));
  // Exact equality holds only while the mean shape stays in double precision; passed through a
  // float, 0.8 would come back as about 0.800000012.
  EXPECT_EQ(model.GetMeanShape()[1].x, 0.8);
  EXPECT_TRUE(s.mDense.empty());

  // A stage keeping at least a fifth of its weights holds them densely.
  HsrStageRecipe dense = FixtureStage();
  // Starting from -4 everywhere, 22 weights in row 2 and one in row 4 fall under the threshold.
  // The other 373 of 396 are well over a fifth, which selects the dense form.
  std::fill(dense.weights.begin(), dense.weights.end(), int8_t(-4));
  for (int c = 0; c < 66; c += 3) SetWeight(&dense, 2, c, 3);
  SetWeight(&dense, 4, 7, -3);
  ASSERT_EQ(LoadRecipe(ModelWith({dense}), &model), 0);
  const HSRStage& d = model.GetStages()[0];
  EXPECT_TRUE(d.mValues.empty());
  ASSERT_EQ(d.mDense.size(), 396u);
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 66; ++c) {
      // Dropped weights must read 0 and not their original 3 or -3. Otherwise the dense form would
      // add terms that the sparse form leaves out, and the result would depend on the storage.
      const bool dropped = (r == 2 && c % 3 == 0) || (r == 4 && c == 7);
      EXPECT_EQ(d.mDense[size_t(r) * 66 + c], dropped ? 0 : -4) << r << " " << c;
    }
  }
}

// The second stage has type 0 and only 2 columns, which is accepted because the column count is
// tied to the patch length for HOG stages only. With both kinds in the file, the cuts fall inside
// the fields of each.
TEST(HSRShapeRegressionModelTest, RefusesEveryTruncatedPrefix) {
  HsrStageRecipe zeroType;
  zeroType.featureType = 0;
  zeroType.columns = 2;
  zeroType.rows = 6;
  zeroType.weights.assign(12, 9);
  const std::string bytes = WriteHsrModel(ModelWith({FixtureStage(), zeroType}));
  HSRShapeRegressionModel model;
  ASSERT_EQ(model.LoadBinary(bytes), 0);
  // The model object is the one that has just loaded the complete file. A cut at any byte,
  // including an empty input, must therefore fail on its own and not pass thanks to contents left
  // from the earlier load.
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_EQ(model.LoadBinary(bytes.substr(0, length)), -10013) << length;
  }
}

// One way to spoil a valid recipe and the code the loader must answer. The change is a function so
// that each case can reach any field of the recipe.
struct CorruptCase {
  const char* name;
  std::function<void(HsrModelRecipe*)> corrupt;
  int code;
};

TEST(HSRShapeRegressionModelTest, RefusesCorruptFields) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A HOG stage needs at least 3 cells each way, 24 pixels at cell size 8, since the border cells
  // yield no features: 23 is just too narrow and 16 leaves two cells. The case without points also
  // clears the stages so that the point count is the only thing left to refuse. The oversized
  // column count uses type 0, because a HOG stage would be refused earlier with -10031 for not
  // matching its patch length.
  const std::vector<CorruptCase> cases = {
      {"unknown feature type", [](HsrModelRecipe* m) { m->stages[0].featureType = 2; }, -10031},
      {"uncompressed", [](HsrModelRecipe* m) { m->stages[0].compressed = 0; }, -10001},
      {"no points", [](HsrModelRecipe* m) { m->meanShape.clear(); m->stages.clear(); }, -10031},
      {"rows not 2n", [](HsrModelRecipe* m) { m->stages[0].rows = 5; }, -10031},
      {"columns not n x patch length", [](HsrModelRecipe* m) { m->stages[0].columns = 65; }, -10031},
      {"negative columns", [](HsrModelRecipe* m) { m->stages[0].featureType = 0; m->stages[0].columns = -1; }, -10031},
      {"bin size 0", [](HsrModelRecipe* m) { m->stages[0].binSize = 0; }, -10031},
      {"bin size negative", [](HsrModelRecipe* m) { m->stages[0].binSize = -8; }, -10031},
      {"width under 3 cells", [](HsrModelRecipe* m) { m->stages[0].patchWidth = 23; }, -10031},
      {"height under 3 cells", [](HsrModelRecipe* m) { m->stages[0].patchHeight = 16; }, -10031},
      {"half-size 0", [](HsrModelRecipe* m) { m->stages[0].halfSize = 0.0f; }, -10031},
      {"half-size negative", [](HsrModelRecipe* m) { m->stages[0].halfSize = -0.2f; }, -10031},
      {"half-size NaN", [nan](HsrModelRecipe* m) { m->stages[0].halfSize = float(nan); }, -10031},
      {"half-size infinite", [inf](HsrModelRecipe* m) { m->stages[0].halfSize = float(inf); }, -10031},
      {"scale infinite", [inf](HsrModelRecipe* m) { m->stages[0].scale = inf; }, -10031},
      {"scale NaN", [nan](HsrModelRecipe* m) { m->stages[0].scale = nan; }, -10031},
      {"mean NaN", [nan](HsrModelRecipe* m) { m->meanShape[2].y = nan; }, -10031},
      {"mean infinite", [inf](HsrModelRecipe* m) { m->meanShape[0].x = -inf; }, -10031},
      // Declared sizes beyond the bytes left end the file early.
      {"weights beyond the file",
       [](HsrModelRecipe* m) { m->stages[0].featureType = 0; m->stages[0].columns = 1 << 30; }, -10013},
  };
  for (const CorruptCase& c : cases) {
    // Each case starts from a new valid recipe, so exactly one change explains the returned code.
    HsrModelRecipe recipe = ModelWith({FixtureStage()});
    c.corrupt(&recipe);
    HSRShapeRegressionModel model;
    EXPECT_EQ(LoadRecipe(recipe, &model), c.code) << c.name;
  }
}

TEST(HSRShapeRegressionModelTest, RefusesCountsBeyondTheFileBeforeAllocating) {
  // Stage count, point count: each field patched into a valid file.
  const std::string valid = WriteHsrModel(ModelWith({FixtureStage()}));
  // The offset counts from the start of the file: the stage count fills the first four bytes and
  // the point count the two after them.
  struct Patch {
    const char* name;
    size_t offset;
    std::string bytes;
    int code;
  };
  // The two codes separate the reasons: a negative count is inconsistent in itself (-10031), while
  // a large positive one is merely more than the remaining bytes can supply (-10013).
  const std::vector<Patch> patches = {
      {"stage count 2^31 - 1", 0, std::string("\xff\xff\xff\x7f", 4), -10013},
      {"stage count negative", 0, std::string("\xff\xff\xff\xff", 4), -10031},
      {"point count 32767", 4, std::string("\xff\x7f", 2), -10013},
      {"point count negative", 4, std::string("\xff\xff", 2), -10031},
  };
  for (const Patch& p : patches) {
    std::string bytes = valid;
    // Replaces as many bytes as it inserts, so the file keeps its length and all later fields stay
    // at their offsets.
    bytes.replace(p.offset, p.bytes.size(), p.bytes);
    HSRShapeRegressionModel model;
    EXPECT_EQ(model.LoadBinary(bytes), p.code) << p.name;
  }
}

TEST(HSRShapeRegressionModelTest, LogsUnknownTypesAndUncompressedStages) {
  HsrModelRecipe recipe = ModelWith({FixtureStage()});
  recipe.stages[0].featureType = 7;
  test::LogCapture log;
  HSRShapeRegressionModel model;
  EXPECT_EQ(LoadRecipe(recipe, &model), -10031);
  EXPECT_TRUE(log.Contains("no such a local feature type: 7"));
  // The type is made valid again before the compression flag is cleared. Otherwise the type would
  // still be refused and the second message would never be reached.
  recipe.stages[0].featureType = 1;
  recipe.stages[0].compressed = 0;
  EXPECT_EQ(LoadRecipe(recipe, &model), -10001);
  EXPECT_TRUE(log.Contains("HSR model must be compressed version!"));
}

// The failing stage itself must not be kept: of two stages, the second being uncompressed, exactly
// one remains. A caller therefore has to go by the return code, since a model that failed to load
// need not be empty.
TEST(HSRShapeRegressionModelTest, StagesBeforeAFailureStay) {
  HsrModelRecipe recipe = ModelWith({FixtureStage(), FixtureStage()});
  recipe.stages[1].compressed = 0;
  HSRShapeRegressionModel model;
  EXPECT_EQ(LoadRecipe(recipe, &model), -10001);
  EXPECT_EQ(model.GetStages().size(), 1u);
}

TEST(HSRShapeRegressionModelTest, LoadsTheFileNamedByItsConfiguration) {
  test::TempDir dir;
  dir.Write("hsr.bin", WriteHsrModel(ModelWith({FixtureStage()})));
  struct Case {
    std::string config;
    int code;
  };
  // The second case has no common path and gives the full path as the model name. A missing
  // "is_binary_model" is refused just like false, before any file is opened, whereas a missing
  // "model" gives -10302 and a value of the wrong JSON type -10309.
  const std::vector<Case> cases = {
      {test::HsrModelJson(dir.Path(), "hsr.bin"), 0},
      {R"({"is_binary_model": true, "model": ")" + dir.File("hsr.bin") + R"("})", 0},
      {test::HsrModelJson(dir.Path(), "missing.bin"), -10013},
      {R"({"common_path": "", "is_binary_model": false, "model": "hsr.bin"})", -10001},
      {R"({"model": "hsr.bin"})", -10001},
      {R"({"is_binary_model": true})", -10302},
      {R"({"is_binary_model": true, "model": [3]})", -10309},
      {R"({"is_binary_model": {}, "model": "hsr.bin"})", -10309},
  };
  for (const Case& c : cases) {
    HSRShapeRegressionModel model;
    EXPECT_EQ(model.Load(ParseJson(c.config)), c.code) << c.config;
  }
  test::LogCapture log;
  HSRShapeRegressionModel model;
  EXPECT_EQ(model.Load(ParseJson(R"({"model": "hsr.bin"})")), -10001);
  EXPECT_TRUE(log.Contains("it must be binary model!"));
}

// ---------------------------------------------------------------- parameters

TEST(HSRShapeRegressionParamTest, ReadsTheViewCode) {
  struct Case {
    std::string extra;
    int code;
    int view;
  };
  const std::vector<Case> cases = {
      {"", 0, kFrontalView},
      {R"(, "multi_view_type": "frontal_view")", 0, kFrontalView},
      {R"(, "multi_view_type": "left_view")", 0, kLeftView},
      {R"(, "multi_view_type": "right_view")", 0, kRightView},
      {R"(, "multi_view_type": "down_view")", 0, kDownView},
      {R"(, "multi_view_type": "up_view")", -10031, kFrontalView},
      {R"(, "multi_view_type": [1])", -10309, kFrontalView},
  };
  // The view is compared only after a successful load, so the view given with the failing cases is
  // a placeholder. The log capture is made anew for each case, so a message can only come from the
  // load being checked.
  for (const Case& c : cases) {
    test::LogCapture log;
    HSRShapeRegressionParam param;
    EXPECT_EQ(param.Load(ParamJson(c.extra)), c.code) << c.extra;
    if (c.code == 0) {
      EXPECT_EQ(param.mMultiViewType, c.view) << c.extra;
    }
    if (c.code == -10031) {
      EXPECT_TRUE(log.Contains("Does not support such a view: up_view"));
    }
  }
}

TEST(HSRShapeRegressionParamTest, ReadsEveryKeyAndRefusesMissingOrWrongOnes) {
  // The checks for the keys that the shape regressions have in common live in the test support and
  // are instantiated here for this parameter class; only the view code is tested separately above.
  test_support::ExpectSharedKeysRead<HSRShapeRegressionParam>();
}

// ---------------------------------------------------------------- inference

TEST(HSRShapeRegressionTest, AnswersNotInitialisedWithoutAModel) {
  HSRShapeRegression regression;
  FacialLandmarks out;
  EXPECT_EQ(regression.Inference(Uniform(300, 300, 90), Detection(), &out), -10007);
  // Init accepts a null model and still answers 0; the missing model is reported by Inference. A
  // successful Init alone does not show that the object can be used.
  ASSERT_EQ(regression.Init(Param(), nullptr), 0);
  EXPECT_EQ(regression.Inference(Uniform(300, 300, 90), Detection(), &out), -10007);
}

TEST(HSRShapeRegressionTest, UniformImageKeepsTheMeanShapeOverTheBox) {
  HsrStageRecipe stage = FixtureStage();
  // These weights would move point 0 strongly in x if any feature were non-zero. A uniform patch
  // has no gradients, so all its features are 0 and the points stay where the box puts them, for
  // example 50 + 0.2 x 100 = 70.
  for (int c = 0; c < kPointFeatures; ++c) SetWeight(&stage, 0, c, 100);
  HSRShapeRegressionModel model;
  ASSERT_EQ(LoadRecipe(ModelWith({stage}), &model), 0);
  for (unsigned channels : {1u, 3u}) {
    FacialLandmarks out;
    ASSERT_EQ(Align(model, Param(), Uniform(300, 260, 128, channels), Detection(), &out), 0);
    const std::vector<Point2Df> p = Points(out);
    EXPECT_NEAR(p[0].x, 70, 1e-9);
    EXPECT_NEAR(p[0].y, 90, 1e-9);
    EXPECT_NEAR(p[1].x, 130, 1e-9);
    EXPECT_NEAR(p[1].y, 90, 1e-9);
    EXPECT_NEAR(p[2].x, 100, 1e-9);
    EXPECT_NEAR(p[2].y, 140, 1e-9);
    EXPECT_EQ(out.GetPointCount(), 3u);
  }
}

TEST(HSRShapeRegressionTest, WithoutStagesTheCropOriginComesBack) {
  // The crop of box (50, 60, 100, 100) is (0, 10, 200, 200); its centre
  // (0.5, 0.5) starts at (100, 100) in the crop and (100, 110) in the image,
  // also for a box whose crop reaches beyond the image.
  HSRShapeRegressionModel model;
  ASSERT_EQ(LoadRecipe(ModelWith({}, {{0.5, 0.5}, {0.0, 0.0}, {1.0, 1.0}}), &model), 0);
  struct Case {
    Rect box;
    Point2Df centre;
  };
  // The second box starts left of the image and ends below it. Its centre is still -30 + 60 / 2 =
  // 0 and 250 + 40 / 2 = 270, so points outside the image come back as they are and are not
  // clamped to its border.
  for (const Case& c : {Case{kBox, {100, 110}}, Case{Rect(-30, 250, 60, 40), {0, 270}}}) {
    FacialLandmarks out;
    ASSERT_EQ(Align(model, Param(), Uniform(300, 260, 7), Detection(c.box), &out), 0);
    const std::vector<Point2Df> p = Points(out);
    EXPECT_DOUBLE_EQ(p[0].x, c.centre.x);
    EXPECT_DOUBLE_EQ(p[0].y, c.centre.y);
    EXPECT_DOUBLE_EQ(p[1].x, c.box.x);
    EXPECT_DOUBLE_EQ(p[2].y, c.box.y + double(c.box.height));
  }
}

TEST(HSRShapeRegressionTest, NoiseUnderOnePatchMovesByItsFeatures) {
  ImageBaseCImg<unsigned char> noisy0 = Uniform(300, 260, 128);
  AddNoise(&noisy0, kNoise0[0], kNoise0[1], kNoise0[2], kNoise0[3], 11);
  ImageBaseCImg<unsigned char> noisy1 = Uniform(300, 260, 128);
  AddNoise(&noisy1, kNoise1[0], kNoise1[1], kNoise1[2], kNoise1[3], 12);
  const int64_t sum0 = ReferenceFeatureSum(noisy0, kPatch0X, kPatchY);
  const int64_t sum1 = ReferenceFeatureSum(noisy1, kPatch1X, kPatchY);
  // Without these two checks a sum of 0 would make every expected shift 0, and the cases below
  // would pass without testing the regression.
  ASSERT_GT(sum0, 0);
  ASSERT_GT(sum1, 0);
  // The other patches of each image are uniform.
  EXPECT_EQ(ReferenceFeatureSum(noisy0, kPatch1X, kPatchY), 0);
  // Confirms that the noise of one patch does not leak into the other. The cases that expect no
  // shift, and the dense cases that weigh the other patches, rely on it.
  EXPECT_EQ(ReferenceFeatureSum(noisy1, kPatch0X, kPatchY), 0);

  // Row and patch are chosen independently, since a row may read the features of any point: the
  // fourth column block of the design is not needed to show it, row 1 reading point 1's patch to
  // move point 0 is enough.
  struct Case {
    const char* name;
    int row;          // regression row: 0 moves point 0 in x, 1 in y
    int firstColumn;  // the patch whose features the row reads
    int8_t q;
    double scale;
    const ImageBaseCImg<unsigned char>* image;
    double dx, dy;  // expected shift of point 0, pixels
    bool dense = false;  // rows 2..5 also weigh the uniform patches of points 1 and 2
  };
  // shift = q x sum x scale / 250 mean units, 100 pixels each.
  auto px = [](int64_t sum, int q, double scale) { return q * double(sum) * (scale / 250.0) * 100.0; };
  const std::vector<Case> cases = {
      {"row 0 on point 0", 0, 0, 100, 1.0, &noisy0, px(sum0, 100, 1.0), 0},
      {"kept weight 4", 0, 0, 4, 1.0, &noisy0, px(sum0, 4, 1.0), 0},
      {"kept weight -4", 0, 0, -4, 1.0, &noisy0, px(sum0, -4, 1.0), 0},
      {"dropped weight 3", 0, 0, 3, 1.0, &noisy0, 0, 0},
      {"dropped weight -3", 0, 0, -3, 1.0, &noisy0, 0, 0},
      {"stage scale 0.5", 0, 0, 100, 0.5, &noisy0, px(sum0, 100, 0.5), 0},
      {"row 1 on point 1", 1, kPointFeatures, 100, 1.0, &noisy1, 0, px(sum1, 100, 1.0)},
      {"row 1 on point 1, noise under point 0", 1, kPointFeatures, 100, 1.0, &noisy0, 0, 0},
      {"dense stage", 0, 0, 100, 1.0, &noisy0, px(sum0, 100, 1.0), 0, true},
      {"dense stage, dropped weight", 0, 0, 3, 1.0, &noisy0, 0, 0, true},
  };
  for (const Case& c : cases) {
    HsrStageRecipe stage = FixtureStage();
    stage.scale = c.scale;
    for (int k = 0; k < kPointFeatures; ++k) SetWeight(&stage, c.row, c.firstColumn + k, c.q);
    if (c.dense) {
      // Fills 4 rows x 44 columns = 176 weights, above the 79.2 that select the dense form,
      // whatever happens to the weights of the tested row. They read only uniform patches, so they
      // add 0 and points 1 and 2 must not move.
      for (int r = 2; r < 6; ++r)
        for (int k = kPointFeatures; k < 66; ++k) SetWeight(&stage, r, k, int8_t(r % 2 ? 50 : -70));
    }
    HSRShapeRegressionModel model;
    ASSERT_EQ(LoadRecipe(ModelWith({stage}), &model), 0);
    // Makes sure the case really runs through the storage form it is meant for; both forms give
    // the same sums, so the positions alone would not show it.
    ASSERT_EQ(model.GetStages()[0].mDense.empty(), !c.dense) << c.name;
    for (bool literal : {false, true}) {
      FacialLandmarks out;
      ASSERT_EQ(Align(model, Param(), *c.image, Detection(), &out, literal), 0) << c.name;
      const std::vector<Point2Df> p = Points(out);
      EXPECT_NEAR(p[0].x, 70 + c.dx, 1e-9) << c.name;
      EXPECT_NEAR(p[0].y, 90 + c.dy, 1e-9) << c.name;
      EXPECT_NEAR(p[1].x, 130, 1e-9) << c.name;
      EXPECT_NEAR(p[1].y, 90, 1e-9) << c.name;
      EXPECT_NEAR(p[2].x, 100, 1e-9) << c.name;
      EXPECT_NEAR(p[2].y, 140, 1e-9) << c.name;
    }
  }
}

TEST(HSRShapeRegressionTest, FeaturelessAndDebugStagesAddNothing) {
  ImageBaseCImg<unsigned char> noisy = Uniform(300, 260, 128);
  AddNoise(&noisy, 0, 0, 299, 259, 5);
  HsrStageRecipe hog = FixtureStage();
  // Spreads 66 weights over the six rows, each column feeding one row. The type 0 copy keeps the
  // same weights, so it stays still because its type computes no features and not because there is
  // nothing to apply.
  for (int k = 0; k < 66; ++k) SetWeight(&hog, k % 6, k, 120);
  HsrStageRecipe none = hog;
  none.featureType = 0;
  struct Case {
    const char* name;
    HsrModelRecipe recipe;
    std::string param;
  };
  const std::vector<Case> cases = {
      {"type 0", ModelWith({none, none}), ""},
      {"random forest debug image", ModelWith({hog}), R"(, "output_random_forest_debug_image": true)"},
  };
  for (const Case& c : cases) {
    HSRShapeRegressionModel model;
    ASSERT_EQ(LoadRecipe(c.recipe, &model), 0) << c.name;
    HSRShapeRegressionParam param;
    ASSERT_EQ(param.Load(ParamJson(c.param)), 0);
    FacialLandmarks out;
    ASSERT_EQ(Align(model, param, noisy, Detection(), &out), 0) << c.name;
    const std::vector<Point2Df> p = Points(out);
    EXPECT_DOUBLE_EQ(p[0].x, 70) << c.name;
    EXPECT_DOUBLE_EQ(p[0].y, 90) << c.name;
    EXPECT_DOUBLE_EQ(p[2].y, 140) << c.name;
  }
  // The same stage without the flag does move the points.
  HSRShapeRegressionModel model;
  ASSERT_EQ(LoadRecipe(ModelWith({hog}), &model), 0);
  FacialLandmarks out;
  ASSERT_EQ(Align(model, Param(), noisy, Detection(), &out), 0);
  // The counterpart to the cases above: with the same weights and image, point 0 moves by more
  // than a pixel once features are computed.
  EXPECT_GT(std::fabs(Points(out)[0].x - 70), 1.0);
}

TEST(HSRShapeRegressionTest, LandmarkListMustMatchThePoints) {
  HSRShapeRegressionModel model;
  ASSERT_EQ(LoadRecipe(ModelWith({FixtureStage()}), &model), 0);
  struct Case {
    std::string ids;
    int code;
  };
  // The model has three points, so lists of two and four ids fail from either side. An empty list
  // has its own code, -10000, and does not count as a mismatch.
  for (const Case& c : {Case{"[]", -10000}, Case{"[2, 5]", -3403}, Case{"[2, 5, 8, 9]", -3403}}) {
    HSRShapeRegressionParam param;
    ASSERT_EQ(param.Load(ParseJson(R"({"landmarks": )" + c.ids + R"(, "output_stage_debug_image": false,
        "output_random_forest_debug_image": false, "infer_path": "", "attribute_names": []})")), 0);
    FacialLandmarks out;
    EXPECT_EQ(Align(model, param, Uniform(300, 260, 1), Detection(), &out), c.code) << c.ids;
    // A refused call must leave the result empty, so that a caller cannot pick up landmarks from
    // it.
    EXPECT_EQ(out.GetPointCount(), 0u) << c.ids;
  }
}

TEST(HSRShapeRegressionTest, MeetingPointsAreRefused) {
  // The first and last points meet: no scale factor exists.
  HSRShapeRegressionModel model;
  // The scale factor is derived from the distance between the first and last points, which is 0
  // here although the middle point lies elsewhere. Any mean shape used with a HOG stage must keep
  // those two apart.
  ASSERT_EQ(LoadRecipe(ModelWith({FixtureStage()}, {{0.4, 0.4}, {0.6, 0.6}, {0.4, 0.4}}), &model), 0);
  FacialLandmarks out;
  EXPECT_EQ(Align(model, Param(), Uniform(300, 260, 50), Detection(), &out), -10000);
  // So does a box without extent.
  ASSERT_EQ(LoadRecipe(ModelWith({FixtureStage()}), &model), 0);
  // The mean shape is valid again, but a box of size 0 maps all its points to one place, so the
  // distance in the crop is 0 and the same code results.
  EXPECT_EQ(Align(model, Param(), Uniform(300, 260, 50), Detection(Rect(50, 60, 0, 0)), &out), -10000);
}

TEST(HSRShapeRegressionTest, InPlaneRotationMapsThePointsBackAboutTheBoxCentre) {
  // T = 0: the crop is turned and the points turned back about (100, 100) of the crop.
  HSRShapeRegressionModel model;
  ASSERT_EQ(LoadRecipe(ModelWith({}, {{0.5, 0.3}, {0.5, 0.5}, {0.7, 0.3}}), &model), 0);
  struct Case {
    int rotation;
    Point2Df first;
  };
  // The first point lies 20 pixels above the box centre (100, 110). A rotation of 90 moves it to
  // 20 pixels right of the centre, (120, 110), and -90 to the left; 180 puts it below at (100,
  // 130). The second point is the centre itself and must not move, which would reveal a wrong
  // pivot.
  for (const Case& c : {Case{0, {100, 90}}, Case{90, {120, 110}}, Case{-90, {80, 110}}, Case{180, {100, 130}}}) {
    FacialLandmarks out;
    ASSERT_EQ(Align(model, Param(), Uniform(300, 260, 3), Detection(kBox, c.rotation), &out), 0);
    const std::vector<Point2Df> p = Points(out);
    EXPECT_NEAR(p[0].x, c.first.x, 1e-9) << c.rotation;
    EXPECT_NEAR(p[0].y, c.first.y, 1e-9) << c.rotation;
    EXPECT_NEAR(p[1].x, 100, 1e-9) << c.rotation;
    EXPECT_NEAR(p[1].y, 110, 1e-9) << c.rotation;
  }
}

TEST(HSRShapeRegressionTest, LeftViewOnTheMirroredImageIsTheMirroredFrontalResult) {
  const unsigned width = 300;
  ImageBaseCImg<unsigned char> image = Uniform(width, 260, 0);
  AddNoise(&image, 0, 0, int(width) - 1, 259, 21);
  ImageBaseCImg<unsigned char> mirrored;
  ASSERT_EQ(image.GetMirrored(&mirrored), 0);
  HsrModelRecipe recipe = test::RandomHsrModel(kMean, 3, 24, 8, 0.2f, 0.5, 0.001, 99);
  HSRShapeRegressionModel model;
  ASSERT_EQ(LoadRecipe(recipe, &model), 0);
  for (int rotation : {0, 10}) {
    FacialLandmarks frontal, left;
    ASSERT_EQ(Align(model, Param(), image, Detection(kBox, rotation), &frontal), 0);
    // The box spans 50 to 150, so its mirror image starts at 300 - 50 - 100 = 150. Mirroring also
    // reverses the sense of the in-plane rotation, hence the negated angle in the call that
    // follows.
    const Rect mirroredBox(int(width) - kBox.x - int(kBox.width), kBox.y, kBox.width, kBox.height);
    ASSERT_EQ(Align(model, Param(R"(, "multi_view_type": "left_view")"), mirrored,
                    Detection(mirroredBox, -rotation), &left),
              0);
    const std::vector<Point2Df> f = Points(frontal);
    // Names swap: the left view's right eye is the frontal left eye, mirrored.
    const std::vector<Point2Df> l = Points(left, {5, 2, 8});
    for (size_t i = 0; i < 3; ++i) {
      // Pixel x moves to width - 1 - x under mirroring, so 70 becomes 229; using width instead
      // would be off by one pixel. The y coordinate is unaffected.
      EXPECT_NEAR(l[i].x, width - 1 - f[i].x, 1e-9) << rotation << " " << i;
      EXPECT_NEAR(l[i].y, f[i].y, 1e-9) << rotation << " " << i;
    }
    // The regression did move the points.
    EXPECT_GT(std::fabs(f[0].x - 70) + std::fabs(f[0].y - 90), 0.5);
  }
}

TEST(HSRShapeRegressionTest, SampledPatchesGiveTheLiteralFeatures) {
  std::mt19937 engine(7);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine); };
  struct Geometry {
    int A, B, c;
  };
  const std::vector<Geometry> geometries = {{24, 24, 8}, {32, 24, 8}, {18, 30, 6}, {12, 16, 4}, {27, 27, 9}};
  // Both objects live through all rounds, so their reused working storage meets crops, patches and
  // point counts that grow and shrink. Contents left over from an earlier round would show up as a
  // difference.
  HSRShapeRegression sampled, literal;
  literal.SetUseLiteralFeatures(true);
  for (int round = 0; round < 60; ++round) {
    const Geometry& g = geometries[size_t(round) % geometries.size()];
    const unsigned w = unsigned(uniform(20, 140)), h = unsigned(uniform(20, 140));
    const unsigned channels = round % 3 == 0 ? 3u : 1u;
    ImageBaseCImg<unsigned char> crop = Uniform(w, h, 0, channels);
    AddNoise(&crop, 0, 0, int(w) - 1, int(h) - 1, uint32_t(round));
    const int n = 1 + round % 5;
    // The recipe is used only for its half-size and column count; the stage is filled by hand and
    // never passes through the loader. It needs no weights because only features are computed.
    HsrStageRecipe recipe = HsrHogStage(n, g.A, g.B, g.c, float(uniform(0.05, 0.5)), 1.0);
    HSRStage stage;
    stage.mFeatureType = 1;
    stage.mHalfSize = recipe.halfSize;
    stage.mBinSize = g.c;
    stage.mPatchWidth = g.A;
    stage.mPatchHeight = g.B;
    stage.mColumnCount = recipe.columns;
    // Points inside, near and beyond the crop; the normalised form fixes the scale factor.
    std::vector<Point2Df> mapped, normalised;
    // Normalised points are the mapped ones times this unit, so the two shapes differ by that
    // ratio whatever the points are. A patch covers 2 x half-size / unit crop pixels, from 2 (0.05
    // and 0.05) up to 500 (0.5 and 0.002), which exercises both strong enlargement and strong
    // reduction.
    const double unit = uniform(0.002, 0.05);
    for (int p = 0; p < n; ++p) {
      mapped.push_back({uniform(-30, w + 30.0), uniform(-30, h + 30.0)});
      normalised.push_back({mapped.back().x * unit, mapped.back().y * unit});
    }
    // A single point has no distance to a last point, so a second one at the origin is added to
    // both lists. The feature count checked below therefore follows the list size and not n.
    if (n == 1) normalised.push_back({}), mapped.push_back({});
    std::vector<int32_t> a, b;
    const int ca = sampled.ComputeFeatures(crop, stage, normalised, mapped, &a);
    const int cb = literal.ComputeFeatures(crop, stage, normalised, mapped, &b);
    ASSERT_EQ(ca, cb) << round;
    // Both forms must refuse a shape with the same code; there are no features to compare in that
    // round.
    if (ca != 0) continue;
    EXPECT_EQ(a.size(), size_t(mapped.size()) * size_t(test::HsrPatchFeatureLength(g.A, g.B, g.c))) << round;
    EXPECT_EQ(a, b) << round;
  }
}

// Random patch and cell sizes, points clustered (patches computed together
// from the gradients of the box holding them) or spread (patch by patch),
// inside, across and beyond the crop's border.
TEST(HSRShapeRegressionTest, SampledPatchesGiveTheLiteralFeaturesForRandomGeometries) {
  std::mt19937 engine(35);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine); };
  auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); };
  HSRShapeRegression sampled, literal;
  literal.SetUseLiteralFeatures(true);
  for (int round = 0; round < 80; ++round) {
    const int c = integer(1, 10);
    // At least 3 cells each way is the smallest patch that yields features. Sizes that are not a
    // multiple of the cell, such as 44 pixels with cells of 8, leave a remainder that both forms
    // must treat alike.
    const int A = integer(3 * c, 5 * c + 4), B = integer(3 * c, 5 * c + 4);
    const unsigned w = unsigned(integer(16, 160)), h = unsigned(integer(16, 160));
    const unsigned channels = round % 4 == 1 ? 3u : 1u;
    ImageBaseCImg<unsigned char> crop = Uniform(w, h, 0, channels);
    AddNoise(&crop, 0, 0, int(w) - 1, int(h) - 1, uint32_t(round) + 100);
    if (round % 3 == 0) AddNoise(&crop, 0, 0, int(w) / 2, int(h) - 1, 0);  // a flat half: zero gradients
    const int n = integer(1, 11);
    HsrStageRecipe recipe = HsrHogStage(n, A, B, c, float(uniform(0.05, 0.5)), 1.0);
    HSRStage stage;
    stage.mFeatureType = 1;
    stage.mHalfSize = recipe.halfSize;
    stage.mBinSize = c;
    stage.mPatchWidth = A;
    stage.mPatchHeight = B;
    stage.mColumnCount = recipe.columns;
    const bool clustered = round % 2 == 0;
    const Point2Df centre{uniform(-20, w + 20.0), uniform(-20, h + 20.0)};
    const double spread = clustered ? uniform(1, 12) : uniform(30, 200);
    std::vector<Point2Df> mapped, normalised;
    const double unit = uniform(0.002, 0.05);
    for (int p = 0; p < n; ++p) {
      mapped.push_back({centre.x + uniform(-spread, spread), centre.y + uniform(-spread, spread)});
      normalised.push_back({mapped.back().x * unit, mapped.back().y * unit});
    }
    if (n == 1) normalised.push_back({}), mapped.push_back({});
    // Equal first and last points have no scale factor and would be refused. Skipping them lets
    // the round require code 0 below, so no round can pass merely because both forms failed.
    if (normalised.front().GetDistance(normalised.back()) == 0.0) continue;
    const std::string label = std::to_string(round) + ": cell " + std::to_string(c) + ", patch " +
                              std::to_string(A) + " x " + std::to_string(B) + ", " + std::to_string(mapped.size()) +
                              " points" + (clustered ? " clustered" : " spread");
    std::vector<int32_t> a, b;
    const int ca = sampled.ComputeFeatures(crop, stage, normalised, mapped, &a);
    const int cb = literal.ComputeFeatures(crop, stage, normalised, mapped, &b);
    ASSERT_EQ(ca, cb) << label;
    ASSERT_EQ(ca, 0) << label;
    EXPECT_EQ(a.size(), mapped.size() * size_t(test::HsrPatchFeatureLength(A, B, c))) << label;
    EXPECT_EQ(a, b) << label;
  }
}

TEST(HSRShapeRegressionTest, SampledAndLiteralInferenceAgree) {
  ImageBaseCImg<unsigned char> image = Uniform(320, 280, 0);
  AddNoise(&image, 0, 0, 319, 279, 3);
  const std::vector<Point2Df> mean = {{0.2, 0.3}, {0.8, 0.3}, {0.5, 0.55}, {0.3, 0.8}, {0.7, 0.8}};
  HSRShapeRegressionModel model;
  ASSERT_EQ(LoadRecipe(test::RandomHsrModel(mean, 4, 32, 8, 0.15f, 0.4, 0.001, 5), &model), 0);
  // The second box crosses the left and bottom borders of the 320 x 280 image; the third has
  // uneven sides and lies near the right border, so its wider crop reaches past it.
  for (const Rect& box : {Rect(60, 70, 120, 120), Rect(-40, 200, 90, 90), Rect(250, 10, 61, 77)}) {
    FacialLandmarks a, b;
    // The mean shape has five points, so the id list must have five entries too; the default list
    // would be refused with -3403.
    const int ca = Align(model, Param(R"(, "landmarks": [1, 2, 3, 4, 5])"), image, Detection(box, 12), &a);
    const int cb = Align(model, Param(R"(, "landmarks": [1, 2, 3, 4, 5])"), image, Detection(box, 12), &b, true);
    ASSERT_EQ(ca, 0);
    ASSERT_EQ(cb, 0);
    std::vector<Point2Df> pa, pb;
    a.GetAllPoints(&pa);
    b.GetAllPoints(&pb);
    ASSERT_EQ(pa.size(), 5u);
    for (size_t i = 0; i < pa.size(); ++i) {
      // Exact equality is intended: identical integer features go through identical arithmetic, so
      // any difference, however small, means that the features differed in some stage.
      EXPECT_EQ(pa[i].x, pb[i].x);
      EXPECT_EQ(pa[i].y, pb[i].y);
    }
  }
}

}  // namespace
}  // namespace face
}  // namespace tavri
