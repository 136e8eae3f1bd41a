/*
 * Builds small cascades in memory, serialises them with the writer and loads them back, so that
 * bytes, readers and derived values are checked against each other. The two builder functions give
 * one valid cascade per file form; the refusal tests damage it and expect an exact error code. The
 * fixture puts the same bytes on disk and goes through the JSON loader, where the file type picks
 * the reader. The last tests convert OpenCV's own XML cascades and check the results, the refusals
 * and their messages.
 */
#include "face/algorithm/detector/haar_cascade.h"

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "common/utility/file_utility.h"
#include "face/algorithm/detector/face_detector_2_model.h"
#include "face/algorithm/detector/tools/opencv_haar_converter.h"
#include "face/algorithm/detector/haar_cascade_writer.h"
#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

using test::ParseJson;

// An absolute path: the converter tests need OpenCV's cascade files installed in this folder.
const char kOpenCvCascades[] = "/usr/share/opencv4/haarcascades/";

// Stages of one and two stumps, with two, one and three rectangles, so that a reader losing its
// place in the variable-length records shows up. The rectangle {0, 0, 24, 12} ends exactly on the
// window edge, which is allowed because right is exclusive. All values are exact in a 32-bit
// float, so the tests can compare them for equality.
PlainCascade TwoStagePlain() {
  PlainCascade c;
  c.stages = {
      {-1.5f, {{0, {{2, 3, 10, 9, -1}, {4, 3, 8, 9, 2}}, -1.0f, 1.0f, 0.25f}}},
      {0.5f,
       {{0, {{0, 0, 24, 12, 1}}, -0.5f, 0.75f, -0.125f},
        {0, {{1, 1, 23, 23, -1}, {6, 6, 18, 18, 3}, {0, 0, 1, 1, 1}}, 0.0f, 2.0f, 3.0f}}},
  };
  return c;
}

// One stage whose left values span -1 to 1 and right values -4 to 8. The first stump has the end
// codes 0 and 65535, the second has 32768 and 1 from in between.
CompactCascade OneStageCompact() {
  CompactCascade c;
  c.stages = {{-2.0f, -1.0f, 1.0f, -4.0f, 8.0f,
               {{2, 0, 4, 5, 3, 6, 0, 65535, 0.5f}, {6, 0, 1, 1, 2, 3, 32768, 1, -0.5f}}}};
  return c;
}

TEST(HaarCascadeModel, PlainFormFieldsAndNormalisedWeights) {
  HaarCascadeModel model;
  ASSERT_EQ(model.LoadBinary(WritePlainCascade(TwoStagePlain())), 0);
  EXPECT_EQ(model.mWindowWidth, 24);
  EXPECT_EQ(model.mWindowHeight, 24);
  EXPECT_EQ(model.mStageCount, 2);
  EXPECT_EQ(model.mStageSizes, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(model.mStageThresholds, (std::vector<double>{-1.5, 0.5}));
  ASSERT_EQ(model.mFeatures.size(), 3u);
  ASSERT_EQ(model.mStumps.size(), 3u);
  EXPECT_EQ(model.mFeatureSources.mSourceCount, 1);
  EXPECT_EQ(model.mFeatureSources.mChannelNames, (std::vector<std::string>{"gray"}));

  const HaarFeature& f = model.mFeatures[0];
  EXPECT_EQ(f.mRectCount, 2u);
  EXPECT_EQ(f.mLeft[0], 2u);  // bytes (2, 3, 10, 9): columns 2..9, rows 3..8
  EXPECT_EQ(f.mTop[0], 3u);
  EXPECT_EQ(f.mRight[0], 10u);
  EXPECT_EQ(f.mBottom[0], 9u);
  // Both weights are divided by (24 - 2) x (24 - 2) = 484, the area of the window less one pixel
  // on each side.
  EXPECT_DOUBLE_EQ(f.mNormalizedWeights[0], -1.0 / 484);
  EXPECT_DOUBLE_EQ(f.mNormalizedWeights[1], 2.0 / 484);
  EXPECT_EQ(model.mFeatures[2].mRectCount, 3u);

  const StumpClassifier& s = model.mStumps[1];
  EXPECT_EQ(s.mThreshold, -0.125);
  EXPECT_EQ(s.mLeftValue, -0.5);
  EXPECT_EQ(s.mRightValue, 0.75);
  EXPECT_FALSE(s.mFeature);
}

TEST(HaarFeature, CornerPositionsAndEvalRecord) {
  HaarFeature f;
  f.SetRectangles(0, {2}, {3}, {10}, {9}, {-1.0}, 24, 24);
  f.BindCorners(31);  // an integral of a 30-pixel-wide image
  // The integral has one more column than the image, 31 for 30 pixels, and a corner is row x
  // stride + column: 3 x 31 + 2 = 95 at the top left, 9 x 31 + 10 = 289 at the bottom right. The
  // exclusive right and bottom are used as they are, with no 1 taken off.
  EXPECT_EQ(f.mTopLeftPos[0], 3u * 31 + 2);
  EXPECT_EQ(f.mTopRightPos[0], 3u * 31 + 10);
  EXPECT_EQ(f.mBottomLeftPos[0], 9u * 31 + 2);
  EXPECT_EQ(f.mBottomRightPos[0], 9u * 31 + 10);
  HaarFeatureEval eval;
  f.MakeEvalRecord(&eval);
  EXPECT_EQ(eval.mRectCount, 1u);
  EXPECT_EQ(eval.mTopLeft.size(), 1u);
  EXPECT_EQ(eval.mWeights, f.mNormalizedWeights);
}

// The base cell is 3 wide and 6 high at (4, 5). Patterns 2 and 3 join two cells across or down, 4
// and 5 three cells, and 6 a two-by-two block; the first rectangle covers the whole pattern and
// the later ones lie over it.
TEST(HaarFeature, CompactPatterns) {
  struct Case {
    int pattern;
    // Mirroring reflects the column edges in the 24-pixel window and swaps them: 4 to 10 becomes
    // 24 - 10 = 14 to 24 - 4 = 20, and the right cell 7 to 10 becomes 14 to 17. Rows and weights
    // stay as they are.
    bool mirror;
    std::vector<std::array<uint32_t, 4>> rects;  // left, top, right, bottom
    // Overlapping rectangles add up: in pattern 2 the right cell nets -1 + 2 = 1 against -1 on the
    // left, in pattern 4 the middle cell nets -1 + 3 = 2 against -1 on each side. On a flat area
    // patterns 2 to 6 thus sum to zero.
    std::vector<double> weights;
  } cases[] = {
      {1, false, {{4, 5, 7, 11}}, {1}},
      {2, false, {{4, 5, 10, 11}, {7, 5, 10, 11}}, {-1, 2}},
      {2, true, {{14, 5, 20, 11}, {14, 5, 17, 11}}, {-1, 2}},
      {3, false, {{4, 5, 7, 17}, {4, 11, 7, 17}}, {-1, 2}},
      {4, false, {{4, 5, 13, 11}, {7, 5, 10, 11}}, {-1, 3}},
      {5, false, {{4, 5, 7, 23}, {4, 11, 7, 17}}, {-1, 3}},
      {6, false, {{4, 5, 10, 17}, {4, 5, 7, 11}, {7, 11, 10, 17}}, {-1, 2, 2}},
  };
  for (const Case& c : cases) {
    HaarFeature f;
    ASSERT_EQ(f.SetRectangles(0, c.pattern, 4, 5, 3, 6, c.mirror, 24, 24), 0);
    ASSERT_EQ(f.mRectCount, c.rects.size()) << c.pattern;
    for (size_t r = 0; r < c.rects.size(); ++r) {
      EXPECT_EQ(f.mLeft[r], c.rects[r][0]) << c.pattern << " rect " << r;
      EXPECT_EQ(f.mTop[r], c.rects[r][1]) << c.pattern << " rect " << r;
      EXPECT_EQ(f.mRight[r], c.rects[r][2]) << c.pattern << " rect " << r;
      EXPECT_EQ(f.mBottom[r], c.rects[r][3]) << c.pattern << " rect " << r;
    }
    EXPECT_EQ(f.mRawWeights, c.weights);
  }
  // The 1 x 1 cell fits the window, so the pattern number alone can cause the refusal.
  HaarFeature bad;
  EXPECT_EQ(bad.SetRectangles(0, 7, 0, 0, 1, 1, false, 24, 24), -10000);
}

// A code q stands for min + q x (max - min) / 65535, with the range taken from the stage. For the
// second stump, left code 32768 gives 65536 / 65535 - 1, just above 0, and right code 1 gives 12 /
// 65535 - 4, about -3.9998. Thresholds are plain floats and are not scaled.
TEST(HaarCascadeModel, CompactFormDequantisesAndMirrors) {
  HaarCascadeModel model;
  ASSERT_EQ(model.LoadQuantized(WriteCompactCascade(OneStageCompact()), false), 0);
  ASSERT_EQ(model.mStumps.size(), 2u);
  EXPECT_EQ(model.mStumps[0].mLeftValue, -1.0);  // qLeft 0 gives leftMin
  EXPECT_EQ(model.mStumps[0].mRightValue, 8.0);  // qRight 65535 gives rightMax
  EXPECT_DOUBLE_EQ(model.mStumps[1].mLeftValue, 32768.0 * 2.0 / 65535.0 - 1.0);
  EXPECT_DOUBLE_EQ(model.mStumps[1].mRightValue, 12.0 / 65535.0 - 4.0);
  EXPECT_EQ(model.mStumps[0].mThreshold, 0.5);
  EXPECT_EQ(model.mFeatures[0].mLeft, (std::vector<uint32_t>{4, 7}));

  HaarCascadeModel mirrored;
  ASSERT_EQ(mirrored.LoadQuantized(WriteCompactCascade(OneStageCompact()), true), 0);
  EXPECT_EQ(mirrored.mFeatures[0].mLeft, (std::vector<uint32_t>{14, 14}));
  EXPECT_EQ(mirrored.mFeatures[0].mRight, (std::vector<uint32_t>{20, 17}));
  EXPECT_EQ(mirrored.mFeatures[0].mTop, model.mFeatures[0].mTop);
}

// Cuts run from the empty string to one byte short. The forms carry no total length, so a reader
// can notice a short file only where the data runs out. A cut in the second stage comes after a
// whole stump has gone by, and the model must still end up without stumps.
TEST(HaarCascadeModel, EveryTruncatedPrefixIsRefused) {
  test::LogCapture quiet;
  const std::string plain = WritePlainCascade(TwoStagePlain());
  const std::string compact = WriteCompactCascade(OneStageCompact());
  for (size_t n = 0; n < plain.size(); ++n) {
    HaarCascadeModel model;
    EXPECT_EQ(model.LoadBinary(plain.substr(0, n)), -10000) << n;
    EXPECT_TRUE(model.mStumps.empty());
  }
  for (size_t n = 0; n < compact.size(); ++n) {
    HaarCascadeModel model;
    EXPECT_EQ(model.LoadQuantized(compact.substr(0, n), false), -10000) << n;
  }
}

// Each edit starts from a fresh valid cascade, and the writer passes the damage through because it
// checks nothing: right 25 in a window of 24, left 11 past right 10, channel 1 where 0 is the only
// one.
TEST(HaarCascadeModel, InconsistentFilesAreRefused) {
  test::LogCapture quiet;
  struct Case {
    const char* what;
    void (*edit)(PlainCascade*);
  } cases[] = {
      {"right beyond window", [](PlainCascade* c) { c->stages[0].stumps[0].rects[0].right = 25; }},
      {"bottom beyond window", [](PlainCascade* c) { c->stages[1].stumps[0].rects[0].bottom = 30; }},
      {"left after right", [](PlainCascade* c) { c->stages[0].stumps[0].rects[0].left = 11; }},
      {"channel beyond sources", [](PlainCascade* c) { c->stages[0].stumps[0].channel = 1; }},
      {"no stage", [](PlainCascade* c) { c->stages.clear(); }},
      {"window of two pixels", [](PlainCascade* c) { c->width = 2; }},
      {"no source", [](PlainCascade* c) { c->sources.clear(); }},
      {"feature without rectangles", [](PlainCascade* c) { c->stages[0].stumps[0].rects.clear(); }},
  };
  for (const Case& c : cases) {
    PlainCascade cascade = TwoStagePlain();
    c.edit(&cascade);
    HaarCascadeModel model;
    EXPECT_EQ(model.LoadBinary(WritePlainCascade(cascade)), -10000) << c.what;
  }

  // A stage count far beyond the data.
  std::string bytes = WritePlainCascade(TwoStagePlain());
  const size_t stageCountAt = 4 * 4 + 4 + 4 + 4;  // header, W, H, n, mode, name length, "gray"
  // The header's last count is at bytes 28 to 31; the four bytes changed here, 32 to 35, are the
  // first stage's number of stumps. Low byte first they read 0x7fffffff, the largest int32, so a
  // size computed from it in 32 bits would overflow.
  bytes[stageCountAt + 4] = char(0xff);
  bytes[stageCountAt + 5] = char(0xff);
  bytes[stageCountAt + 6] = char(0xff);
  bytes[stageCountAt + 7] = char(0x7f);
  HaarCascadeModel model;
  EXPECT_EQ(model.LoadBinary(bytes), -10000);

  CompactCascade compact = OneStageCompact();
  compact.stages[0].stumps[0].pattern = 7;
  EXPECT_EQ(model.LoadQuantized(WriteCompactCascade(compact), false), -10000);
  compact = OneStageCompact();
  // The two cells need columns 20 to 26 of 24. Mirrored, the left edge would be 24 - 26 = -2,
  // which the unsigned mLeft cannot hold.
  compact.stages[0].stumps[0].x = 20;  // pattern 2 of width 3 from x 20 leaves the window
  EXPECT_EQ(model.LoadQuantized(WriteCompactCascade(compact), true), -10000);
}

TEST(StumpClassifier, OutputsAndUnsupportedTraining) {
  StumpClassifier stump(std::make_shared<HaarFeature>(), 0.5, -2.0, 3.0);
  double out = 0;
  EXPECT_EQ(stump.Classify(&out), -1);  // the feature's value is 0
  EXPECT_EQ(out, -2.0);
  // With no feature at all the value also counts as 0: 0 is not below -0.5, so the right value and
  // 1 come back.
  StumpClassifier below(nullptr, -0.5, -2.0, 3.0);
  EXPECT_EQ(below.Classify(&out), 1);
  EXPECT_EQ(out, 3.0);
  EXPECT_EQ(stump.GetMaxOutput(&out), 0);
  EXPECT_EQ(out, 3.0);
  EXPECT_EQ(stump.GetMinOutput(&out), 0);
  EXPECT_EQ(out, -2.0);
  EXPECT_EQ(stump.Train(), -10001);
}

class FaceDetector2ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mDir.Write("plain.bin", WritePlainCascade(TwoStagePlain()));
    mDir.Write("compact.bin", WriteCompactCascade(OneStageCompact()));
  }
  // The loader joins folder and model name with nothing in between, so model needs its leading
  // slash.
  Json::Value Config(const std::string& model, int type) {
    return ParseJson(CascadeModelJson(mDir.Path(), model, type));
  }
  test::TempDir mDir;
  test::LogCapture mQuiet;
};

// Types 3 and 4 read the same file; the type in the JSON alone turns mirroring on, moving the
// first left edge from 4 to 14.
TEST_F(FaceDetector2ModelTest, LoadsEachFileType) {
  face::FaceDetector2Model plain, compact, mirrored;
  ASSERT_EQ(plain.Load(Config("/plain.bin", 1)), 0);
  EXPECT_EQ(plain.GetCascade().mStumps.size(), 3u);
  ASSERT_EQ(compact.Load(Config("/compact.bin", 3)), 0);
  ASSERT_EQ(mirrored.Load(Config("/compact.bin", 4)), 0);
  EXPECT_EQ(compact.GetCascade().mFeatures[0].mLeft[0], 4u);
  EXPECT_EQ(mirrored.GetCascade().mFeatures[0].mLeft[0], 14u);
  EXPECT_TRUE(plain.mRotationCascades.empty());
}

// The two models load the same file with different margins. Both loads come before the checks, so
// a margin kept in shared state would be overwritten by the second load and fail the first check.
TEST_F(FaceDetector2ModelTest, WinInfoScaleStaysWithItsModel) {
  Json::Value a = Config("/plain.bin", 1), b = Config("/plain.bin", 1);
  b["detector"]["win_info_scale"] = 0.1;
  face::FaceDetector2Model first, second;
  ASSERT_EQ(first.Load(a), 0);
  ASSERT_EQ(second.Load(b), 0);
  EXPECT_EQ(first.GetCascade().mWinInfoScale, 0.0);
  EXPECT_EQ(second.GetCascade().mWinInfoScale, 0.1);
}

// Each edit is made to a config that loads, so the code can be put down to that edit. -10001 marks
// what is not supported, -10302 a missing entry, -10309 an entry of the wrong JSON type and -10012
// a missing file. A missing file type counts as unsupported, and rotation gives -10302 without a
// model list but -10001 with one. The last case hands a compact file to the plain reader.
TEST_F(FaceDetector2ModelTest, Failures) {
  struct Case {
    const char* what;
    void (*edit)(Json::Value*);
    int code;
  } cases[] = {
      {"type 0", [](Json::Value* c) { (*c)["detector"]["det_model_file_type"] = 0; }, -10001},
      {"type 2", [](Json::Value* c) { (*c)["detector"]["det_model_file_type"] = 2; }, -10001},
      {"no type", [](Json::Value* c) { (*c)["detector"].removeMember("det_model_file_type"); }, -10001},
      {"encrypted", [](Json::Value* c) { (*c)["enable_encrypt"] = true; }, -10001},
      {"rotation models",
       [](Json::Value* c) {
         (*c)["inplane_rotation"]["is_enabled"] = true;
         (*c)["inplane_rotation"]["models"].append("/r.bin");
       },
       -10001},
      {"rotation without models", [](Json::Value* c) { (*c)["inplane_rotation"]["is_enabled"] = true; }, -10302},
      {"no model name", [](Json::Value* c) { (*c)["detector"].removeMember("model"); }, -10302},
      {"no detector", [](Json::Value* c) { c->removeMember("detector"); }, -10302},
      {"model name of wrong type", [](Json::Value* c) { (*c)["detector"]["model"] = Json::Value(Json::arrayValue); }, -10309},
      {"missing file", [](Json::Value* c) { (*c)["detector"]["model"] = "/none.bin"; }, -10012},
      {"negative margin", [](Json::Value* c) { (*c)["detector"]["win_info_scale"] = -0.1; }, -10031},
      {"bad file", [](Json::Value* c) { (*c)["detector"]["model"] = "/compact.bin"; }, -10000},
  };
  for (const Case& c : cases) {
    Json::Value config = Config("/plain.bin", 1);
    c.edit(&config);
    face::FaceDetector2Model model;
    EXPECT_EQ(model.Load(config), c.code) << c.what;
  }
}

TEST(OpenCvHaarConverter, ConvertsTheFrontalFaceCascade) {
  test::TempDir dir;
  const std::string xml = std::string(kOpenCvCascades) + "haarcascade_frontalface_default.xml";
  ASSERT_EQ(tools::ConvertOpenCvHaarCascade(xml, dir.Path(), "frontal"), 0);
  JsonConfigHelper config;
  ASSERT_EQ(config.LoadFromFile(dir.File("frontal.json")), 0);
  // The file names its cascade relative to the folder; the loader gives the folder.
  EXPECT_FALSE(config.HasKey("common_path"));
  config.GetMember("common_path") = dir.Path();
  face::FaceDetector2Model model;
  ASSERT_EQ(model.Load(config.GetRoot()), 0);
  const HaarCascadeModel& cascade = model.GetCascade();
  EXPECT_EQ(cascade.mWindowWidth, 24);
  EXPECT_EQ(cascade.mWindowHeight, 24);
  ASSERT_EQ(cascade.mStageCount, 25);
  EXPECT_EQ(cascade.mStageSizes.front(), 9);
  EXPECT_EQ(cascade.mStageSizes.back(), 200);
  EXPECT_EQ(cascade.mStumps.size(), 2913u);
  // The expected threshold is the XML value less 1e-5, taken in double and then narrowed to float,
  // because the file form stores 32 bits. Without the same rounding the exact comparison would
  // fail.
  EXPECT_EQ(cascade.mStageThresholds[0], double(float(-5.0425500869750977 - 1e-5)));
  // The first feature: rectangles "6 4 12 9 -1." and "6 7 12 3 3.".
  const HaarFeature& f = cascade.mFeatures[0];
  // OpenCV gives x, y, width and height; the plain form holds exclusive edges, so 6 4 12 9 becomes
  // right 6 + 12 = 18 and bottom 4 + 9 = 13.
  EXPECT_EQ(f.mLeft, (std::vector<uint32_t>{6, 6}));
  EXPECT_EQ(f.mTop, (std::vector<uint32_t>{4, 7}));
  EXPECT_EQ(f.mRight, (std::vector<uint32_t>{18, 18}));
  EXPECT_EQ(f.mBottom, (std::vector<uint32_t>{13, 10}));
  EXPECT_EQ(f.mRawWeights, (std::vector<double>{-1, 3}));
  EXPECT_EQ(cascade.mStumps[0].mThreshold, double(float(-3.1511999666690826e-02)));
  EXPECT_EQ(cascade.mStumps[0].mLeftValue, double(float(2.0875380039215088)));
  EXPECT_EQ(cascade.mStumps[0].mRightValue, double(float(-2.2172100543975830)));
  std::string notice;
  ASSERT_EQ(ReadFileToString(dir.File("frontal.LICENSE.txt"), &notice), 0);
  EXPECT_NE(notice.find("Intel"), std::string::npos);
}

TEST(OpenCvHaarConverter, RefusesWhatThePlainFormCannotHoldAndSaysWhy) {
  test::TempDir dir;
  const std::string base = kOpenCvCascades;
  const struct {
    std::string path;
    int code;
    std::string message;  // after "<path>: "
  } cases[] = {
      {base + "haarcascade_frontalface_alt2.xml", -10001,
       "stage 0, weak classifier 0: a tree of 2 splits and 3 leaves; only single-split stumps "
       "can be converted"},
      {base + "haarcascade_fullbody.xml", -10001,
       "feature 27: tilted by 45 degrees; only upright features can be converted"},
      {base + "haarcascade_licence_plate_rus_16stages.xml", -10001,
       "no \"cascade\" node (the old cascade format); only the current format can be converted"},
      {dir.File("none.xml"), -10012, "cannot read the file (No such file or directory)"},
      {dir.Write("bad.xml", "<opencv_storage><cascade>"), -10000,
       "not readable as a cascade: Input file is invalid"},
  };
  for (const auto& c : cases) {
    PlainCascade out;
    std::string error;
    EXPECT_EQ(tools::ReadOpenCvHaarCascade(c.path, &out, &error), c.code) << c.path;
    EXPECT_EQ(error, c.path + ": " + c.message);
    EXPECT_TRUE(out.stages.empty()) << c.path;
    // The converter must pass on the reader's code and message unchanged. Its output folder is
    // checked once after the loop, so a folder created in any of the cases would show.
    EXPECT_EQ(tools::ConvertOpenCvHaarCascade(c.path, dir.File("out"), "x", &error), c.code);
    EXPECT_EQ(error, c.path + ": " + c.message);
  }
  EXPECT_FALSE(FileExists(dir.File("out")));  // nothing is created for a refused cascade
}

// Both missing levels of models/face have to be created. In the second half the cascade is the
// same good one, so the refusal comes from the output path alone: plain is a file, and no folder
// can be made below it.
TEST(OpenCvHaarConverter, CreatesTheOutputFolderOrSaysWhyNot) {
  test::TempDir dir;
  const std::string xml = std::string(kOpenCvCascades) + "haarcascade_frontalface_default.xml";
  const std::string nested = dir.File("models/face");
  std::string error;
  ASSERT_EQ(tools::ConvertOpenCvHaarCascade(xml, nested, "frontal", &error), 0) << error;
  EXPECT_TRUE(error.empty());
  for (const char* file : {"/frontal.bin", "/frontal.json", "/frontal.LICENSE.txt"})
    EXPECT_TRUE(FileExists(nested + file)) << file;

  // A file where a folder of the output path should be.
  const std::string blocked = dir.Write("plain", "") + "/models";
  EXPECT_EQ(tools::ConvertOpenCvHaarCascade(xml, blocked, "frontal", &error), -10016);
  EXPECT_EQ(error, blocked + ": cannot create the output folder (a part of the path is not a folder)");
}

}  // namespace
}  // namespace tavri
