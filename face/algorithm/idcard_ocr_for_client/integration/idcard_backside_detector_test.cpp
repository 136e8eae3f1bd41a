/*
 * Checks the sliding-window card detector from two sides. Machines with zero weights give every
 * window the same score, so the answer depends only on geometry: level sizes, scan order, limits
 * and the mapping back to the image. Machines written by the back model helper then run on
 * synthetic card pictures to test place, size, quarter turn and the secondary machine. The
 * remaining tests cover refused configurations and compare the level scan's scores with
 * single-window scores exactly. Each test writes its model files into a temporary directory first,
 * because Init reads them from there.
 */
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_backside_detector.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utility/status.h"
#include "testsupport/back_model_writer.h"
#include "testsupport/json_text.h"
#include "testsupport/svm_model_writer.h"
#include "testsupport/synthetic_card_back.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

// Machines of a window (sw - 2b) x (sh - 2b) that score every window alike:
// zero weights and rho -1, so each window scores 1.
Json::Value FlatDetectorConfig(const test::TempDir& dir, unsigned sw, unsigned sh, int scaleNumLimit,
                               double earlyTermination) {
  const int b = 8;
  // One weight per HOG value of the window. For 160 x 100 the inner window is 144 x 84, which
  // holds 18 x 10 whole cells (84 / 8 truncates to 10), so the machine has 18 * 10 * 31 = 5580
  // weights.
  const size_t length = size_t((sw - 2 * b) / b) * ((sh - 2 * b) / b) * 31;
  // The decision value is w . x - rho, here 0 - (-1) = 1 whatever the pixels are.
  test::WriteCompressedSvm(dir.File("flat.svm"), test::QuantiseSvm(std::vector<double>(length, 0.0), -1.0, 1, -1));
  Json::Value config = test::ParseJson(R"({
    "param": {"hog_bin_size": 8, "max_scale_image_width": 100000, "scan_step": 8, "scale_step": 1.2,
              "second_model_scale": 2.0, "detection_threshold": 0.0, "second_model_detection_threshold": 0.0},
    "model_angles_clockwise": [0], "main_model_paths": ["flat.svm"], "secondary_model_paths": ["flat.svm"]})");
  // The trailing slash is added here because the model paths in the configuration are bare file
  // names.
  config["common_path"] = dir.Path() + "/";
  config["param"]["scan_rect_width"] = sw;
  config["param"]["scan_rect_height"] = sh;
  config["param"]["scale_num_limit"] = scaleNumLimit;
  config["param"]["early_termination_threshold"] = earlyTermination;
  return config;
}

ImageBaseCImg<unsigned char> Grey(unsigned w, unsigned h) {
  // The pixels are left unset: with zero weights only the image size can influence the result.
  ImageBaseCImg<unsigned char> image(w, h, 3);
  return image;
}

// With every window scoring 1 the answer is the last window of the last level
// scanned: it pins the first shrink factor (in doubles), the level size and
// the mapping back (truncated products).
TEST(IdcardBacksideDetector, AnswersTheLastWindowOfTheLastLevel) {
  // One row gives the image size, the scan rectangle, the level limit, the early termination
  // threshold, and the expected code and box.
  struct Case {
    unsigned w, h, sw, sh;
    int limit;
    double early;
    int code;
    Rect box;
  };
  // The first two rows stop after the first level for different reasons: the score 1 reaches the
  // threshold 0.5, or the limit is 1. In the 160 x 100 level the window at (16, 32) has 68 of its
  // 84 rows inside, 81 %; at (24, 32) only 136 / 144 of the width is inside too, which leaves 76
  // %. Mapping back multiplies by 3.75: 16 gives 60, 32 gives 120, 144 gives 540 and 84 gives 315.
  const Case cases[] = {
      // m = 3.75, level 160 x 100 (integer division would give m = 3, 200 x 125);
      // last window with 80 % inside: (16, 32).
      {600, 375, 160, 100, 10, 0.5, 0, Rect(60, 120, 540, 315)},
      {600, 375, 160, 100, 1, 1e9, 0, Rect(60, 120, 540, 315)},
      // No level limit: 7 levels down to m = 1.2559, level 478 x 299, window (344, 224).
      {600, 375, 160, 100, -1, 1e9, 0, Rect(432, 281, 180, 105)},
      {600, 375, 160, 100, 0, 0.5, status::kCardBackNotFound, Rect()},
      // The window's own size has m = 1 < scale_step: nothing is scanned.
      {160, 100, 160, 100, 10, 0.5, status::kCardBackNotFound, Rect()},
      {150, 90, 160, 100, 10, 0.5, status::kCardBackNotFound, Rect()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " limit " << c.limit);
    test::TempDir dir;
    IdcardBacksideDetector detector;
    ASSERT_EQ(detector.Init(FlatDetectorConfig(dir, c.sw, c.sh, c.limit, c.early)), 0);
    IdcardBacksideDetection found;
    EXPECT_EQ(detector.DetectIdcardBackside(Grey(c.w, c.h), &found, false, false), c.code);
    EXPECT_EQ(found.found, c.code == 0);
    // The remaining expectations describe a hit, so rows that expect a failure end here.
    if (c.code != 0) continue;
    EXPECT_EQ(found.box, c.box);
    EXPECT_DOUBLE_EQ(found.score, 1.0);
    EXPECT_EQ(found.angle, 0);
  }
}

TEST(IdcardBacksideDetector, EmptyImageAndWidthLimitFindNothing) {
  test::TempDir dir;
  IdcardBacksideDetector detector;
  ASSERT_EQ(detector.Init(FlatDetectorConfig(dir, 160, 100, 10, 0.5)), 0);
  IdcardBacksideDetection found;
  EXPECT_EQ(detector.DetectIdcardBackside(ImageBaseCImg<unsigned char>(), &found, false, false),
            status::kInvalidInput);
  EXPECT_FALSE(found.found);
  Json::Value config = FlatDetectorConfig(dir, 160, 100, 10, 0.5);
  // The first level of a 600 x 375 image is exactly 160 wide. A limit of 160 already excludes it,
  // so the width limit is exclusive, and the larger levels fall with it.
  config["param"]["max_scale_image_width"] = 160;
  ASSERT_EQ(detector.Init(config), 0);
  EXPECT_EQ(detector.DetectIdcardBackside(Grey(600, 375), &found, true, false), status::kCardBackNotFound);
  // The same detector finds the card again once limitScaleWidth is false, which shows that
  // max_scale_image_width counts only when the caller asks for it.
  EXPECT_EQ(detector.DetectIdcardBackside(Grey(600, 375), &found, false, false), 0);
}

TEST(IdcardBacksideDetector, InitRefusesUnusableConfigurations) {
  struct Case {
    const char* what;
    const char* key;  // of "param", or the detector object for paths
    Json::Value value;
    int code;
  };
  // Each row replaces one value in a configuration that otherwise loads. Widths and heights are
  // judged in whole cells: 23 / 8 and 20 / 8 both give 2. A width of 168 is a valid window, but it
  // needs 19 x 10 x 31 = 5890 weights and the file holds 5580, so the machine is refused and not
  // the parameter.
  const Case cases[] = {
      {"cell size 0", "hog_bin_size", 0, status::kInvalidValue},
      {"no step", "scan_step", 0, status::kInvalidValue},
      {"negative step", "scan_step", -8, status::kInvalidValue},
      {"scale step 1", "scale_step", 1.0, status::kInvalidValue},
      {"second scale 0", "second_model_scale", 0.0, status::kInvalidValue},
      {"second scale negative", "second_model_scale", -2.0, status::kInvalidValue},
      {"width under three cells", "scan_rect_width", 23, status::kInvalidValue},
      {"height under three cells", "scan_rect_height", 20, status::kInvalidValue},
      {"machine of another window", "scan_rect_width", 168, status::kSvmModelUnreadable},
      {"wrong type", "scan_step", "8", status::kJsonTypeError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    Json::Value config = FlatDetectorConfig(dir, 160, 100, 10, 0.5);
    config["param"][c.key] = c.value;
    IdcardBacksideDetector detector;
    EXPECT_EQ(detector.Init(config), c.code);
  }

  test::TempDir dir;
  IdcardBacksideDetector detector;
  Json::Value config = FlatDetectorConfig(dir, 160, 100, 10, 0.5);
  // Two orientations now face one path in each list, so the second orientation would have no
  // machine.
  config["model_angles_clockwise"].append(90);
  EXPECT_EQ(detector.Init(config), status::kInvalidValue) << "fewer paths than orientations";
  config = FlatDetectorConfig(dir, 160, 100, 10, 0.5);
  config["param"].removeMember("scale_step");
  EXPECT_EQ(detector.Init(config), status::kJsonKeyMissing);
  config = FlatDetectorConfig(dir, 160, 100, 10, 0.5);
  config.removeMember("param");
  EXPECT_EQ(detector.Init(config), status::kJsonKeyMissing);
  config = FlatDetectorConfig(dir, 160, 100, 10, 0.5);
  // A secondary machine that cannot be read fails Init just as a main one does, although it is
  // consulted only for windows the main one rejects.
  config["secondary_model_paths"][0] = "missing.svm";
  EXPECT_EQ(detector.Init(config), status::kSvmModelUnreadable);
}

TEST(IdcardBacksideDetector, AnOrientationOutsideQuarterTurnsFailsTheScan) {
  test::TempDir dir;
  Json::Value config = FlatDetectorConfig(dir, 160, 100, 10, 0.5);
  config["model_angles_clockwise"][0] = 45;
  IdcardBacksideDetector detector;
  // Init accepts the angle 45. The error appears only when a scan really uses that orientation, as
  // the two calls below show.
  ASSERT_EQ(detector.Init(config), 0);
  IdcardBacksideDetection found;
  EXPECT_EQ(detector.DetectIdcardBackside(Grey(600, 375), &found, false, true), status::kInvalidValue);
  // Only orientation 0 is wanted without scanAllAngles, and the list has none.
  EXPECT_EQ(detector.DetectIdcardBackside(Grey(600, 375), &found, false, false), status::kCardBackNotFound);
}

// The detector of the back model directory.
IdcardBacksideDetector CardDetector(const test::TempDir& dir, const test::BackModelOptions& options) {
  // The files must be written before Init, which loads the machines named in the "detector" part
  // of the captor configuration.
  test::WriteBackModelDirectory(dir.Path(), options);
  Json::Value config = test::BackCaptorConfig(dir.Path(), options)["detector"];
  config["common_path"] = dir.Path() + "/";
  IdcardBacksideDetector detector;
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns a detector.
  EXPECT_EQ(detector.Init(config), 0);
  return detector;
}

// The window covers the top-left (sw - 2b) / sw x (sh - 2b) / sh of the card.
Rect ExpectedBox(const test::SyntheticCardBack& card, int quarterTurns, const test::BackModelOptions& o) {
  Rect box = card.cardBox;
  // After an odd number of quarter turns the card lies on its side, so the share lost along the
  // scan width now shortens the box height, and the other way round.
  const bool across = quarterTurns % 2 == 1;
  // The 16 is the border of one 8-pixel cell on both sides. A scan width of 160 gives (160 - 16) /
  // 160 = 0.9 of the card width.
  const double fw = double(o.scanWidth - 16) / o.scanWidth, fh = double(o.scanHeight - 16) / o.scanHeight;
  box.width = unsigned(box.width * (across ? fh : fw));
  box.height = unsigned(box.height * (across ? fw : fh));
  return box;
}

TEST(IdcardBacksideDetector, FindsTheCardAtPlacesSizesAndQuarterTurns) {
  test::TempDir dir;
  test::BackModelOptions options;
  options.angles = {0, 90, 180, 270};
  // One detector serves all twenty combinations, so working storage left over from one frame must
  // not leak into the next.
  IdcardBacksideDetector detector = CardDetector(dir, options);
  struct Case {
    double scale;
    Point2Df place;
  };
  const Case cases[] = {{1.0, {64, 40}}, {1.0, {100, 70}}, {0.8, {20, 30}}, {0.7, {250, 150}}, {1.15, {20, 8}}};
  for (const Case& c : cases) {
    for (int turns = 0; turns < 4; ++turns) {
      SCOPED_TRACE(testing::Message() << "scale " << c.scale << " at " << c.place.x << ", " << c.place.y << " turns "
                                      << turns);
      test::SyntheticCardBackOptions o;
      o.scale = c.scale;
      o.place = c.place;
      o.quarterTurns = turns;
      test::SyntheticCardBack card;
      ASSERT_TRUE(test::MakeSyntheticCardBack(o, &card));
      IdcardBacksideDetection found;
      ASSERT_EQ(detector.DetectIdcardBackside(card.image, &found, false, true), 0);
      EXPECT_EQ(found.angle, 90 * turns);
      // Windows move in steps and levels shrink by a fixed factor, so the box can only come near
      // the card. An overlap is asked for, not equality.
      EXPECT_GE(found.box.GetOverlapRatio(ExpectedBox(card, turns, options)), 0.6)
          << found.box.x << " " << found.box.y << " " << found.box.width << " " << found.box.height;
    }
  }
}

TEST(IdcardBacksideDetector, UprightScanFindsOnlyTheUprightCard) {
  test::TempDir dir;
  test::BackModelOptions options;
  // All four orientations are loaded, so the upright answer below comes from the scan flag and not
  // from a lack of other machines.
  options.angles = {0, 90, 180, 270};
  IdcardBacksideDetector detector = CardDetector(dir, options);
  test::SyntheticCardBack card;
  ASSERT_TRUE(test::MakeSyntheticCardBack({}, &card));
  IdcardBacksideDetection found;
  ASSERT_EQ(detector.DetectIdcardBackside(card.image, &found, true, false), 0);
  EXPECT_EQ(found.angle, 0);
  EXPECT_GE(found.box.GetOverlapRatio(ExpectedBox(card, 0, options)), 0.6);
}

TEST(IdcardBacksideDetector, SecondaryHitAnswersTheScaledWindow) {
  test::TempDir dir;
  test::BackModelOptions options;
  // With this threshold a hit can come only from a secondary machine, which sees a window shrunk
  // by second_model_scale.
  options.detectionThreshold = 1e9;  // the main machines never fire
  IdcardBacksideDetector detector = CardDetector(dir, options);
  test::SyntheticCardBackOptions o;
  o.scale = 0.5;
  o.place = {180, 120};
  test::SyntheticCardBack card;
  ASSERT_TRUE(test::MakeSyntheticCardBack(o, &card));
  IdcardBacksideDetection found;
  ASSERT_EQ(detector.DetectIdcardBackside(card.image, &found, false, false), 0);
  EXPECT_LT(found.score, 1e9);
  // Half the window (72 x 44) times the level's factor: the card's size.
  EXPECT_NEAR(double(found.box.width) / found.box.height, 72.0 / 44.0, 0.05);
  // The comparison is with the whole card and not with ExpectedBox, because the answer here is the
  // scaled window.
  EXPECT_GE(found.box.GetOverlapRatio(card.cardBox), 0.6)
      << found.box.x << " " << found.box.y << " " << found.box.width << " " << found.box.height;
}

}  // namespace
}  // namespace tavri

namespace tavri {
namespace {

// The level's windows are scored four at a time; every score must be the
// one GetWindowScore gives, bit for bit.
TEST(IdcardBacksideDetector, LevelScoresEqualSingleWindowScores) {
  test::TempDir dir;
  test::BackModelOptions options;
  // No window may be dropped or handed to the secondary machine, otherwise the scores below would
  // not be the main machine's.
  options.detectionThreshold = -1e300;  // keep every main score
  IdcardBacksideDetector detector = CardDetector(dir, options);
  SVMPredictor main;
  // The main machine is loaded a second time, apart from the detector, to give independent weights
  // and rho.
  ASSERT_EQ(main.Load(dir.File("main_0.svm")), 0);
  test::SyntheticCardBack card;
  ASSERT_TRUE(test::MakeSyntheticCardBack({}, &card));
  ImageBaseCImg<unsigned char> level;
  ASSERT_EQ(card.image.GetResized(198, 125, &level, 0), 0);
  std::vector<Rect> boxes;
  std::vector<double> scores;
  std::vector<int> angles;
  ASSERT_EQ(detector.ScanOneScale(level, &boxes, &scores, &angles, {0}), 0);
  HogFeatureExtractor<double> hog;
  ASSERT_EQ(hog.Compute(level, 8, 8, false, false), 0);
  // Guards against a loop that passes because it has nothing, or almost nothing, to compare.
  ASSERT_GT(boxes.size(), 20u);
  for (size_t i = 0; i < boxes.size(); ++i) {
    double raw = 0.0;
    // Exact equality holds only if both sides add the products in the same order, since
    // floating-point addition is not associative. A change to the batched summation shows up here.
    ASSERT_EQ(hog.GetWindowScore(boxes[i], main.GetWeights(), &raw, false), 0);
    EXPECT_EQ(scores[i], raw - main.GetRho()) << boxes[i].x << ", " << boxes[i].y;
  }
}

}  // namespace
}  // namespace tavri
