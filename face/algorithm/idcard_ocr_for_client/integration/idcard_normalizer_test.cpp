/*
 * Checks the identity number reader stage by stage: loading parameters and model, placing the
 * search rectangle below the eyes, finding the digit line, turning it level, classifying one digit
 * and scoring the print colour. The stages share a NormalizerWork, in which each leaves scale,
 * rectangles and digit boxes for the next; the tests fill in by hand just the fields their stage
 * reads, so a stage can fail without the ones before it. Expected rectangles and scores follow
 * from the default parameters, so changing a default moves many of these numbers. Classifiers are
 * written to temporary files with zero weights, which makes their scores known in advance.
 */
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_normalizer.h"

#include <array>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "testsupport/log_capture.h"
#include "testsupport/svm_model_writer.h"
#include "testsupport/synthetic_card.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

using face::module::IdcardOcrResult;

constexpr int kDefaultDimension = 10 * 16 * 31;  // (32 / 3) x (48 / 3) cells of 31

// ---- parameters, model and Init ----

// Every field in member order.
auto Fields(const IdcardNormalizerParam& p) {
  // The tuple holds copies of the fields, so one comparison covers the whole parameter set. A new
  // field has to be added here and in both expected tuples, or the tests will not notice it.
  return std::make_tuple(p.mDetectX, p.mDetectY, p.mDetectW, p.mDetectH, p.mWidth, p.mHeight, p.mHogBinSize,
                         p.mWindowsRatio, p.mEnlarge, p.mFillSize, p.mIdDigitals, p.mNotUseNameNormalizer);
}

TEST(IdcardNormalizerParam, AbsentKeysKeepTheDefaults) {
  IdcardNormalizerParam param;
  ASSERT_EQ(param.Load("{}"), 0);
  EXPECT_EQ(Fields(param), std::make_tuple(-7.0, 2.4, 10.3, 3.3, 32, 48, 3, 12, 2, 30, 18, false));
}

TEST(IdcardNormalizerParam, ReadsEveryKeyPlainOrComplemented) {
  const std::string text =
      "{\"detectX\": -6.5, \"detectY\": 2.5, \"detectW\": 10, \"detectH\": 3, \"width\": 24, \"height\": 36,"
      " \"hogBinSize\": 4, \"windowsRatio\": 10, \"enlarge\": 0, \"fillSize\": 20, \"idDigitals\": 18,"
      " \"not_use_name_normalizer\": true}";
  // The same text with its bytes inverted must load to the same values, so the loop below runs
  // every expectation on both forms.
  std::string complemented;
  ASSERT_EQ(InvertBytes(text, &complemented), 0);
  for (const std::string& config : {text, complemented}) {
    IdcardNormalizerParam param;
    ASSERT_EQ(param.Load(config), 0);
    EXPECT_EQ(Fields(param), std::make_tuple(-6.5, 2.5, 10.0, 3.0, 24, 36, 4, 10, 0, 20, 18, true));
  }
}

// Three kinds of refusal are kept apart: -10300 for text that does not parse, -10309 for a value
// of the wrong type and -10031 for a readable value outside its range. The size limit counts whole
// HOG cells: with the default bin of 3, a width of 8 gives 8 / 3 = 2 cells and is refused, while 9
// gives 3 and passes.
TEST(IdcardNormalizerParam, RefusesTextsAndValuesItCannotUse) {
  const struct {
    const char* config;
    int expected;
  } cases[] = {
      {"{\"width\": ", -10300},
      {"{\"width\": \"wide\"}", -10309},
      {"{\"detectX\": [1]}", -10309},
      {"{\"not_use_name_normalizer\": \"yes\"}", -10309},
      {"{\"idDigitals\": 17}", -10031},
      {"{\"idDigitals\": 1}", -10031},
      {"{\"hogBinSize\": 0}", -10031},
      {"{\"width\": 8}", -10031},   // 2 cells of 3
      {"{\"height\": 8}", -10031},
      {"{\"width\": 9, \"height\": 9}", 0},  // 3 cells each
      {"{\"enlarge\": -1}", -10031},
  };
  for (const auto& c : cases) {
    IdcardNormalizerParam param;
    EXPECT_EQ(param.Load(c.config), c.expected) << c.config;
  }
}

// Both path keys are required, and leaving out either gives -10302. A key that is present but
// holds an array gives -10309 instead.
TEST(IdcardNormalizerModel, JoinsTheModelPathToTheCommonPath) {
  const struct {
    const char* config;
    int expected;
  } cases[] = {
      {"{\"common_path\": \"/models/\", \"modelPath\": \"digits.bin\"}", 0},
      {"{\"common_path\": \"/models/\"}", -10302},
      {"{\"modelPath\": \"digits.bin\"}", -10302},
      {"{\"common_path\": \"/models/\", \"modelPath\": [\"digits.bin\"]}", -10309},
      {"not JSON", -10300},
  };
  for (const auto& c : cases) {
    IdcardNormalizerModel model;
    EXPECT_EQ(model.Load(c.config), c.expected) << c.config;
    if (c.expected == 0) {
      EXPECT_EQ(model.mModelFile, "/models/digits.bin");
    }
  }
}

// Builds a machine whose weights are all zero, so its score is -rho whatever the image shows. The
// class id is the character code of the digit, and the record's name is that same character.
test::SvmContainerRecord Machine(int32_t classId, int dimension, double rho) {
  test::SvmContainerRecord record;
  record.classId = classId;
  record.name = std::string(1, char(classId));
  record.svm.q.assign(size_t(dimension), 0);
  record.svm.rho = rho;
  return record;
}

TEST(IdcardNormalizer, InitLoadsAClassifierOfTheFeatureDimension) {
  test::TempDir dir;
  test::WriteSvmContainer(dir.File("good.bin"), {Machine('0', kDefaultDimension, 0.0)});
  // One cell of 31 values short: 4960 - 31 = 4929. The file itself is well formed, so only the
  // comparison with the feature length of the parameters can refuse it.
  test::WriteSvmContainer(dir.File("short.bin"), {Machine('0', kDefaultDimension - 31, 0.0)});
  dir.Write("garbage.bin", "this is no classifier");
  IdcardNormalizerParam param;
  const struct {
    const char* file;
    int expected;
  } cases[] = {{"good.bin", 0}, {"missing.bin", -10004}, {"garbage.bin", -10001}, {"short.bin", -14}};
  // A new model and reader for each file keep a successful Init from hiding a later failure.
  for (const auto& c : cases) {
    IdcardNormalizerModel model;
    model.mModelFile = dir.File(c.file);
    IdcardNormalizer reader;
    EXPECT_EQ(reader.Init(param, &model), c.expected) << c.file;
  }
  IdcardNormalizer reader;
  EXPECT_EQ(reader.Init(param, nullptr), -10008);
  IdcardNormalizerModel model;
  model.mModelFile = dir.File("good.bin");
  // Set directly on the field, past the check in Load. The model file is the good one, so -10031
  // shows that Init checks the parameters again itself.
  param.mIdDigitals = 1;
  EXPECT_EQ(reader.Init(param, &model), -10031);
}

// ---- card geometry ----

// A portrait whose eye centres are left and right (corners 10 px either side).
face::FaceResult EyesAt(Point2Df left, Point2Df right) {
  // The corners lie evenly about each centre, so their mean is the point asked for. The face box
  // stays the same for every pair of eyes; differences between the results therefore come from the
  // eyes alone.
  return test::PortraitWithEyes({Point2Df{left.x - 10, left.y}, Point2Df{left.x + 10, left.y},
                                 Point2Df{right.x - 10, right.y}, Point2Df{right.x + 10, right.y}},
                                Rect(400, 100, 100, 100));
}

class CardGeometry : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mFrame.Create(640, 404, 3), 0); }

  int Locate(const face::FaceResult& portrait) {
    // Clears what the previous call left, because several tests call this in a loop and an old
    // rectangle or pointer could otherwise satisfy a later check.
    mWork = NormalizerWork();
    mWorking = nullptr;
    return mReader.LocateNumberRegion(mFrame, portrait, &mWork, &mScaled, &mWorking);
  }

  IdcardNormalizer mReader;
  ImageBaseCImg<unsigned char> mFrame, mScaled;
  NormalizerWork mWork;
  // Points at mFrame when no scaling was needed and at mScaled otherwise; it owns nothing.
  const ImageBaseCImg<unsigned char>* mWorking = nullptr;
};

// The eye distance D is 535 - 475 = 60, and the default factors are applied from the left eye: x =
// 475 - 7 x 60 = 55 and y = 137 + 2.4 x 60 = 281. The full size would be 618 x 198, but the right
// edge is held at 640 + 12 = 652 and the bottom at 404 + 12 = 416, which leaves 597 x 135. The eye
// line is the stretch between the centres grown by 2 on each side.
TEST_F(CardGeometry, SearchRectangleBelowTheEyesOfAnUnscaledCard) {
  ASSERT_EQ(Locate(EyesAt({475, 137}, {535, 137})), 0);
  EXPECT_EQ(mWork.scale, 1.0);
  EXPECT_EQ(mWorking, &mFrame);
  EXPECT_EQ(mWork.searchRect, Rect(55, 281, 597, 135));  // 0.2 D past the right and bottom edges
  EXPECT_EQ(mWork.eyeLineRect, Rect(473, 135, 64, 4));
}

// Here x = 300 - 420 = -120 is moved to 0 while the width stays 10.3 x 60 = 618, rather than
// losing the 120 pixels cut off. The bottom is still limited: 416 - 244 = 172.
TEST_F(CardGeometry, ClippedAtTheLeftEdgeKeepsTheFullWidth) {
  ASSERT_EQ(Locate(EyesAt({300, 100}, {360, 100})), 0);
  EXPECT_EQ(mWork.searchRect, Rect(0, 244, 618, 172));
}

TEST_F(CardGeometry, ScalesOnlyOutsideFiftyToOneHundredPixels) {
  const struct {
    double distance;
    double scale;
  } cases[] = {{50, 1.0}, {100, 1.0}, {49.9, 50 / 49.9}, {100.1, 100 / 100.1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    ASSERT_EQ(Locate(EyesAt({300, 100}, {300 + c.distance, 100})), 0);
    // Compared within a few units of the last place, because the distance is recovered from
    // coordinates such as 300 + 49.9 and carries rounding.
    EXPECT_DOUBLE_EQ(mWork.scale, c.scale);
    if (c.scale == 1.0) {
      EXPECT_EQ(mWorking, &mFrame);
    } else {
      EXPECT_EQ(mWorking, &mScaled);
      EXPECT_EQ(mScaled.GetWidth(), unsigned(std::round(640 * c.scale)));
      // The eyes are scaled with the frame: D is 50 or 100 in the working image.
      const double d = c.distance * c.scale;
      EXPECT_EQ(mWork.eyeLineRect.width, unsigned(d + 4));
    }
  }
}

// With D = 60 the first rectangle would start at y = 380 + 144 = 524, below the 404 rows, and the
// second at x = 1200 - 420 = 780, right of the 640 columns. The tiny distances fail on the scale
// instead: 640 x 50 / 7.8 is about 4103 columns, and a distance of zero has no scale at all.
TEST_F(CardGeometry, RefusesEyesThatPlaceNoRectangle) {
  const struct {
    const char* name;
    Point2Df left, right;
  } cases[] = {
      {"near the bottom edge", {300, 380}, {360, 380}},
      {"past the right edge", {1200, 100}, {1260, 100}},
      {"coinciding (t = 0)", {300, 100}, {300, 100}},
      {"t = 0.01 (a 3.2e6 pixel wide image)", {300, 100}, {300.01, 100}},
      {"t = 7.8 (4103 pixels wide)", {300, 100}, {307.8, 100}},
      {"right eye left of the left eye", {360, 100}, {300, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Locate(EyesAt(c.left, c.right)), -6200) << c.name;
  }
}

TEST_F(CardGeometry, MissingEyeCornerIsReported) {
  face::FaceResult portrait = EyesAt({475, 137}, {535, 137});
  // These eyes gave a valid rectangle in the first geometry test, so the missing corner is the
  // only possible cause. It has its own code, different from the -6200 for eyes that are present
  // but badly placed.
  portrait.mFaceAlign.mLandmarks.RemovePoint("right_eye_right");
  EXPECT_EQ(Locate(portrait), -3403);
}

// ---- segmentation ----

class Segmentation : public ::testing::Test {
 protected:
  void SetUp() override { mWork.eyeLineRect = Rect(0, 0, 64, 4); }  // minSpan 288, widths below 25.6

  IdcardNormalizer mReader;
  NormalizerWork mWork;
};

TEST_F(Segmentation, PairHeightsMayDifferByAFactorOfUpTo0_7) {
  // Inner boxes at the first three expected centres of a 7 / 10 pair
  // 286 apart: 286 x (0.7, 1.4176, 2.1529) / 14.3 = 14.0, 28.4, 43.1.
  for (const unsigned firstHeight : {7u, 6u}) {
    SCOPED_TRACE(firstHeight);
    const std::vector<Rect> candidates = {Rect(0, 10, 6, firstHeight), Rect(14, 9, 6, 8), Rect(28, 9, 6, 8),
                                          Rect(43, 9, 6, 8), Rect(286, 8, 6, 10)};
    std::vector<int> pair;
    std::vector<Rect> line;
    // Count and sum start at values no result has, which proves that the search writes both even
    // when it finds nothing.
    int count = -1;
    double sum = -1;
    ASSERT_EQ(mReader.SearchDigitLine(candidates, &pair, &line, &count, &sum, 286), 0);
    if (firstHeight == 7) {
      EXPECT_EQ(count, 5);
      EXPECT_EQ(pair, (std::vector<int>{0, 4}));
      EXPECT_EQ(line.size(), 5u);
    } else {
      // Finding no line is not an error: the call still returns 0, with a count of 0, the sum at
      // 1e10 and both lists empty.
      EXPECT_EQ(count, 0);
      EXPECT_EQ(sum, 1e10);
      EXPECT_TRUE(pair.empty());
      EXPECT_TRUE(line.empty());
    }
  }
}

TEST_F(Segmentation, FullLineWithOneUnevenGapIsRejected) {
  // 18 boxes 100 apart, the gap after box 8 widened: the trimmed mean gap is 100.
  for (const int gap : {129, 131}) {
    SCOPED_TRACE(gap);
    std::vector<Rect> candidates;
    // The boxes after box 8 all move by the same amount, so just one gap changes: with 131, box 9
    // starts at 931 instead of 900.
    for (int i = 0; i < 18; ++i) candidates.push_back(Rect(100 * i + (i > 8 ? gap - 100 : 0), 0, 14, 100));
    std::vector<int> pair;
    std::vector<Rect> line;
    int count = 0;
    double sum = 0;
    ASSERT_EQ(mReader.SearchDigitLine(candidates, &pair, &line, &count, &sum, 288), 0);
    // Without the pair of both ends the best line has 17 boxes.
    EXPECT_EQ(count, gap == 129 ? 18 : 17);
  }
}

// Dark blocks on a bright 400 x 60 binary image.
ImageBaseCImg<unsigned char> BinaryWithBlocks(const std::vector<Rect>& blocks) {
  // The rectangles must lie inside 400 x 60, since pixels are written without a bounds check. The
  // loops run through GetRight and GetBottom themselves, so those edges are painted too.
  ImageBaseCImg<unsigned char> binary(400, 60, 1);
  unsigned char* data = binary.GetData();
  std::fill(data, data + 400 * 60, 255);
  for (const Rect& b : blocks) {
    for (int64_t y = b.y; y <= b.GetBottom(); ++y) {
      for (int64_t x = b.x; x <= b.GetRight(); ++x) data[y * 400 + x] = 0;
    }
  }
  return binary;
}

TEST_F(Segmentation, TenRegionsOrFewerGiveNoCandidates) {
  // The bright background is one region: 9 blocks make 10 regions, 10 make 11.
  for (const int blocks : {9, 10}) {
    // The outer pair comes first, with centres 340 apart. Divided into 17 steps that is 20 per
    // digit, so the inner blocks added below sit exactly on expected places.
    std::vector<Rect> line = {Rect(10, 10, 10, 20), Rect(350, 10, 10, 20)};
    for (int t = 1; t <= blocks - 2; ++t) line.push_back(Rect(10 + 20 * t, 10, 10, 20));
    std::vector<Rect> boxes;
    int count = -1;
    double sum = -1;
    ASSERT_EQ(mReader.SegmentNumberLine(BinaryWithBlocks(line), mWork, &boxes, &count, &sum), 0);
    EXPECT_EQ(count, blocks == 9 ? 0 : 10) << blocks;
    // Ten blocks are enough to find the line, and the places without a block are filled in, which
    // brings the result to 18 boxes.
    EXPECT_EQ(boxes.size(), blocks == 9 ? 0u : 18u) << blocks;
  }
}

TEST_F(Segmentation, ShortLineIsCompletedFromThePairInTheCommonSize) {
  // Twelve dark blocks 20 apart: the pair at x 10 and 350 and ten inner
  // ones; the second largest width is 11, height 21.
  std::vector<Rect> blocks = {Rect(10, 10, 10, 20), Rect(350, 10, 9, 20)};
  for (int t = 1; t <= 10; ++t) blocks.push_back(Rect(10 + 20 * t, 10, 10, 20));
  // The common size is taken from the second largest width and height, so a single oversized blob
  // like this one does not set the size of every digit.
  blocks[4] = Rect(70, 9, 12, 22);  // the largest
  blocks[7] = Rect(130, 10, 11, 21);
  const ImageBaseCImg<unsigned char> binary = BinaryWithBlocks(blocks);
  std::vector<Rect> boxes;
  int count = 0;
  double sum = 0;
  ASSERT_EQ(mReader.SegmentNumberLine(binary, mWork, &boxes, &count, &sum), 0);
  EXPECT_EQ(count, 12);
  // Pair re-sized about its real centres: x = round(10 + 5 - 5.5) = 10 (half
  // away from zero), round(350 + 4.5 - 5.5) = 349; between them
  // round(10 + 339 j / 17); then grown by 2 on every side.
  const int xs[18] = {10, 30, 50, 70, 90, 110, 130, 150, 170, 189, 209, 229, 249, 269, 289, 309, 329, 349};
  ASSERT_EQ(boxes.size(), 18u);
  // The size is 11 + 4 by 21 + 4. The height is re-centred like the width: round(20 - 10.5) = 10,
  // less the border of 2 gives y = 8.
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(boxes[i], Rect(xs[i] - 2, 8, 15, 25)) << i;
}

// Pieces of a broken digit lie above each other, while neighbouring digits lie side by side, so
// boxes join only across a vertical gap of at most one row. In the column case the third box is 7
// rows below the first and can join only after the last box has bridged them, so a single pass in
// list order would not be enough.
TEST_F(Segmentation, OnlyVerticallyTouchingPiecesMerge) {
  const struct {
    const char* name;
    std::vector<Rect> boxes;
    std::vector<Rect> merged;
  } cases[] = {
      {"one-pixel gap", {Rect(0, 0, 10, 10), Rect(2, 11, 10, 10)}, {Rect(0, 0, 12, 21)}},
      {"two-pixel gap", {Rect(0, 0, 10, 10), Rect(2, 12, 10, 10)}, {Rect(0, 0, 10, 10), Rect(2, 12, 10, 10)}},
      {"side by side", {Rect(0, 0, 10, 10), Rect(10, 0, 10, 10)}, {Rect(0, 0, 10, 10), Rect(10, 0, 10, 10)}},
      {"three pieces in a column",
       {Rect(0, 0, 10, 5), Rect(30, 0, 5, 5), Rect(0, 12, 10, 5), Rect(1, 6, 8, 5)},
       {Rect(0, 0, 10, 17), Rect(30, 0, 5, 5)}},
  };
  for (const auto& c : cases) {
    std::vector<Rect> boxes = c.boxes;
    std::vector<int> indices;
    for (size_t i = 0; i < boxes.size(); ++i) indices.push_back(int(i));
    EXPECT_EQ(mReader.MergeTouchingBoxes(boxes, indices), 0);
    std::vector<Rect> remaining;
    // The merge writes the united rectangle back into the box list and drops the absorbed index,
    // so the result has to be read through the remaining indices.
    for (const int i : indices) remaining.push_back(boxes[size_t(i)]);
    EXPECT_EQ(remaining, c.merged) << c.name;
  }
}

TEST_F(Segmentation, DeskewTurnsOnlyLinesOfAtLeastOneDegree) {
  ImageBaseCImg<unsigned char> image(200, 100, 3);
  for (const int rise : {1, 2}) {  // 0.57 and 1.15 degrees over 100 pixels
    SCOPED_TRACE(rise);
    NormalizerWork work;
    work.eyeLineRect = Rect(50, 10, 64, 4);
    work.digitBoxes = {Rect(0, 40, 10, 20), Rect(50, 40, 10, 20), Rect(100, 40 + rise, 10, 20)};
    ImageBaseCImg<unsigned char> rotated;
    const ImageBaseCImg<unsigned char>* deskewed = nullptr;
    ASSERT_EQ(mReader.DeskewByNumberLine(image, &work, true, &rotated, &deskewed), 0);
    if (rise == 1) {
      // Below one degree nothing is resampled: the result points at the input image and the boxes
      // keep their coordinates.
      EXPECT_EQ(deskewed, &image);
      EXPECT_EQ(work.digitBoxes[2], Rect(100, 41, 10, 20));
    } else {
      EXPECT_EQ(deskewed, &rotated);
      EXPECT_EQ(rotated.GetWidth(), 200u);
      EXPECT_EQ(rotated.GetHeight(), 100u);
      // The boxes are turned together with the image. A rise of 2 becomes level, with one pixel
      // allowed for rounding, and the box size stays as it was.
      EXPECT_LE(std::abs(work.digitBoxes[2].y - work.digitBoxes[0].y), 1);
      EXPECT_EQ(work.digitBoxes[2].width, 10u);
    }
  }
}

// ---- character reading ----

class DigitReading : public ::testing::Test {
 protected:
  // Initialises with the default parameters, so the machines passed in must have kDefaultDimension
  // weights or Init refuses them.
  int InitWith(const std::vector<test::SvmContainerRecord>& machines) {
    test::WriteSvmContainer(mDir.File("digits.bin"), machines);
    mModel.mModelFile = mDir.File("digits.bin");
    return mReader.Init(IdcardNormalizerParam(), &mModel);
  }

  test::TempDir mDir;
  // Declared before mReader and so destroyed after it, which keeps the pointer given to Init valid
  // for the reader's whole life.
  IdcardNormalizerModel mModel;
  IdcardNormalizer mReader;
  ImageBaseCImg<unsigned char> mCrop{18, 32, 3};
};

// Classes 7 and 1 both score 1.5 and class 3 scores 0.5. The winner is the machine stored first,
// not the one with the lower character code.
TEST_F(DigitReading, TieGoesToTheFirstClass) {
  // Zero weights: every machine scores -rho.
  ASSERT_EQ(InitWith({Machine('7', kDefaultDimension, -1.5), Machine('1', kDefaultDimension, -1.5),
                      Machine('3', kDefaultDimension, -0.5)}),
            0);
  int classId = 0;
  // Sum and scores start non-empty to show that the call adds to them: 10 + 1.5 = 11.5, and 1.5
  // goes behind the 4.0 already there. The caller must therefore clear them before a new line.
  double sum = 10.0;
  std::vector<double> scores = {4.0};
  ASSERT_EQ(mReader.ClassifyDigit(mCrop, &classId, &sum, &scores), 0);
  EXPECT_EQ(classId, '7');
  EXPECT_EQ(sum, 11.5);
  EXPECT_EQ(scores, (std::vector<double>{4.0, 1.5}));
}

TEST_F(DigitReading, NoClassAboveTheFloorIsRefused) {
  // The scores are -1e10 and -2e10, so even the better one does not rise above the floor. The call
  // fails and leaves the class id and the score list as they were.
  ASSERT_EQ(InitWith({Machine('7', kDefaultDimension, 1e10), Machine('1', kDefaultDimension, 2e10)}), 0);
  int classId = 0;
  double sum = 0.0;
  std::vector<double> scores;
  EXPECT_EQ(mReader.ClassifyDigit(mCrop, &classId, &sum, &scores), -10031);
  EXPECT_EQ(classId, 0);
  EXPECT_TRUE(scores.empty());
}

// ---- print colour ----

// A light image with 3-pixel bars of the number colour right of x = 200 and
// of the label colour left of it; colours given as (B, G, R).
ImageBaseCImg<unsigned char> Bars(std::array<int, 3> numberBgr, std::array<int, 3> labelBgr, bool label) {
  ImageBaseCImg<unsigned char> image(520, 120, 3);
  unsigned char* data = image.GetData();
  const size_t plane = 520 * 120;
  std::fill(data, data + 3 * plane, 230);
  auto bar = [&](int x0, const std::array<int, 3>& bgr) {
    for (int y = 45; y < 65; ++y) {
      for (int x = x0; x < x0 + 3; ++x) {
        // The image is stored plane by plane with red first, while the colours are given blue
        // first, hence the index 2 - c.
        for (int c = 0; c < 3; ++c) data[size_t(c) * plane + size_t(y) * 520 + size_t(x)] = (unsigned char)bgr[size_t(2 - c)];
      }
    }
  };
  // The number bars run from x = 205 to 415, inside the span of the digit boxes used below; the
  // label bars end at 156, left of the first box at 200.
  for (int x = 205; x <= 420; x += 8) bar(x, numberBgr);
  if (label) {
    for (int x = 90; x <= 160; x += 8) bar(x, labelBgr);
  }
  return image;
}

// In the first case the label is brighter by 60 in every channel, and 60 / 60 + 60 / 60 = 2. In
// the second the blue difference of 5 is too small to divide by, so ratios are used: (120 / 60 +
// 110 / 50) x 100 / 105 = 4. A number without green or red would make those ratios divide by zero,
// and it scores 0 like print that is missing or of an unsuitable colour.
TEST(PrintColour, ComparesTheNumberWithItsLabel) {
  NormalizerWork work;
  work.searchRect = Rect(0, 0, 520, 120);  // window 10
  work.bestLevel = 0.27;
  work.digitBoxes = {Rect(200, 40, 14, 30), Rect(300, 40, 14, 30), Rect(400, 40, 14, 30)};
  const struct {
    const char* name;
    std::array<int, 3> number, label;
    bool hasLabel;
    double score;
  } cases[] = {
      {"difference form", {100, 60, 50}, {160, 120, 110}, true, 2.0},
      {"blue differs by exactly 5: ratio form", {100, 60, 50}, {105, 120, 110}, true, 4.0},
      {"number too green and red for its blue", {10, 150, 60}, {160, 120, 110}, false, 0.0},
      {"number without green and red", {100, 0, 0}, {102, 120, 110}, true, 0.0},
      {"no label print", {100, 60, 50}, {0, 0, 0}, false, 0.0},
  };
  IdcardNormalizer reader;
  for (const auto& c : cases) {
    IdcardOcrResult ocr;
    ASSERT_EQ(reader.CheckPrintColor(Bars(c.number, c.label, c.hasLabel), work, &ocr), 0) << c.name;
    EXPECT_NEAR(ocr.colorScore, c.score, 1e-12) << c.name;
  }
}

TEST(PrintColour, PureBlackPrintCountsAsNoPrint) {
  NormalizerWork work;
  work.searchRect = Rect(0, 0, 520, 120);
  work.bestLevel = 0.27;
  work.digitBoxes = {Rect(200, 40, 14, 30), Rect(400, 40, 14, 30)};
  // Must exist before the check runs, because the message is the only sign of why the score is 0;
  // the return code is still 0.
  test::LogCapture log;
  IdcardOcrResult ocr;
  IdcardNormalizer reader;
  ASSERT_EQ(reader.CheckPrintColor(Bars({0, 0, 0}, {160, 120, 110}, true), work, &ocr), 0);
  EXPECT_EQ(ocr.colorScore, 0.0);
  EXPECT_TRUE(log.Contains("can not get binary image."));
}

}  // namespace
}  // namespace tavri
