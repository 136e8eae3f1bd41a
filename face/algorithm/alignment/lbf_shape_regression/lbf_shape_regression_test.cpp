/*
 * Exercises the landmark cascade and its model loader on small synthetic images and models whose
 * results can be worked out by hand. The helpers at the top build recipes for trees, ferns and
 * stages, serialise them to text and weight bytes in memory, and run a fresh aligner over the
 * loaded model. From there the tests go from single leaf searches to whole inferences, turned
 * faces, and a comparison with a plain node-by-node cascade. The last group damages valid models
 * one detail at a time and expects a definite error code for each.
 */
#include "face/algorithm/alignment/lbf_shape_regression/lbf_shape_regression.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "common/image/image_base_cimg.h"
#include "common/image/image_utility.h"
#include "testsupport/shape_regression_test_support.h"
#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"
#include "testsupport/shape_regression_writer.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

using test::LbfFernNodeRecipe;
using test::LbfFernRecipe;
using test::LbfModelRecipe;
using test::LbfStageRecipe;
using test::LbfTreeNodeRecipe;
using test::LbfTreeRecipe;
using test::ParseJson;
using test_support::Detection;
using test_support::kBox;
using test_support::kMean;
using test_support::ParamJson;
using test_support::Points;
using test_support::Uniform;

// The callers pass extra as a JSON fragment that starts with a comma, such as , "landmarks": [2,
// 5].
LBFShapeRegressionParam Param(const std::string& extra = "") {
  return test_support::LoadedParam<LBFShapeRegressionParam>(extra);
}

// The split subtracts the pixel at the second offset from the pixel at the first. A difference of
// at least threshold gives bit 1 and leads to the right child, anything less to the left. Both
// offsets start from the landmark, in mean-shape units.
LbfTreeNodeRecipe Split(int landmark, float x1, float y1, float x2, float y2, int threshold) {
  LbfTreeNodeRecipe node;
  node.leaf = false;
  node.landmark = landmark;
  node.offset1X = x1;
  node.offset1Y = y1;
  node.offset2X = x2;
  node.offset2Y = y2;
  node.threshold = threshold;
  return node;
}
// Relies on a default-constructed recipe node describing a leaf.
LbfTreeNodeRecipe Leaf() { return LbfTreeNodeRecipe{}; }

// One stage whose entries have `leaves` columns each; every weight 0.
LbfStageRecipe Stage(std::vector<LbfTreeRecipe> trees, std::vector<LbfFernRecipe> ferns, int leaves, int points = 3) {
  LbfStageRecipe stage;
  stage.trees = std::move(trees);
  stage.ferns = std::move(ferns);
  // One flag, to agree with the flagCount of 1 that ModelWith declares; the loader reads exactly
  // that many at the end of each stage.
  stage.flags = {1};
  stage.rows = 2 * points;
  // With this many columns the loader's division of columns by entries gives back exactly
  // `leaves`.
  stage.columns = int32_t(stage.trees.size() + stage.ferns.size()) * leaves;
  // Weights are listed row by row as in the file, so row r, column c is weights[r * columns + c].
  stage.weights.assign(size_t(stage.rows) * size_t(stage.columns), 0.0);
  return stage;
}

// A tree on point 0 comparing the point itself with the pixel 0.2 box widths
// (20 pixels) to its right; W[0][1] = 0.0625 moves point 0 by 6.25 pixels
// when the point is at least 50 brighter.
LbfStageRecipe ShiftStage() {
  LbfStageRecipe stage = Stage({{0, {Split(0, 0, 0, 0.2f, 0, 50), Leaf(), Leaf()}}}, {}, 2);
  // Index 1 is row 0, column 1: the x increment of point 0 for leaf 1, the right child.
  stage.weights[1] = 0.0625;
  return stage;
}

// The same test as a fern of one node.
LbfStageRecipe FernShiftStage() {
  LbfFernRecipe fern;
  fern.nodes = {LbfFernNodeRecipe{0, 0.0, 0.0, 0, 0.2, 0.0, 50.0}};
  // These shifts are large on purpose. Half a box width would be 50 pixels, so a fern that used
  // its own leaves instead of the weight matrix would miss the expected positions by far.
  fern.leaves = {std::vector<double>(6, 0.5), std::vector<double>(6, -0.5)};
  LbfStageRecipe stage = Stage({}, {fern}, 2);
  stage.weights[1] = 0.0625;
  return stage;
}

LbfModelRecipe ModelWith(std::vector<LbfStageRecipe> stages, std::vector<Point2Df> mean = kMean) {
  LbfModelRecipe recipe;
  recipe.meanShape = std::move(mean);
  // Must equal the number of flags in every stage, or the text would no longer line up when it is
  // read back.
  recipe.flagCount = 1;
  recipe.stages = std::move(stages);
  return recipe;
}

// Loads the text with the weight files from memory.
int LoadText(const std::string& text, const std::vector<std::string>& weights, LBFShapeRegressionModel* model) {
  // The weight files come from a vector, one per stage, and a stage beyond it is answered like a
  // file that cannot be opened.
  return model->LoadFromText(text, [&](int stage, std::string* bytes) {
    if (stage < 0 || size_t(stage) >= weights.size()) return -10004;
    *bytes = weights[size_t(stage)];
    return 0;
  });
}

// Weight strings are collected in stage order because the loader asks for them by stage number.
int LoadRecipe(const LbfModelRecipe& recipe, LBFShapeRegressionModel* model) {
  std::vector<std::string> weights;
  for (const LbfStageRecipe& s : recipe.stages) weights.push_back(test::WriteLbfWeights(s));
  return LoadText(test::WriteLbfModelText(recipe), weights, model);
}

// Paints a 3 x 3 block, so that a coordinate landing just below a whole number, which a tree
// truncates to the pixel before, still reads the spot. Channels are separate planes of w * h
// bytes. Nothing is clipped, so the centre must lie at least one pixel inside the image.
void Spot(ImageBaseCImg<unsigned char>* image, int cx, int cy, unsigned char value) {
  const unsigned w = image->GetWidth(), h = image->GetHeight();
  for (unsigned c = 0; c < image->GetChannels(); ++c)
    for (int y = cy - 1; y <= cy + 1; ++y)
      for (int x = cx - 1; x <= cx + 1; ++x) image->GetData()[c * w * h + size_t(y) * w + x] = value;
}

int Align(const LBFShapeRegressionModel& model, const LBFShapeRegressionParam& param,
          const ImageBaseCImg<unsigned char>& image, const DetectedRect& detection, FacialLandmarks* out) {
  // A new object for each call, so no working storage carries over from one case to the next. Init
  // keeps only a pointer to the model, which the caller's object outlives.
  LBFShapeRegression regression;
  EXPECT_EQ(regression.Init(param, &model), 0);
  return regression.Inference(image, detection, out);
}

void ExpectPoints(const std::vector<Point2Df>& actual, const std::vector<Point2Df>& expected,
                  const std::string& label) {
  // A fatal check: with differing sizes the loop below would index past the shorter list.
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << label << " point " << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << label << " point " << i;
  }
}

// Two rows of three that map x to x and y to y. With it, mean-shape units are pixels, so the leaf
// tests can give their offsets directly in pixels.
DoubleMatrix Identity() {
  DoubleMatrix m;
  EXPECT_EQ(m.Create(3, 2), 0);
  const double v[6] = {1, 0, 0, 0, 1, 0};
  std::copy(v, v + 6, m.GetData());
  return m;
}

// ---------------------------------------------------------------- leaves

TEST(LBFShapeRegressionLeafTest, TreeAndFernIndexesFollowTheirPositions) {
  // Pixel (10, 10) is bright: a test from (10, 10) against (0, 0) gives 1,
  // the reverse 0.
  ImageBaseCImg<unsigned char> image = Uniform(20, 20, 10);
  // Row 10, column 10 of an image 20 pixels wide.
  image.GetData()[10 * 20 + 10] = 200;
  const DoubleMatrix m = Identity();
  const std::vector<Point2Df> normalised = {{10, 10}};
  // From the landmark at (10, 10), the offset (-10, -10) reaches (0, 0). This test sees 200 - 10 =
  // 190, at least 50, and the reversed one below sees -190.
  const LbfTreeNodeRecipe one = Split(0, 0, 0, -10, -10, 50);
  const LbfTreeNodeRecipe zero = Split(0, -10, -10, 0, 0, 50);
  LbfFernRecipe fern;
  const LbfFernNodeRecipe fernOne{0, 0, 0, 0, -10, -10, 50}, fernZero{0, -10, -10, 0, 0, 0, 50};
  fern.nodes = {fernOne, fernZero, fernOne};

  // Root leaf: 0 -> 1 -> 3 -> 7, floor(7 / 2) - 3 = 0. Right, right to node 6:
  // 6 -> 13, 6 - 3 = 3.
  const LbfTreeRecipe rootLeaf{0, {Leaf(), one, one, Leaf(), Leaf(), Leaf(), Leaf()}};
  const LbfTreeRecipe toNode6{0, {one, Leaf(), one, Leaf(), Leaf(), Leaf(), Leaf()}};
  // The root sends the walk left to node 1 and node 1 sends it right to node 4. Below that comes
  // 9, so the index is 4 - 3 = 1.
  const LbfTreeRecipe toNode4{0, {zero, one, Leaf(), Leaf(), Leaf(), Leaf(), Leaf()}};
  LBFShapeRegressionModel model;
  // Two trees and one fern (three here, so A = 24 / 3 = 8 = 2^3).
  ASSERT_EQ(LoadRecipe(ModelWith({Stage({rootLeaf, toNode6, toNode4}, {fern}, 8, 1)}, {{0.5, 0.5}}), &model), 0);
  const LBFStage& stage = model.GetStages()[0];
  // Four entries of 8 columns each.
  EXPECT_EQ(stage.mColumns, 32);
  EXPECT_EQ(stage.mLeafColumns, 8);
  EXPECT_EQ(LBFShapeRegression::TreeLeaf(stage.mTrees[0], image, normalised, m), 0);
  EXPECT_EQ(LBFShapeRegression::TreeLeaf(stage.mTrees[1], image, normalised, m), 3);
  EXPECT_EQ(LBFShapeRegression::TreeLeaf(stage.mTrees[2], image, normalised, m), 1);
  // The bits are 1, 0, 1 with the first node the most significant, which makes 4 + 1 = 5.
  EXPECT_EQ(LBFShapeRegression::FernLeaf(stage.mFerns[0], image, normalised, m), 5);

  // Two trees and a fern of three nodes over 24 columns: A = 8.
  ASSERT_EQ(LoadRecipe(ModelWith({Stage({rootLeaf, toNode6}, {fern}, 8, 1)}, {{0.5, 0.5}}), &model), 0);
  EXPECT_EQ(model.GetStages()[0].mColumns, 24);
  EXPECT_EQ(model.GetStages()[0].mLeafColumns, 8);
}

TEST(LBFShapeRegressionLeafTest, BorderReadsClampToTheImage) {
  // Columns 0 and 19 and column 4 stand out; every other pixel is 100.
  ImageBaseCImg<unsigned char> image = Uniform(20, 10, 100);
  // Against the 100 of the plain columns, column 0 differs by -90, column 19 by 100 and column 4
  // by 80. With a threshold of 50, the bit tells whether the read ended on one of the bright
  // columns.
  for (int y = 0; y < 10; ++y) {
    image.GetData()[y * 20 + 0] = 10;
    image.GetData()[y * 20 + 19] = 200;
    image.GetData()[y * 20 + 4] = 180;
  }
  const DoubleMatrix m = Identity();
  // The landmark sits at x = 10, so an offset of 9 reads column 19 and an offset of -10.7 asks for
  // x = -0.7.
  const std::vector<Point2Df> normalised = {{10, 5}};
  struct Case {
    const char* name;
    double x;      // test point column (relative to the landmark at x = 10)
    int treeBit;   // value(P) - 100 >= 50
    int fernBit;
  };
  const std::vector<Case> cases = {
      {"right edge", 9.0, 1, 1},            // column 19
      {"beyond the right edge", 25.0, 1, 1},  // clamped to 19
      {"x = -0.7", -10.7, 0, 0},            // column 0 in both kinds
      {"far left", -400.0, 0, 0},
      {"x = 3.5", -6.5, 0, 1},              // trees truncate to 3, ferns round to 4
      {"x = 4.4", -5.6, 1, 1},
  };
  // The tree and the fern of a case get the same two points and the same threshold, so a
  // difference between their bits can only come from how each turns a coordinate into a pixel.
  for (const Case& c : cases) {
    LbfFernRecipe fern;
    fern.nodes = {LbfFernNodeRecipe{0, c.x, 0, 0, -5, 0, 50}};  // against column 5
    const LbfTreeRecipe tree{0, {Split(0, float(c.x), 0, -5, 0, 50), Leaf(), Leaf()}};
    LBFShapeRegressionModel model;
    // Four columns over two entries leave two for each, just enough for one bit.
    ASSERT_EQ(LoadRecipe(ModelWith({Stage({tree}, {fern}, 2, 1)}, {{0.5, 0.5}}), &model), 0) << c.name;
    const LBFStage& stage = model.GetStages()[0];
    EXPECT_EQ(LBFShapeRegression::TreeLeaf(stage.mTrees[0], image, normalised, m), c.treeBit) << c.name;
    EXPECT_EQ(LBFShapeRegression::FernLeaf(stage.mFerns[0], image, normalised, m), c.fernBit) << c.name;
  }
}

// ---------------------------------------------------------------- inference

TEST(LBFShapeRegressionTest, AnswersNotInitialisedWithoutAModel) {
  LBFShapeRegression regression;
  FacialLandmarks out;
  EXPECT_EQ(regression.Inference(Uniform(10, 10, 0), Detection(), &out), -10007);
  // Init accepts a null model and answers 0; the missing model is reported only when a face is
  // processed.
  ASSERT_EQ(regression.Init(Param(), nullptr), 0);
  EXPECT_EQ(regression.Inference(Uniform(10, 10, 0), Detection(), &out), -10007);
}

TEST(LBFShapeRegressionTest, BrightPointMovesByItsWeight) {
  ImageBaseCImg<unsigned char> spotted = Uniform(300, 260, 100);
  Spot(&spotted, 70, 90, 250);
  ImageBaseCImg<unsigned char> spotBoth = spotted;
  Spot(&spotBoth, 90, 90, 250);  // as bright 20 pixels to the right: no move
  ImageBaseCImg<unsigned char> colour = Uniform(300, 260, 100, 3);
  // The spot is painted into all three channels, so its contrast survives the reduction to grey.
  Spot(&colour, 70, 90, 250);
  const std::vector<Point2Df> still = {{70, 90}, {130, 90}, {100, 140}};
  // The spot gives 250 - 100 = 150, above the threshold of 50, so leaf 1 is chosen and adds 0.0625
  // of a box 100 pixels wide, 6.25 pixels. With both points bright the difference is 0 and the
  // weight of leaf 0, which is zero, applies.
  const std::vector<Point2Df> moved = {{76.25, 90}, {130, 90}, {100, 140}};
  struct Case {
    const char* name;
    LbfStageRecipe stage;
    const ImageBaseCImg<unsigned char>* image;
    std::vector<Point2Df> expected;
  };
  // The images are declared ahead of the cases, which hold only pointers to them.
  const ImageBaseCImg<unsigned char> uniform = Uniform(300, 260, 100);
  const std::vector<Case> cases = {
      {"tree, spot", ShiftStage(), &spotted, moved},
      {"tree, uniform", ShiftStage(), &uniform, still},
      {"tree, spot on both points", ShiftStage(), &spotBoth, still},
      {"tree, colour image", ShiftStage(), &colour, moved},
      {"fern, spot", FernShiftStage(), &spotted, moved},
      {"fern, uniform", FernShiftStage(), &uniform, still},
  };
  for (const Case& c : cases) {
    LBFShapeRegressionModel model;
    ASSERT_EQ(LoadRecipe(ModelWith({c.stage}), &model), 0) << c.name;
    FacialLandmarks out;
    ASSERT_EQ(Align(model, Param(), *c.image, Detection(), &out), 0) << c.name;
    ExpectPoints(Points(out), c.expected, c.name);
  }
}

TEST(LBFShapeRegressionTest, StagesWithoutEntriesOrModelsWithoutStagesKeepTheMeanShape) {
  ImageBaseCImg<unsigned char> spotted = Uniform(300, 260, 100);
  Spot(&spotted, 70, 90, 250);
  LbfStageRecipe empty = Stage({}, {}, 0);
  // A weight file without columns would be refused with 200, so the stage gets a single column
  // that no entry can select.
  empty.columns = 1;
  // If that column were applied all the same, every point would move by a whole box size.
  empty.weights.assign(6, 1.0);
  for (const LbfModelRecipe& recipe : {ModelWith({}), ModelWith({empty})}) {
    LBFShapeRegressionModel model;
    ASSERT_EQ(LoadRecipe(recipe, &model), 0);
    FacialLandmarks out;
    ASSERT_EQ(Align(model, Param(), spotted, Detection(), &out), 0);
    const std::vector<Point2Df> p = Points(out);
    // Exact comparison: no increment is added, so the stretched mean shape has to come through
    // unchanged.
    EXPECT_EQ(p[0].x, 70);
    EXPECT_EQ(p[0].y, 90);
    EXPECT_EQ(p[2].y, 140);
  }
}

TEST(LBFShapeRegressionTest, DebugFlagsAndWrongLandmarkListsFail) {
  LBFShapeRegressionModel model;
  ASSERT_EQ(LoadRecipe(ModelWith({ShiftStage()}), &model), 0);
  struct Case {
    std::string param;
    int code;
  };
  // The model has three points, so a list of two ids and an empty list both disagree with it.
  const std::vector<Case> cases = {
      {R"(, "output_stage_debug_image": true)", -10001},
      {R"(, "output_random_forest_debug_image": true)", -10001},
      {R"(, "landmarks": [2, 5])", -10000},
      {R"(, "landmarks": [])", -10000},
  };
  for (const Case& c : cases) {
    FacialLandmarks out;
    EXPECT_EQ(Align(model, Param(c.param), Uniform(300, 260, 1), Detection(), &out), c.code) << c.param;
    // A failed inference must leave no landmarks behind in the result.
    EXPECT_EQ(out.GetPointCount(), 0u) << c.param;
  }
}

// The box (150, 60, 100, 100) on 400 x 300 turns about c = (200, 110).
TEST(LBFShapeRegressionTest, TurnedFacesAreReadAboutTheBoxCentre) {
  const Rect box(150, 60, 100, 100);
  const Point2Df c{200, 110};
  ImageBaseCImg<unsigned char> upright = Uniform(400, 300, 100);
  // Point 0 of the mean shape lies at (0.2, 0.3), which this box puts at 150 + 20 = 170 and 60 +
  // 30 = 90.
  Spot(&upright, 170, 90, 250);
  // Point 1 is dark: a second stage moves point 2 when point 1 is at least 50 darker than point 2.
  Spot(&upright, 230, 90, 20);
  LbfStageRecipe second = Stage({{0, {Split(2, 0.3f, -0.5f, 0, 0, -50), Leaf(), Leaf()}}}, {}, 2);
  second.weights[size_t(5 * 2 + 1)] = -0.03125;  // point 2 up by 3.125 pixels
  LBFShapeRegressionModel model;
  ASSERT_EQ(LoadRecipe(ModelWith({ShiftStage(), second}), &model), 0);
  FacialLandmarks out;
  ASSERT_EQ(Align(model, Param(), upright, Detection(box), &out), 0);
  const std::vector<Point2Df> reference = Points(out);
  // Both stages fired: point 0 went right, point 2 up (the second stage's
  // similarity differs a little from the first one's).
  EXPECT_NEAR(reference[0].x, 176.25, 0.2);
  EXPECT_NEAR(reference[2].y, 136.875, 0.2);

  for (int rotation : {90, 180, -90}) {
    // The upright picture turned by the rotation about c: pixel q shows the
    // upright pixel c + R(-rotation)(q - c).
    const double a = rotation * kPi / 180.0;
    // Rounding gives exact values of 0, 1 and -1, so the picture is turned by whole pixels without
    // any interpolation.
    const int ca = int(std::lround(std::cos(a))), sa = int(std::lround(std::sin(a)));
    ImageBaseCImg<unsigned char> turned = Uniform(400, 300, 0);
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 400; ++x) {
        const int dx = x - 200, dy = y - 110;
        // At 90 degrees ca is 0 and sa is 1. Pixel (220, 80) has dx = 20 and dy = -30 and takes
        // its value from (170, 90), the bright spot.
        const int sx = 200 + dx * ca + dy * sa, sy = 110 - dx * sa + dy * ca;
        // Sources outside the upright picture are skipped, which leaves the 0 the turned image
        // started with.
        if (sx >= 0 && sx < 400 && sy >= 0 && sy < 300) turned.GetData()[y * 400 + x] = upright.GetData()[sy * 400 + sx];
      }
    }
    ASSERT_EQ(Align(model, Param(), turned, Detection(box, rotation), &out), 0) << rotation;
    // The expected landmarks are those of the upright run turned about the same centre. The 1e-9
    // tolerance therefore demands that the turned face follows the same leaves and that only the
    // geometry of the result changes.
    std::vector<Point2Df> expected;
    for (const Point2Df& p : reference) {
      const double dx = p.x - c.x, dy = p.y - c.y;
      expected.push_back({c.x + dx * std::cos(a) - dy * std::sin(a), c.y + dx * std::sin(a) + dy * std::cos(a)});
    }
    ExpectPoints(Points(out), expected, "rotation " + std::to_string(rotation));

    // Turned back about the image centre instead, the bright point is not where the tree reads it.
    ImageBaseCImg<unsigned char> shortcut;
    ASSERT_EQ(turned.GetRotated(&shortcut, c, Rect(), a), 0);
    EXPECT_NE(shortcut.GetPixel(170, 90, 0), 250) << rotation;
  }
}

TEST(LBFShapeRegressionTest, NonSquareBoxesTurnAboutTheirCentreToo) {
  // (w - h) odd: at 90 degrees the sources fall between pixels. A uniform
  // picture stays uniform inside, so only the geometry of the result counts.
  LBFShapeRegressionModel model;
  ASSERT_EQ(LoadRecipe(ModelWith({ShiftStage()}), &model), 0);
  const Rect box(150, 60, 101, 100);
  FacialLandmarks out;
  ASSERT_EQ(Align(model, Param(), Uniform(400, 300, 100), Detection(box, 90), &out), 0);
  // The centre is 150 + 101 / 2 = 200.5, between two pixels.
  const Point2Df c{200.5, 110};
  // Point 0 starts at (170.2, 90). A quarter turn about (200.5, 110) takes it to 200.5 + 20 =
  // 220.5 and 110 - 30.3 = 79.7.
  const Point2Df p0{0.2 * 101 + 150, 90};
  ExpectPoints({Points(out)[0]}, {{c.x - (p0.y - c.y), c.y + (p0.x - c.x)}}, "non-square");
}

// ---------------------------------------------------------------- model files

// The cascade read node by node: TreeLeaf and FernLeaf for every entry, each
// increment summed in entry order.
std::vector<Point2Df> NodeByNodeCascade(const LBFShapeRegressionModel& model, const ImageBase<unsigned char>& gray,
                                        const Rect& box) {
  const std::vector<Point2Df>& mean = model.GetMeanShape();
  std::vector<Point2Df> shape = StretchMeanShape(mean, box), normalised;
  DoubleMatrix m;
  for (const LBFStage& stage : model.GetStages()) {
    // A stage without entries adds nothing, so the shape stays as it is and needs no round trip
    // through the similarity.
    if (stage.mTrees.empty() && stage.mFerns.empty()) continue;
    // The similarity is fitted again for every stage, since the stage before has moved the shape
    // it is fitted to.
    EXPECT_EQ(NormaliseShape(shape, mean, &m, &normalised), 0);
    std::vector<int32_t> leaves;
    // Trees come first and ferns after them. The position in this list is the entry number that
    // selects the block of columns, so the two loops cannot trade places.
    for (const auto& tree : stage.mTrees) leaves.push_back(LBFShapeRegression::TreeLeaf(tree, gray, normalised, m));
    for (const auto& fern : stage.mFerns) leaves.push_back(LBFShapeRegression::FernLeaf(fern, gray, normalised, m));
    for (size_t p = 0; p < normalised.size(); ++p) {
      double dx = 0.0, dy = 0.0;
      for (size_t j = 0; j < leaves.size(); ++j) {
        // Entry j owns the columns from j * A on. With A = 2, leaf 1 of entry 1 selects column 3.
        const int32_t column = int32_t(j) * stage.mLeafColumns + leaves[j];
        // Floating-point addition depends on its order. Summing entry by entry in double, and
        // adding the total to the point only afterwards, fixes the last bits the comparison relies
        // on.
        dx += stage.GetWeight(int32_t(2 * p), column);
        dy += stage.GetWeight(int32_t(2 * p + 1), column);
      }
      normalised[p].x += dx;
      normalised[p].y += dy;
    }
    // The increments were added in mean-shape units; this brings the shape back to image
    // coordinates for the next stage's fit.
    EXPECT_EQ(ImageCorrector().InverseTransformPoints(normalised, m, &shape), 0);
  }
  return shape;
}

TEST(LBFShapeRegressionTest, CascadeGivesTheNodeByNodeLandmarksBitForBit) {
  // A fixed seed draws the same picture and the same weights on every run.
  std::mt19937 engine(35);
  ImageBaseCImg<unsigned char> image = Uniform(320, 260, 0);
  std::uniform_int_distribution<int> pixel(0, 255);
  for (size_t i = 0; i < size_t(320) * 260; ++i) image.GetData()[i] = uint8_t(pixel(engine));
  struct Shape {
    int stages, treesPerPoint, nodesPerTree;
  };
  // Tree counts off and on the walk's groups of trees; depths 1 to 4.
  const Shape shapes[] = {{3, 7, 15}, {2, 1, 3}, {4, 3, 31}, {1, 8, 7}};
  for (const Shape& shape : shapes) {
    LbfModelRecipe recipe = test::RandomLbfModel(kMean, shape.stages, shape.treesPerPoint, shape.nodesPerTree, 0.4,
                                                 0.03, uint32_t(shape.nodesPerTree));
    // Some trees end early (a leaf above the bottom level), and a fern follows the trees.
    for (LbfStageRecipe& stage : recipe.stages) {
      for (size_t t = 1; t < stage.trees.size(); t += 3) stage.trees[t].nodes[t % 3 == 1 ? 0 : 2].leaf = true;
      LbfFernRecipe fern;
      // The columns each tree has before the fern joins, which is the block width the stage must
      // keep.
      const int32_t leaves = stage.columns / int32_t(stage.trees.size());
      fern.nodes = {LbfFernNodeRecipe{0, 0.1, -0.05, 2, -0.2, 0.1, 5.0}};
      // Two nodes make four leaves. Stages with only two columns per entry keep the fern of one
      // node, as the loader would refuse the larger one.
      if (leaves >= 4) fern.nodes.push_back(LbfFernNodeRecipe{1, 0.0, 0.3, 1, 0.1, 0.0, -3.0});
      fern.leaves.assign(size_t(1) << fern.nodes.size(), std::vector<double>(6, 0.0));
      stage.ferns.push_back(fern);
      // One more block for one more entry leaves the quotient unchanged: (T * L + L) / (T + 1) =
      // L.
      stage.columns += leaves;
      // A new column count shifts the place of every element in the row-by-row list, so all
      // weights are drawn again once it has been resized.
      stage.weights.resize(size_t(stage.rows) * size_t(stage.columns));
      for (double& w : stage.weights) w = std::uniform_real_distribution<double>(-0.03, 0.03)(engine);
    }
    LBFShapeRegressionModel model;
    ASSERT_EQ(LoadRecipe(recipe, &model), 0);
    // Two of the boxes cross the border: the one at x = -30 leaves on the left and ends at row 290
    // of 260, and the one at 250 ends at column 330 of 320. Reads there have to be clamped. The 3
    // x 3 box squeezes all points into a few pixels.
    for (const Rect& box : {kBox, Rect(-30, 150, 120, 140), Rect(250, 5, 80, 60), Rect(100, 100, 3, 3)}) {
      const std::string label = std::to_string(shape.nodesPerTree) + " nodes, box at " + std::to_string(box.x);
      FacialLandmarks out;
      ASSERT_EQ(Align(model, Param(), image, Detection(box), &out), 0) << label;
      const std::vector<Point2Df> actual = Points(out), expected = NodeByNodeCascade(model, image, box);
      ASSERT_EQ(actual.size(), expected.size()) << label;
      for (size_t i = 0; i < actual.size(); ++i) {
        // Plain equality, not a tolerance: both ways of walking the trees have to agree down to
        // the last bit.
        EXPECT_EQ(actual[i].x, expected[i].x) << label << " point " << i;
        EXPECT_EQ(actual[i].y, expected[i].y) << label << " point " << i;
      }
    }
  }
}

TEST(LBFShapeRegressionModelTest, ReadsTextAndWeightFiles) {
  test::TempDir dir;
  LbfStageRecipe stage = ShiftStage();
  stage.tag = 7;
  // Row 5, column 1, the last value of the 6 x 2 matrix. A mix-up of rows and columns, or a short
  // read, would show here.
  stage.weights[11] = -1.5e-3;
  ASSERT_TRUE(test::WriteLbfModelFiles(ModelWith({stage, FernShiftStage()}), dir.File("lbf.txt")));
  LBFShapeRegressionModel model;
  ASSERT_EQ(model.Load(ParseJson(test::LbfModelJson(dir.Path(), "lbf.txt"))), 0);
  ASSERT_EQ(model.GetPointCount(), 3);
  EXPECT_EQ(model.GetMeanShape()[2].y, 0.8);
  ASSERT_EQ(model.GetStages().size(), 2u);
  const LBFStage& s = model.GetStages()[0];
  EXPECT_EQ(s.mTag, 7);
  EXPECT_EQ(s.mRows, 6);
  EXPECT_EQ(s.mColumns, 2);
  EXPECT_EQ(s.GetWeight(0, 1), 0.0625f);
  // -1.5e-3 has no exact binary form, so the expected value is narrowed to float in the same way
  // as at load. 0.0625 above is a power of two and needs no cast.
  EXPECT_EQ(s.GetWeight(5, 1), float(-1.5e-3));
  EXPECT_EQ(s.GetWeight(5, 0), 0.0f);
  ASSERT_EQ(s.mTrees.size(), 1u);
  EXPECT_FALSE(s.mTrees[0][0].mIsLeaf);
  EXPECT_EQ(s.mTrees[0][0].mOffset2X, 0.2f);
  EXPECT_EQ(s.mTrees[0][0].mThreshold, 50);
  // With three nodes, leaf 2 descends to 5, and 5 / 2 - 3 / 2 = 2 - 1 = 1.
  EXPECT_EQ(s.mTrees[0][2].mLeafIndex, 1);
  const LBFFern& fern = model.GetStages()[1].mFerns.at(0);
  EXPECT_EQ(fern.mNodes.at(0).mOffsetBX, 0.2);
  EXPECT_EQ(fern.mLeaves.at(1).at(5), -0.5);

  struct Case {
    std::string config;
    int code;
  };
  // The first case leaves out the common path and gives the full file name as the model. A missing
  // "model" and one of the wrong type have different codes.
  const std::vector<Case> cases = {
      {R"({"model": ")" + dir.File("lbf.txt") + R"("})", 0},
      {test::LbfModelJson(dir.Path(), "none.txt"), -10004},
      {R"({"common_path": ")" + dir.Path() + R"(", "is_binary_model": true, "model": "lbf.txt"})", -10001},
      {R"({"common_path": ")" + dir.Path() + R"("})", -10302},
      {R"({"model": {}})", -10309},
  };
  for (const Case& c : cases) {
    LBFShapeRegressionModel m;
    EXPECT_EQ(m.Load(ParseJson(c.config)), c.code) << c.config;
  }
  // A missing weight file.
  ASSERT_EQ(std::remove(dir.File("lbf.txt.1").c_str()), 0);
  // The text and the first stage's weights are still there, so the failure comes from the second
  // stage.
  EXPECT_EQ(model.LoadText(dir.File("lbf.txt")), -10004);
}

TEST(LBFShapeRegressionModelTest, RefusesEveryTruncatedText) {
  const LbfModelRecipe recipe = ModelWith({ShiftStage(), FernShiftStage()});
  // Trailing white space is stripped first; cutting only that would leave a complete text, which
  // loads.
  std::string text = test::WriteLbfModelText(recipe);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  const std::vector<std::string> weights = {test::WriteLbfWeights(recipe.stages[0]),
                                            test::WriteLbfWeights(recipe.stages[1])};
  LBFShapeRegressionModel model;
  ASSERT_EQ(LoadText(text, weights, &model), 0);
  // The text ends in the last stage's flag, a single character, so each cut loses at least one
  // number. A final number of several digits could be cut into a shorter one that still reads as
  // valid.
  for (size_t length = 0; length < text.size(); ++length) {
    EXPECT_EQ(LoadText(text.substr(0, length), weights, &model), -10031) << length;
  }
}

// One way of damaging a valid recipe and the code the loader must answer; name labels a failure.
struct CorruptCase {
  const char* name;
  std::function<void(LbfModelRecipe*)> corrupt;
  int code;
};

TEST(LBFShapeRegressionModelTest, RefusesInconsistentModels) {
  // All nodes compare points 0 and 1, both within the shape, so a case that fails does so because
  // of the detail it alters.
  auto fernOf = [](int nodes) {
    LbfFernRecipe fern;
    fern.nodes.assign(size_t(nodes), LbfFernNodeRecipe{0, 0, 0, 1, 0, 0, 0});
    return fern;
  };
  // Each case breaks one rule of the loader. Three fern nodes need 2^3 = 8 columns where the stage
  // offers 7, and rows must be 6 for three points. A declared 2^30 columns has to be refused from
  // the size of the file, before any storage is made for them. Zero columns and zero rows have the
  // codes 200 and 201 of their own.
  const std::vector<CorruptCase> cases = {
      {"no points", [](LbfModelRecipe* m) { m->meanShape.clear(); }, -10031},
      {"landmark index n", [](LbfModelRecipe* m) { m->stages[0].trees[0].nodes[0].landmark = 3; }, -10031},
      {"landmark index -1", [](LbfModelRecipe* m) { m->stages[0].trees[0].nodes[0].landmark = -1; }, -10031},
      {"fern landmark a", [&](LbfModelRecipe* m) { m->stages[0] = Stage({}, {fernOf(1)}, 2);
                                                  m->stages[0].ferns[0].nodes[0].landmarkA = 3; }, -10031},
      {"fern landmark b", [&](LbfModelRecipe* m) { m->stages[0] = Stage({}, {fernOf(1)}, 2);
                                                  m->stages[0].ferns[0].nodes[0].landmarkB = -2; }, -10031},
      {"tree without nodes", [](LbfModelRecipe* m) { m->stages[0].trees[0].nodes.clear(); }, -10031},
      {"children beyond the tree",
       [](LbfModelRecipe* m) { m->stages[0].trees[0].nodes = {Split(0, 0, 0, 0, 0, 0), Leaf()}; }, -10031},
      // The reached leaf 6 has index 6 - 3 = 3.
      {"leaf index not below A", [](LbfModelRecipe* m) { m->stages[0] = Stage({{0, {Split(0, 0, 0, 0, 0, 0),
                                                          Leaf(), Split(0, 0, 0, 0, 0, 0), Leaf(), Leaf(),
                                                          Leaf(), Leaf()}}}, {}, 3); }, -10031},
      {"fern leaves beyond A", [&](LbfModelRecipe* m) { m->stages[0] = Stage({}, {fernOf(3)}, 7); }, -10031},
      {"fern of 31 nodes", [&](LbfModelRecipe* m) { m->stages[0] = Stage({}, {fernOf(31)}, 2); }, -10031},
      {"rows not 2n", [](LbfModelRecipe* m) { m->stages[0].rows = 4; m->stages[0].weights.resize(8); }, -10031},
      {"negative columns", [](LbfModelRecipe* m) { m->stages[0].columns = -2; }, -10031},
      {"zero columns", [](LbfModelRecipe* m) { m->stages[0].columns = 0; }, 200},
      {"zero rows", [](LbfModelRecipe* m) { m->stages[0].rows = 0; }, 201},
      {"short weight file", [](LbfModelRecipe* m) { m->stages[0].weights.pop_back(); }, -10031},
      {"weights beyond the file", [](LbfModelRecipe* m) { m->stages[0].columns = 1 << 30; }, -10031},
      {"infinite weight",
       [](LbfModelRecipe* m) { m->stages[0].weights[3] = std::numeric_limits<double>::infinity(); }, -10031},
      {"weight beyond single precision", [](LbfModelRecipe* m) { m->stages[0].weights[3] = 1e39; }, -10031},
      {"NaN weight",
       [](LbfModelRecipe* m) { m->stages[0].weights[0] = std::numeric_limits<double>::quiet_NaN(); }, -10031},
  };
  for (const CorruptCase& c : cases) {
    // Every case starts from a new valid model, so the damage does not add up.
    LbfModelRecipe recipe = ModelWith({ShiftStage()});
    c.corrupt(&recipe);
    LBFShapeRegressionModel model;
    EXPECT_EQ(LoadRecipe(recipe, &model), c.code) << c.name;
  }
}

TEST(LBFShapeRegressionModelTest, NodesBelowALeafAreNeitherReachedNorChecked) {
  // A split whose children lie beyond any of these trees and whose landmark
  // is not one of the 3 points.
  const LbfTreeNodeRecipe stray = Split(7, 0, 0, 0, 0, 0);
  // ShiftStage's tree with such nodes below both leaves. Leaf 2 is the
  // bright case: 2 -> 5 -> 11, floor(11 / 2) - 3 = 2.
  LbfStageRecipe deep = Stage({{0, {Split(0, 0, 0, 0.2f, 0, 50), Leaf(), Leaf(), stray, stray, stray, stray}}}, {}, 4);
  // Row 0, column 2. The single tree owns all four columns, so this is the x increment of point 0
  // for leaf index 2.
  deep.weights[2] = 0.0625;
  const LbfTreeRecipe rootLeaf{0, {Leaf(), stray, stray, stray, stray, stray, stray}};
  LBFShapeRegressionModel model;
  // The second stage has one column of zero weight, so the positions checked below come from the
  // first stage alone.
  ASSERT_EQ(LoadRecipe(ModelWith({deep, Stage({rootLeaf}, {}, 1)}), &model), 0);
  const LBFStage& stage = model.GetStages()[0];
  // Leaf 1 descends 1, 3, 7 and gives 3 - 3 = 0, even though nodes 3 and 7 are not leaves it could
  // ever lead to.
  EXPECT_EQ(stage.mTrees[0][1].mLeafIndex, 0);
  EXPECT_EQ(stage.mTrees[0][2].mLeafIndex, 2);
  EXPECT_EQ(LBFShapeRegression::TreeLeaf(model.GetStages()[1].mTrees[0], Uniform(20, 20, 10), {{10, 10}, {5, 5},
                                         {15, 15}}, Identity()), 0);
  ImageBaseCImg<unsigned char> spotted = Uniform(300, 260, 100);
  Spot(&spotted, 70, 90, 250);
  const ImageBaseCImg<unsigned char> uniform = Uniform(300, 260, 100);
  FacialLandmarks out;
  ASSERT_EQ(Align(model, Param(), spotted, Detection(), &out), 0);
  ExpectPoints(Points(out), {{76.25, 90}, {130, 90}, {100, 140}}, "spot");
  ASSERT_EQ(Align(model, Param(), uniform, Detection(), &out), 0);
  ExpectPoints(Points(out), {{70, 90}, {130, 90}, {100, 140}}, "uniform");

  // Nodes the walk reaches are checked as before.
  const std::vector<CorruptCase> reachable = {
      {"a reached split without children", [&](LbfModelRecipe* m) {
         // Node 2 is reached and is a split, but its right child would be node 6 in a tree of five
         // nodes.
         m->stages[0] = Stage({{0, {Split(0, 0, 0, 0, 0, 0), Leaf(), Split(0, 0, 0, 0, 0, 0), Leaf(), Leaf()}}},
                              {}, 4); }, -10031},
      {"a reached split with a landmark beyond the shape", [&](LbfModelRecipe* m) {
         // Node 1 has both its children here, so it is the landmark 7 in a shape of three points
         // that is refused.
         m->stages[0] = Stage({{0, {Split(0, 0, 0, 0, 0, 0), stray, Leaf(), Leaf(), Leaf(), Leaf(), Leaf()}}},
                              {}, 4); }, -10031},
      {"a reached stray split", [&](LbfModelRecipe* m) {
         // Node 2 would need nodes 5 and 6, and the tree ends at node 2.
         m->stages[0] = Stage({{0, {Split(0, 0, 0, 0, 0, 0), Leaf(), stray}}}, {}, 2); }, -10031},
  };
  for (const CorruptCase& c : reachable) {
    LbfModelRecipe recipe = ModelWith({ShiftStage()});
    c.corrupt(&recipe);
    LBFShapeRegressionModel refused;
    EXPECT_EQ(LoadRecipe(recipe, &refused), c.code) << c.name;
  }
}

TEST(LBFShapeRegressionModelTest, RefusesMalformedNumbers) {
  // The fixture text with one token replaced.
  const LbfModelRecipe recipe = ModelWith({ShiftStage()});
  const std::string text = test::WriteLbfModelText(recipe);
  const std::vector<std::string> weights = {test::WriteLbfWeights(recipe.stages[0])};
  std::vector<std::string> tokens;
  {
    // Extraction with >> splits at white space as the loader does, so each token is one number of
    // the model.
    std::istringstream in(text);
    for (std::string t; in >> t;) tokens.push_back(t);
  }
  // Header 1 3 1; mean 6 numbers; stage tag, tree count; ignored int, node count, 9 node values ...
  struct Case {
    const char* name;
    size_t token;
    std::string value;
  };
  // The token positions follow from the layout: 3 to 8 the mean shape, 9 the tag, 10 the tree
  // count, 12 the node count, 13 to 21 the root node with its threshold at 18 and its landmark at
  // 21, 22 to 39 the two leaves, 40 the fern count and 41 the flag. The counts of 2000000000 fit
  // an int32_t and are refused because the text cannot hold that many entries.
  const std::vector<Case> cases = {
      {"stage count not a number", 0, "one"},
      {"negative stage count", 0, "-1"},
      {"point count beyond int16", 1, "40000"},
      {"negative point count", 1, "-3"},
      {"negative flag count", 2, "-1"},
      {"fractional count", 1, "3.5"},
      {"NaN mean", 3, "nan"},
      {"infinite mean", 4, "inf"},
      {"mean overflow", 5, "1e999"},
      {"negative tree count", 10, "-1"},
      {"huge tree count", 10, "2000000000"},
      {"huge node count", 12, "2000000000"},
      {"leaf flag 2", 13, "2"},
      {"offset beyond single precision", 14, "1e39"},
      {"threshold beyond int16", 18, "70000"},
      {"garbage after a number", 19, "0.5x"},
      {"landmark not an integer", 21, "0.5"},
      {"negative fern count", 40, "-1"},
      {"flag 7", 41, "7"},
  };
  // Fixes the layout the positions above rely on; a change in the written text fails here instead
  // of altering the wrong numbers.
  ASSERT_EQ(tokens.size(), 42u);
  LBFShapeRegressionModel model;
  // The unchanged text must load, otherwise the refusals below would prove nothing about the
  // replaced token.
  ASSERT_EQ(LoadText(text, weights, &model), 0);
  for (const Case& c : cases) {
    std::vector<std::string> changed = tokens;
    changed[c.token] = c.value;
    std::string corrupt;
    for (const std::string& t : changed) corrupt += t + " ";
    EXPECT_EQ(LoadText(corrupt, weights, &model), -10031) << c.name;
  }
}

TEST(LBFShapeRegressionParamTest, ReadsEveryKeyAndRefusesMissingOrWrongOnes) {
  test_support::ExpectSharedKeysRead<LBFShapeRegressionParam>();
}

}  // namespace
}  // namespace face
}  // namespace tavri
