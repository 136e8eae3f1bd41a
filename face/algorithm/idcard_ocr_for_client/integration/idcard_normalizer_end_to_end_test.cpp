/*
 * End-to-end checks of the identity-number reader on drawn card fronts, where the printed text and
 * the place of each glyph are known. The fixture trains a digit classifier into a temporary
 * directory and loads it through the model and parameter classes, so a test starts from an
 * initialised reader. Most tests then make a card and run Normalize on its image and face,
 * comparing return code, text, boxes or scores; one calls the location and line-search steps
 * directly to see the working record.
 */
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "face/algorithm/idcard_ocr_for_client/integration/idcard_normalizer.h"
#include "testsupport/digit_classifier_trainer.h"
#include "testsupport/synthetic_card.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

using test::SyntheticCardFront;
using test::SyntheticCardOptions;

struct Layout {
  const char* name;
  double eyeDistance;
  double tiltDegrees;
};

// The reader is given the address of mModel, so the model is a member declared before mReader and
// is destroyed after it.
class NormalizerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteDigitClassifier(mDir.File("digits.bin"));
    IdcardNormalizerModel model;
    // The model path is the two strings joined as they are, so the slash after the directory has
    // to be supplied here.
    ASSERT_EQ(model.Load("{\"common_path\": \"" + mDir.Path() + "/\", \"modelPath\": \"digits.bin\"}"), 0);
    mModel = model;
    // With this key left out the flag stays false and Normalize ends in -10001, as the
    // rectification test shows.
    ASSERT_EQ(mParam.Load("{\"not_use_name_normalizer\": true}"), 0);
    ASSERT_EQ(mReader.Init(mParam, &mModel), 0);
  }

  test::TempDir mDir;
  IdcardNormalizerModel mModel;
  IdcardNormalizerParam mParam;
  IdcardNormalizer mReader;
};

// Numbers ending in X and beginning "15", and three drawn from a fixed seed.
std::vector<std::string> Numbers() {
  std::vector<std::string> numbers = {"11010519491231002X", "150102198807150036", "51010419770328392X"};
  // The standard fixes the output of mt19937 for a given seed, and taking it modulo 10 avoids
  // library-specific distributions, so the same numbers are drawn on each platform.
  std::mt19937 draw(23u);
  for (int n = 0; n < 3; ++n) {
    std::string text;
    for (int i = 0; i < 18; ++i) text.push_back(char('0' + draw() % 10u));
    numbers.push_back(text);
  }
  return numbers;
}

TEST_F(NormalizerEndToEnd, ReadsEveryNumberInEveryLayout) {
  const std::vector<std::string> numbers = Numbers();
  // Distances 40 and 130 lie outside [50, 100] and force a scaled working image, up and down
  // respectively; 60 needs no scaling, so the last layout varies the tilt alone.
  const Layout layouts[] = {{"unscaled", 60, 0}, {"eye distance 40", 40, 0}, {"eye distance 130", 130, 0},
                            {"tilt 3 degrees", 60, 3}};
  for (const Layout& layout : layouts) {
    for (const std::string& text : numbers) {
      SCOPED_TRACE(std::string(layout.name) + " " + text);
      SyntheticCardOptions options;
      options.number = text;
      options.eyeDistance = layout.eyeDistance;
      options.tiltDegrees = layout.tiltDegrees;
      SyntheticCardFront card;
      ASSERT_TRUE(test::MakeSyntheticCardFront(options, &card));
      face::module::IdcardOcrResult ocr;
      // Normalize receives both ocr and its own number member, so the two outputs overlap here.
      IdcardNumberResult& number = ocr.number;
      // One reader serves all 24 combinations, so buffers kept from one card must not affect the
      // next.
      ASSERT_EQ(mReader.Normalize(card.image, card.face, &number, &ocr, false, false), 0);
      EXPECT_EQ(number.text, text);
      ASSERT_EQ(number.charBoxes.size(), 18u);
      double sum = 0.0;
      for (size_t i = 0; i < 18; ++i) {
        const Rect& box = number.charBoxes[i];
        const Point2Df& c = card.glyphCentres[i];
        // The centres are in card coordinates, so boxes left at the scale of the working image
        // would miss them in the scaled layouts.
        EXPECT_TRUE(c.x >= box.x && c.x <= box.GetRight() && c.y >= box.y && c.y <= box.GetBottom())
            << "box " << i << " (" << box.x << ", " << box.y << ", " << box.width << ", " << box.height
            << ") centre (" << c.x << ", " << c.y << ")";
        if (i > 0) {
          EXPECT_GT(box.x, number.charBoxes[i - 1].x);
        }
        sum += number.charScores[i];
      }
      EXPECT_DOUBLE_EQ(number.score, sum);
      EXPECT_EQ(ocr.neimengLayout, text.compare(0, 2, "15") == 0);
    }
  }
}

TEST_F(NormalizerEndToEnd, NameFieldRectificationIsNotSupported) {
  IdcardNormalizerParam param;
  ASSERT_EQ(param.Load("{}"), 0);
  EXPECT_FALSE(param.mNotUseNameNormalizer);
  IdcardNormalizer reader;
  // Init accepts the default flag; the refusal comes only from Normalize.
  ASSERT_EQ(reader.Init(param, &mModel), 0);
  SyntheticCardFront card;
  ASSERT_TRUE(test::MakeSyntheticCardFront(SyntheticCardOptions(), &card));
  face::module::IdcardOcrResult ocr;
  EXPECT_EQ(reader.Normalize(card.image, card.face, &ocr.number, &ocr, false, false), -10001);
  // The number was read before the rectification was asked for.
  EXPECT_EQ(ocr.number.text, SyntheticCardOptions().number);
  EXPECT_EQ(ocr.number.charBoxes.size(), 18u);
}

TEST_F(NormalizerEndToEnd, NumberEndingPastTheEyesPassesThatOption) {
  SyntheticCardFront card;
  ASSERT_TRUE(test::MakeSyntheticCardFront(SyntheticCardOptions(), &card));
  face::module::IdcardOcrResult ocr;
  EXPECT_EQ(mReader.Normalize(card.image, card.face, &ocr.number, &ocr, false, true), 0);
  EXPECT_EQ(ocr.number.text, SyntheticCardOptions().number);
}

TEST_F(NormalizerEndToEnd, LineCompletedBetweenItsEndsKeepsTheLevelOfItsBoxes) {
  // Four places left blank: no level yields 18 boxes, so the line is the
  // pair of ends with 16 boxes placed between them.
  SyntheticCardOptions options;
  // Eight glyphs, four blanks and six glyphs still fill 18 places, but only 14 can be segmented.
  options.number = "11010519    31002X";
  SyntheticCardFront card;
  ASSERT_TRUE(test::MakeSyntheticCardFront(options, &card));
  NormalizerWork work;
  // The working pointer may refer to this image, so it has to stay alive until the line search is
  // done.
  ImageBaseCImg<unsigned char> scaled;
  const ImageBaseCImg<unsigned char>* working = nullptr;
  ASSERT_EQ(mReader.LocateNumberRegion(card.image, card.face, &work, &scaled, &working), 0);
  std::vector<Rect> boxes;
  IdcardNumberResult number;
  ASSERT_EQ(mReader.FindNumberLine(*working, work, &boxes, &number), 0);
  ASSERT_EQ(boxes.size(), 18u);
  EXPECT_EQ(work.digitBoxes, boxes);
  // The record starts at 0.0, so equality with the first level tried, 0.27, shows that the search
  // stored it.
  EXPECT_EQ(work.bestLevel, IdcardNormalizer::kLevels[0]);
  // The ends are the first and the last printed glyphs.
  EXPECT_TRUE(boxes.front().IsInside(Rect(card.glyphBoxes.front().x - 4, card.glyphBoxes.front().y - 4, 30, 40)));
  const Rect& last = card.glyphBoxes.back();
  EXPECT_LE(std::abs(boxes.back().GetCenter().x - (last.x + int(last.width / 2))), 2);
}

TEST_F(NormalizerEndToEnd, FaceMustLieTwoFaceWidthsFromTheLeftEdge) {
  SyntheticCardFront card;
  ASSERT_TRUE(test::MakeSyntheticCardFront(SyntheticCardOptions(), &card));
  // Two widths of the 120-pixel face make 240: a left edge exactly there is accepted, one pixel
  // less is refused.
  for (const int x : {240, 239}) {
    card.face.mFaceDet.mDetRect = Rect(x, 100, 120, 140);
    face::module::IdcardOcrResult ocr;
    EXPECT_EQ(mReader.Normalize(card.image, card.face, &ocr.number, &ocr, false, false), x == 240 ? 0 : -6201)
        << x;
  }
}

TEST_F(NormalizerEndToEnd, CardWithoutALabelPrintFailsTheColourCheck) {
  // The label area left of the number shows only the card itself, whose
  // colour is no bluer than the print's: the score stays near 2.
  SyntheticCardFront card;
  ASSERT_TRUE(test::MakeSyntheticCardFront(SyntheticCardOptions(), &card));
  face::module::IdcardOcrResult ocr;
  EXPECT_EQ(mReader.Normalize(card.image, card.face, &ocr.number, &ocr, true, false), -6206);
  // The score is read after a failing call, so it has to be filled in even when -6206 is returned.
  EXPECT_GT(ocr.colorScore, 0.0);
  EXPECT_LT(ocr.colorScore, 2.3);
}

}  // namespace
}  // namespace tavri
