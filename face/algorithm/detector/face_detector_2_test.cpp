/*
 * Tests the cascade detector from its JSON settings to the merged faces, and the integral images,
 * normalisation and corner tables beneath it. The end-to-end tests write a tiny hand-made cascade
 * to a temporary directory, load it through the real model loader and scan synthetic images whose
 * matching windows can be worked out by hand. The lower-level tests compare integrals, norms and
 * feature values with plain loops over the pixels. The fixture's loading step must succeed before
 * its detector is used, and a test may repeat it to switch settings.
 */
#include "face/algorithm/detector/face_detector_2.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "face/algorithm/detector/haar_feature_info.h"
#include "face/algorithm/detector/haar_cascade_writer.h"
#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

using test::ParseJson;

// A detector configuration with the given scan settings merged over defaults.
Json::Value DetectorConfig(const std::string& overrides = "{}") {
  Json::Value config = ParseJson(R"({
    "search_area": {"x": 0, "y": 0, "w": 100000, "h": 100000},
    "inplane_rotation": {"is_enabled": false},
    "detector": {"isScaleImageMode": true, "overlap": 0.5, "mode": 0,
                 "maxWSize": 10000, "maxHSize": 10000, "minWSize": 24, "minHSize": 24,
                 "minSizeRatio": 1.0, "scale": 1.25, "xStep": 1, "yStep": 1,
                 "useCuda": false, "cuaBlkH": 0, "cuaBlkW": 0, "threshold": 0.0}})");
  // The overrides need to name only the keys they change; the other keys of a nested section such
  // as "detector" keep the defaults above.
  Json::Value extra = ParseJson(overrides);
  JsonConfigHelper::Merge(config, extra);
  return config;
}

// One stage of two stumps: a bright centre (the middle half of the window)
// against the whole window, and a dark surround. Both must pass; flat windows
// score 0 on both (no variance) and fail.
PlainCascade BrightCentreCascade(float centreThreshold) {
  // The whole window has 576 pixels and the centre 144, so weights -1 and 4 cancel on even
  // brightness. The second stump, -1 and 1, leaves minus the surround. A passing window sums 1 + 1
  // = 2, above the stage's 1.5. One failed stump gives -10 + 1 = -9. The low -10 matters because a
  // window that fails only the last stage, here the sole one, is still a candidate if its sum
  // exceeds the detection threshold.
  PlainCascade c;
  c.stages = {{1.5f,
               {{0, {{0, 0, 24, 24, -1}, {6, 6, 18, 18, 4}}, -10.0f, 1.0f, centreThreshold},
                {0, {{0, 0, 24, 24, -1}, {6, 6, 18, 18, 1}}, -10.0f, 1.0f, -0.3f}}}};
  return c;
}

// Creation is checked with EXPECT because ASSERT needs a function returning void. Memory from
// Create is filled explicitly, so a test never depends on its initial content.
ImageBaseCImg<unsigned char> GrayImage(unsigned w, unsigned h, unsigned char value = 0) {
  ImageBaseCImg<unsigned char> image;
  EXPECT_EQ(image.Create(w, h, 1), 0);
  std::fill(image.GetData(), image.GetData() + size_t(w) * h, value);
  return image;
}

// There is no clipping: the square must lie inside the image, which must have one channel because
// the index counts one byte per pixel.
void FillSquare(ImageBaseCImg<unsigned char>* image, int x, int y, int side, unsigned char v) {
  unsigned char* data = image->GetData();
  for (int r = y; r < y + side; ++r)
    for (int c = x; c < x + side; ++c) data[size_t(r) * image->GetWidth() + c] = v;
}

// Holds the model next to the detector because Init takes the model by pointer. The model is
// declared first and therefore destroyed after the detector.
class DetectorFixture : public ::testing::Test {
 protected:
  // Runs the same steps as production use: cascade file, model, parameters, detector. It returns
  // the first non-zero code, so a test can also expect a refusal from here. Calling it again
  // overwrites the file and initialises the same detector anew.
  int Load(const PlainCascade& cascade, const Json::Value& config) {
    mDir.Write("c.bin", WritePlainCascade(cascade));
    int code = mModel.Load(ParseJson(CascadeModelJson(mDir.Path(), "/c.bin", 1)));
    if (code != 0) return code;
    code = mParam.Load(config);
    if (code != 0) return code;
    return mDetector.Init(mParam, &mModel);
  }
  std::vector<DetectedRect> Detect(const ImageBaseCImg<unsigned char>& image) {
    std::vector<DetectedRect> out;
    EXPECT_EQ(mDetector.Detect(image, Rect(0, 0, image.GetWidth(), image.GetHeight()),
                               mParam.mScan.mSizes, &out),
              0);
    return out;
  }

  test::TempDir mDir;
  FaceDetector2Model mModel;
  FaceDetector2Param mParam;
  FaceDetector2 mDetector;
};

// A square of side 12 on 10 centred in the window scores about 1.95; one
// pixel off centre about 1.74.
constexpr float kCentred = 1.9f;

// With scale 2 the larger square is met in the halved image, where it has side 12 at (50, 20). The
// window there is at (44, 14), and doubling gives (88, 28). The even coordinates keep the square's
// edges sharp after halving. Neighbouring windows stay below 1.9, so each square yields one box.
TEST_F(DetectorFixture, FindsBrightSquaresAtTheirPositionsAndScales) {
  ASSERT_EQ(Load(BrightCentreCascade(kCentred), DetectorConfig(R"({"detector": {"scale": 2.0}})")),
            0);
  ImageBaseCImg<unsigned char> image = GrayImage(200, 150, 10);
  FillSquare(&image, 20, 30, 12, 240);   // the 24-pixel window at (14, 24)
  FillSquare(&image, 100, 40, 24, 240);  // the 48-pixel window at (88, 28), scale 2
  const std::vector<DetectedRect> faces = Detect(image);
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].mDetRect, Rect(14, 24, 24, 24));
  EXPECT_EQ(faces[1].mDetRect, Rect(88, 28, 48, 48));
  for (const DetectedRect& f : faces) {
    EXPECT_TRUE(f.mEnabled);
    EXPECT_GT(f.mDetScore, 0.0);
    EXPECT_EQ(f.mDetInplaneRot, 0);
  }
}

// The square at (100, 60) calls for the window at (94, 54). Inside the search rectangle that
// starts at (70, 40) this is position (24, 14), and the result must be back in image coordinates.
TEST_F(DetectorFixture, SearchRectangleMovesResultsByItsOrigin) {
  ASSERT_EQ(Load(BrightCentreCascade(kCentred),
                 DetectorConfig(R"({"search_area": {"x": 0, "y": 0, "w": 160, "h": 150}})")),
            0);
  ImageBaseCImg<unsigned char> image = GrayImage(200, 150, 10);
  FillSquare(&image, 100, 60, 12, 240);
  std::vector<DetectedRect> whole, part;
  ASSERT_EQ(mDetector.Detect(image, Rect(0, 0, 200, 150), mParam.mScan.mSizes, &whole), 0);
  ASSERT_EQ(mDetector.Detect(image, Rect(70, 40, 80, 70), mParam.mScan.mSizes, &part), 0);
  ASSERT_EQ(whole.size(), 1u);
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(part[0].mDetRect, whole[0].mDetRect);

  test::LogCapture capture;
  // The list starts with one element to show that Detect clears old results. The rectangle starts
  // at x = 170, beyond the configured area's end at 160, so nothing is left to scan; that is a
  // success with no faces, not an error.
  std::vector<DetectedRect> none{DetectedRect()};
  ASSERT_EQ(mDetector.Detect(image, Rect(170, 0, 30, 150), mParam.mScan.mSizes, &none), 0);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(capture.Contains("Empty search area, skip."));
}

TEST_F(DetectorFixture, WindowFailingOnlyTheLastStageIsACandidate) {
  PlainCascade cascade = BrightCentreCascade(kCentred);
  // A second stage that no window passes: its sum (the right value, 0.5) is
  // below 100 but above the detection threshold.
  cascade.stages.push_back({100.0f, {{0, {{0, 0, 24, 24, 1}}, 0.5f, 0.5f, 0.0f}}});
  // Off-centre windows fail the first stage and never reach the second, so just the centred window
  // can become a candidate. Its score is the sum of the failed last stage, 0.5, which exceeds
  // 0.25.
  ASSERT_EQ(Load(cascade, DetectorConfig(R"({"detector": {"threshold": 0.25}})")), 0);
  ImageBaseCImg<unsigned char> image = GrayImage(60, 60, 10);
  FillSquare(&image, 20, 20, 12, 240);
  const std::vector<DetectedRect> faces = Detect(image);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_DOUBLE_EQ(faces[0].mDetScore, 0.5);

  ASSERT_EQ(Load(cascade, DetectorConfig(R"({"detector": {"threshold": 0.5}})")), 0);
  EXPECT_TRUE(Detect(image).empty());  // the score must exceed the threshold
}

// A scale of 1 would never move on to a larger window. Loading accepts the value, but the scale
// count is then 0, and Detect succeeds without faces.
TEST_F(DetectorFixture, ScaleOfOneScansNothing) {
  ASSERT_EQ(Load(BrightCentreCascade(kCentred), DetectorConfig(R"({"detector": {"scale": 1.0}})")), 0);
  ImageBaseCImg<unsigned char> image = GrayImage(60, 60, 10);
  FillSquare(&image, 20, 20, 12, 240);
  EXPECT_TRUE(Detect(image).empty());
}

// The angle is configured in degrees, kept in radians and reported in degrees again. The square is
// found upright; the 10 comes from the configuration, not from the image.
TEST_F(DetectorFixture, ReportsTheConfiguredRotationAngle) {
  ASSERT_EQ(Load(BrightCentreCascade(kCentred),
                 DetectorConfig(R"({"inplane_rotation": {"is_enabled": true, "thresholds": [0],
                                                         "rot_angles": [10]}})")),
            0);
  ImageBaseCImg<unsigned char> image = GrayImage(60, 60, 10);
  FillSquare(&image, 20, 20, 12, 240);
  const std::vector<DetectedRect> faces = Detect(image);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].mDetInplaneRot, 10);
}

TEST_F(DetectorFixture, NeighbourPassEvaluatesQueuedPositionsOnce) {
  // Every position passes; with a stage offset of 0 each queues its
  // neighbours, which the neighbour pass evaluates once more.
  PlainCascade cascade;
  // Both leaf values are 1, so the sum is 1 whatever the pixels are, and even the black image
  // passes the stage threshold of -1. The 26-pixel width holds one scale, since the next window
  // would be 24 * 1.25 = 30 wide.
  cascade.stages = {{-1.0f, {{0, {{0, 0, 24, 24, 1}}, 1.0f, 1.0f, 0.0f}}}};
  ImageBaseCImg<unsigned char> image = GrayImage(26, 24, 0);
  const char* overrides = R"({"detector": {"threshold": -5, "candi_stage_offset": 0,
      "candi_range_x": 1, "candi_thres": -5, "overlap": 2.0}})";
  ASSERT_EQ(Load(cascade, DetectorConfig(overrides)), 0);
  // Grid: x = 0, 1, 2 (one row). Queued: 1; 0, 2; 1 -> after sorting and
  // dropping repeats {0, 1, 2}: 3 + 3 candidates of identical boxes per x.
  std::vector<DetectedRect> faces = Detect(image);
  // Position 1 is queued from both sides; without dropping repeats there would be 3 + 4 = 7
  // results. The overlap of 2.0 can never be reached by a ratio of areas, which keeps identical
  // boxes apart so that they can be counted.
  ASSERT_EQ(faces.size(), 6u);
  int atZero = 0;
  for (const DetectedRect& f : faces) atZero += f.mDetRect.x == 0;
  EXPECT_EQ(atZero, 2);

  ASSERT_EQ(Load(cascade, DetectorConfig(R"({"detector": {"threshold": -5, "overlap": 2.0}})")), 0);
  EXPECT_EQ(Detect(image).size(), 3u);  // the default offset of 5 queues nothing
}

TEST(FaceDetector2, CountScales) {
  DetectorScanSizes sizes;
  sizes.mMinWSize = 24;
  sizes.mMinHSize = 24;
  sizes.mMaxWSize = 10000;
  sizes.mMaxHSize = 10000;
  sizes.mScale = 2.0;
  sizes.mMinSizeRatio = 1.0;
  // The minimum height stays 24 in every row. In the row with minimum width 36 the start scale is
  // therefore 36 / 24 = 1.5, although the height alone would allow 1. With ratio 2 the limit is
  // 100 / 2 = 50, so 48 still fits and 96 does not.
  struct Case {
    uint32_t w, h;
    uint32_t minW;
    double scale, ratio;
    int count;
    double start;
  } cases[] = {
      {100, 100, 24, 2.0, 1.0, 3, 1.0},      // 24, 48, 96
      {100, 50, 24, 2.0, 1.0, 2, 1.0},       // 24, 48
      {100, 100, 24, 2.0, 2.0, 2, 1.0},      // limit 50
      {100, 100, 36, 2.0, 1.0, 2, 1.5},      // 36, 72: a fractional start scale
      {100, 100, 24, 1.0, 1.0, 0, 0.0},      // scale 1: nothing
      {100, 100, 24, 2.0, 0.0, 0, 0.0},      // ratio 0: nothing
      {20, 100, 24, 2.0, 1.0, 0, 1.0},       // too narrow
      {640, 480, 24, 1.02, 1.0, 99, 1.0},    // ~ 150 fit: the first 99
  };
  for (const Case& c : cases) {
    sizes.mMinWSize = c.minW;
    sizes.mScale = c.scale;
    sizes.mMinSizeRatio = c.ratio;
    double start = -1;
    EXPECT_EQ(FaceDetector2::CountScales(c.w, c.h, 24, 24, sizes, &start), c.count)
        << c.w << "x" << c.h << " scale " << c.scale;
    // The start scale is compared only when there is something to scan; for a count of 0 the
    // table's value is not checked.
    if (c.count > 0) {
      EXPECT_DOUBLE_EQ(start, c.start);
    }
  }
}

TEST(FaceDetector2, MergeCandidatesByMode) {
  auto box = [](uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, double score) {
    DetectResult r;
    r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2, r.score = score, r.stages = 3;
    return r;
  };
  // b lies inside a: inter / own area of b = 1, inter / area of a = 0.25.
  const std::vector<DetectResult> nested = {box(0, 0, 20, 20, 0.0), box(0, 0, 10, 10, 0.0)};
  // The intersection is 100 pixels and the union is a itself, 400, so intersection over union is
  // 0.25 too. That is why mode 3 keeps two clusters at 0.5 but joins them at 0.2. An overlap of
  // 2.0 switches merging off.
  struct Case {
    int mode;
    double overlap;
    size_t clusters;
  } cases[] = {{0, 0.5, 1}, {1, 0.5, 1}, {2, 0.5, 2}, {3, 0.5, 2}, {3, 0.2, 1}, {0, 2.0, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(FaceDetector2::MergeCandidates(nested, c.overlap, c.mode).size(), c.clusters)
        << "mode " << c.mode << " overlap " << c.overlap;

  // exp(score)-weighted mean: weights 1 and e^(ln 3) = 3.
  const std::vector<DetectResult> pair = {box(0, 0, 10, 10, 0.0), box(4, 0, 14, 10, std::log(3.0))};
  const std::vector<DetectResult> merged = FaceDetector2::MergeCandidates(pair, 0.3, 3);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].x1, 3u);
  EXPECT_EQ(merged[0].x2, 13u);
  EXPECT_EQ(merged[0].y2, 10u);
  EXPECT_EQ(merged[0].score, 0.0);  // the first member's fields

  // Boxes without area join nothing; huge scores keep the first box.
  EXPECT_TRUE(FaceDetector2::MergeCandidates({box(5, 5, 5, 9, 1.0)}, 0.5, 0).empty());
  // exp(1000) overflows a double to infinity, and a weighted mean would become infinity /
  // infinity, which is NaN. The first box must come back unchanged instead.
  const std::vector<DetectResult> huge = FaceDetector2::MergeCandidates(
      {box(0, 0, 10, 10, 1000.0), box(1, 0, 11, 10, 1000.0)}, 0.5, 0);
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_EQ(huge[0].x1, 0u);
}

TEST(FaceDetector2Param, LoadOrderDefaultsAndRefusals) {
  FaceDetector2Param param;
  ASSERT_EQ(param.Load(DetectorConfig()), 0);
  EXPECT_EQ(param.mHaarFeatureSource, 32);
  EXPECT_EQ(param.mThreadNum, 1);
  EXPECT_EQ(param.mScan.mCandiStageOffset, 5);
  EXPECT_FALSE(param.mRotation.mIsEnabled);
  EXPECT_EQ(param.mSearchArea, Rect(0, 0, 100000, 100000));

  FaceDetector2Param mode;
  // An unknown mode is not an error: it falls back to 0, unlike the values refused below.
  ASSERT_EQ(mode.Load(DetectorConfig(R"({"detector": {"mode": 7}})")), 0);
  EXPECT_EQ(mode.mScan.mMode, 0);

  FaceDetector2Param rotation;
  ASSERT_EQ(rotation.Load(DetectorConfig(
                R"({"inplane_rotation": {"is_enabled": true, "thresholds": [1], "rot_angles": [90]}})")),
            0);
  EXPECT_DOUBLE_EQ(rotation.mRotation.mRotAngles[0], 3.141592653589793 / 2);

  // Each row makes one change to a valid configuration, so the code can come from that change
  // alone. -10302 stands for a missing key, -10309 for a value of the wrong type and -10031 for a
  // value out of range.
  struct Case {
    const char* what;
    void (*edit)(Json::Value*);
    int code;
  } cases[] = {
      {"no search area", [](Json::Value* c) { c->removeMember("search_area"); }, -10302},
      {"no rotation", [](Json::Value* c) { c->removeMember("inplane_rotation"); }, -10302},
      {"no scale", [](Json::Value* c) { (*c)["detector"].removeMember("scale"); }, -10302},
      {"no cuaBlkW", [](Json::Value* c) { (*c)["detector"].removeMember("cuaBlkW"); }, -10302},
      {"scale of wrong type", [](Json::Value* c) { (*c)["detector"]["scale"] = "big"; }, -10309},
      {"step 0", [](Json::Value* c) { (*c)["detector"]["xStep"] = 0; }, -10031},
      {"ratio 0", [](Json::Value* c) { (*c)["detector"]["minSizeRatio"] = 0; }, -10031},
      {"negative ratio", [](Json::Value* c) { (*c)["detector"]["minSizeRatio"] = -2; }, -10031},
      {"negative search width", [](Json::Value* c) { (*c)["search_area"]["w"] = -5; }, -10031},
  };
  for (const Case& c : cases) {
    // A fresh configuration for each row keeps one edit from affecting the next.
    Json::Value config = DetectorConfig();
    c.edit(&config);
    FaceDetector2Param p;
    EXPECT_EQ(p.Load(config), c.code) << c.what;
  }
}

TEST_F(DetectorFixture, InitAndDetectRefuseUnusableSettings) {
  test::LogCapture quiet;
  ASSERT_EQ(Load(BrightCentreCascade(0.2f), DetectorConfig(R"({"haar_feature_source": 0})")),
            -10031);
  // This detector never gets a model, so its Init fails, and a Detect call afterwards must report
  // -10007 instead of scanning.
  FaceDetector2 detector;
  EXPECT_EQ(detector.Init(mParam, nullptr), -10000);
  std::vector<DetectedRect> out;
  EXPECT_EQ(detector.Detect(GrayImage(30, 30), Rect(0, 0, 30, 30), mParam.mScan.mSizes, &out),
            -10007);

  ASSERT_EQ(Load(BrightCentreCascade(0.2f), DetectorConfig()), 0);
  ImageBaseCImg<unsigned char> colour;
  ASSERT_EQ(colour.Create(30, 30, 3), 0);
  EXPECT_EQ(mDetector.Detect(colour, Rect(0, 0, 30, 30), mParam.mScan.mSizes, &out), -10000);
  // Sizes passed to Detect override the loaded ones and so must be checked again on each call; a
  // step of 0 would never advance the scan.
  DetectorScanSizes zeroStep = mParam.mScan.mSizes;
  zeroStep.mYStep = 0;
  EXPECT_EQ(mDetector.Detect(GrayImage(30, 30), Rect(0, 0, 30, 30), zeroStep, &out), -10031);
  // Minimum sizes of 0 give no start scale and no scan (not a division by zero).
  DetectorScanSizes zeroMin = mParam.mScan.mSizes;
  zeroMin.mMinWSize = 0;
  zeroMin.mMinHSize = 0;
  EXPECT_EQ(mDetector.Detect(GrayImage(30, 30), Rect(0, 0, 30, 30), zeroMin, &out), 0);
  EXPECT_TRUE(out.empty());
}

// A random cascade over random rectangles, for comparing the two scans.
PlainCascade RandomCascade(std::mt19937* rng, int stages) {
  // Coordinates run from 0 to 23 and the larger one gets 1 added, so every rectangle is at least
  // one pixel wide and high and stays within the 24-pixel window. Two draws of 23, for example,
  // give the range 23 to 24.
  std::uniform_int_distribution<int> coord(0, 23), weight(-3, 3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  PlainCascade c;
  for (int s = 0; s < stages; ++s) {
    PlainStage stage{-0.8f, {}};
    for (int k = 0; k < 6; ++k) {
      // Values in a braced list are evaluated from left to right, so the order of the random draws
      // is fixed. Written as function arguments, the same draws could come in a different order
      // with another compiler.
      PlainStump stump{0, {}, value(*rng), value(*rng), value(*rng) * 0.2f};
      for (int r = 0; r < 3; ++r) {
        int a = coord(*rng), b = coord(*rng), p = coord(*rng), q = coord(*rng);
        stump.rects.push_back({uint8_t(std::min(a, b)), uint8_t(std::min(p, q)),
                               uint8_t(std::max(a, b) + 1), uint8_t(std::max(p, q) + 1),
                               int8_t(weight(*rng))});
      }
      stage.stumps.push_back(stump);
    }
    c.stages.push_back(stage);
  }
  return c;
}

TEST_F(DetectorFixture, IntegerScanAgreesExactlyWithTheGeneralScan) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pixel(0, 255);
  // At full size the sum of squares is at most 97 * 83 * 255 * 255 = 523,516,275, which fits 32
  // bits. Both integer and double integrals then hold exact whole numbers, which allows the test
  // to ask for equality without a tolerance.
  ImageBaseCImg<unsigned char> image = GrayImage(97, 83);
  for (size_t i = 0; i < 97 * 83; ++i) image.GetData()[i] = uint8_t(pixel(rng));
  // Six leaf values of at least -1 cannot sum below -6, so with a threshold of -100 each window
  // that reaches the last stage is a candidate. Merging is off, so single windows are compared,
  // not averages that might hide a difference.
  const char* overrides = R"({"detector": {"threshold": -100, "overlap": 2.0, "scale": 1.3,
      "xStep": 2, "yStep": 3, "candi_stage_offset": -1, "candi_range_x": 1, "candi_range_y": 1}})";
  ASSERT_EQ(Load(RandomCascade(&rng, 4), DetectorConfig(overrides)), 0);
  // The rectangle sticks out of the image on the left and at the bottom, so clipping is covered
  // too; x from 0 to 90 and y from 3 to 83 remain.
  const Rect area(-5, 3, 95, 90);
  std::vector<DetectedRect> fast, general;
  ASSERT_EQ(mDetector.Detect(image, area, mParam.mScan.mSizes, &fast), 0);
  mDetector.SetUseGeneralScan(true);
  ASSERT_EQ(mDetector.Detect(image, area, mParam.mScan.mSizes, &general), 0);
  // Without a minimum count, two empty lists would pass as equal.
  ASSERT_GT(fast.size(), 10u);
  ASSERT_EQ(fast.size(), general.size());
  for (size_t i = 0; i < fast.size(); ++i) {
    EXPECT_EQ(fast[i].mDetRect, general[i].mDetRect) << i;
    EXPECT_EQ(fast[i].mDetScore, general[i].mDetScore) << i;
  }
}

TEST(ImageInfo4HaarFeature, IntegralsAndNormsMatchBruteForce) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> pixel(0, 255);
  const unsigned w = 31, h = 27;
  std::vector<double> values(w * h);
  // Whole pixel values keep the sums exact in a double, so the integrals can be compared with
  // EXPECT_EQ although the additions happen in another order.
  for (double& v : values) v = std::floor(pixel(rng));
  ImageBaseCImg<double> image;
  ASSERT_EQ(image.CreateFromData(values.data(), w, h, 1), 0);
  HaarFeatureFunctorParam sources;
  sources.mSourceCount = 2;
  sources.mUseVarModes = {0, 2};
  sources.mChannelNames = {"gray", "gray"};
  ImageInfo4HaarFeature info;
  ASSERT_EQ(info.Prepare(image, sources, 1.0), 0);
  ASSERT_EQ(info.mWidth, w);
  ASSERT_EQ(info.mHeight, h);
  EXPECT_EQ(info.mFirst[1], info.mFirst[0]);  // the second source shares the plain integral
  EXPECT_TRUE(info.mIntegrals[1].IsEmpty());
  // The integral has one more column than the image. Entry (x, y) sums the pixels left of x and
  // above y, excluding both, so column 0 and row 0 are zero.
  const size_t stride = w + 1;
  for (unsigned y = 0; y <= h; y += 5)
    for (unsigned x = 0; x <= w; x += 3) {
      double sum = 0, squares = 0;
      for (unsigned r = 0; r < y; ++r)
        for (unsigned c = 0; c < x; ++c) {
          sum += values[r * w + c];
          squares += values[r * w + c] * values[r * w + c];
        }
      EXPECT_EQ(info.mFirst[0][y * stride + x], sum) << x << "," << y;
      EXPECT_EQ(info.mSquared[0][y * stride + x], squares) << x << "," << y;
    }

  WindowInfo4HaarFeature window;
  ASSERT_EQ(window.Setup(info, sources.mUseVarModes, 2, 24, 24, 1.0, 0.0), 0);
  std::vector<double> norms(2, 0.0);
  const unsigned ox = 4, oy = 2;
  window.ComputeNorms(sources.mUseVarModes, ox + oy * stride, &norms);
  double sum = 0, squares = 0;  // the window without its one-pixel border
  for (unsigned r = oy + 1; r < oy + 23; ++r)
    for (unsigned c = ox + 1; c < ox + 23; ++c) {
      sum += values[r * w + c];
      squares += values[r * w + c] * values[r * w + c];
    }
  // The inverse area goes through float on purpose: the window setup rounds it the same way, and
  // 1.0 / 484 in double would differ by more than EXPECT_DOUBLE_EQ allows.
  const double inverse = double(1.0f / 484.0f);
  const double mean = sum * inverse;
  EXPECT_DOUBLE_EQ(norms[0], 1.0 / std::sqrt(squares * inverse - mean * mean));
  EXPECT_EQ(norms[1], 0.0);  // a mode-2 source is not normalised

  // A feature's value: the norm times the weighted rectangle sums.
  HaarCascadeModel model;
  PlainCascade cascade;
  cascade.stages = {{0.0f, {{0, {{2, 3, 10, 9, -1}, {4, 3, 8, 21, 2}, {0, 0, 24, 24, 1}}, 0, 0, 0}}}};
  ASSERT_EQ(model.LoadBinary(WritePlainCascade(cascade)), 0);
  FlatCascade flat;
  flat.Build(model);
  HaarEvalCopy copy;
  copy.Bind(flat, uint32_t(stride));
  // The corner offsets are relative to the window's origin, so adding ox + oy * stride to the
  // integral pointer moves the whole feature. They depend on the stride and must be bound again
  // for an integral of another width.
  double value = 0;
  for (uint32_t r = 0; r < 3; ++r)
    value += flat.mBoxes[r].weight * BoxSum(info.mFirst[0] + ox + oy * stride, &copy.mCorners[4 * r]);
  value *= norms[0];
  const int boxes[3][5] = {{2, 3, 10, 9, -1}, {4, 3, 8, 21, 2}, {0, 0, 24, 24, 1}};
  double expected = 0;
  for (const auto& b : boxes) {
    double boxSum = 0;
    for (int r = b[1]; r < b[3]; ++r)
      for (int c = b[0]; c < b[2]; ++c) boxSum += values[(oy + r) * w + ox + c];
    // The weights are divided by 484, the area inside the one-pixel border, not by the full 576,
    // although the rectangles may reach into the border.
    expected += b[4] / 484.0 * boxSum;
  }
  EXPECT_NEAR(value, expected * norms[0], 1e-12);

  // The feature's own corner lists and its evaluation record bound to info
  // give the same rectangle sums at every window offset.
  const HaarFeature& feature = model.mFeatures[0];
  // Works on a copy, since binding by stride changes the feature. The copy holds offsets into an
  // integral, while the evaluation record holds pointers straight into info's integral, so info
  // must stay alive and unchanged while the record is used.
  HaarFeature byStride = feature;
  byStride.BindCorners(uint32_t(stride));
  HaarFeatureEval eval;
  feature.MakeEvalRecord(&eval);
  feature.BindCorners(info, &eval);
  ASSERT_EQ(eval.mTopLeft.size(), 3u);
  const double* I = info.mFirst[0];
  for (unsigned y = 0; y + 24 <= h; ++y)
    for (unsigned x = 0; x + 24 <= w; x += 2) {
      const size_t o = x + y * stride;
      double strideValue = 0, evalValue = 0;
      for (uint32_t r = 0; r < 3; ++r) {
        strideValue += byStride.mNormalizedWeights[r] *
                       (I[o + byStride.mTopLeftPos[r]] - I[o + byStride.mTopRightPos[r]] -
                        I[o + byStride.mBottomLeftPos[r]] + I[o + byStride.mBottomRightPos[r]]);
        evalValue += eval.mWeights[r] * (eval.mTopLeft[r][o] - eval.mTopRight[r][o] -
                                         eval.mBottomLeft[r][o] + eval.mBottomRight[r][o]);
      }
      EXPECT_EQ(evalValue, strideValue) << x << "," << y;
      // Even steps of x pass through ox = 4. With a step that misses it, the comparison with the
      // brute-force value would silently drop out.
      if (x == ox && y == oy) {
        EXPECT_NEAR(evalValue, expected, 1e-12);
      }
    }

  sources.mUseVarModes = {0, 0};
  EXPECT_EQ(info.Prepare(image, sources, 1.0), -10000);  // two mode-0 sources of one channel
  sources.mUseVarModes = {0};
  EXPECT_EQ(info.Prepare(image, sources, 1.0), -1005);
  // The valid modes are put back first, so that the short list of channel names is the only fault
  // left.
  sources.mUseVarModes = {0, 2};
  sources.mChannelNames = {"gray"};
  EXPECT_EQ(info.Prepare(image, sources, 1.0), -1006);
}

TEST(WindowInfo4HaarFeature, GeometryOfTheNormalisationWindows) {
  WindowInfo4HaarFeature window;
  // The stride 101 belongs to an image 100 pixels wide, and each corner is x + 101 * y. With no
  // extra margin the inner and outer windows are the same, 1 to 23 in both directions, which gives
  // 22 * 22 = 484 pixels.
  ASSERT_EQ(window.SetupGeometry(101, 24, 24, 1.0, 0.0), 0);
  EXPECT_EQ(window.mInner.tl, 1 + 101);
  EXPECT_EQ(window.mInner.br, 23 + 101 * 23);
  EXPECT_EQ(window.mOuter.tl, 1 + 101);
  EXPECT_EQ(window.mOuter.br, 23 + 101 * 23);
  EXPECT_EQ(window.mInner.inverseArea, double(1.0f / 484.0f));
  ASSERT_EQ(window.SetupGeometry(101, 20, 24, 1.0, 0.1), 0);
  EXPECT_EQ(window.mInner.tl, 3 + 101 * 3);        // trunc(2 + 1), trunc(2.4 + 1)
  EXPECT_EQ(window.mInner.br, 17 + 101 * 21);       // round(18 - 1), round(21.6 - 1)
  // Taking one pixel off each side of a window 2 wide leaves no width, so there is no area to
  // invert and the setup is refused.
  EXPECT_EQ(window.SetupGeometry(101, 2, 24, 1.0, 0.0), -10000);
}

}  // namespace
}  // namespace face
}  // namespace tavri
