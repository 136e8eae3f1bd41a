/*
 * Tests the date recognizer as a whole and stage by stage, on SVM models written to a temporary
 * directory for each test. One test draws a card back, lets the aligner cut the characters and
 * feeds its result straight to the recognizer. The others skip the aligner: they render character
 * crops by hand, or give the date rules a text and a score table, so one stage can be checked with
 * exact numbers. Init comes before recognition throughout, except where its absence is the thing
 * tested.
 */
#include "face/algorithm/idcard_ocr_for_client/integration/effective_date_recognizer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utility/status.h"
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_backside_aligner.h"
#include "testsupport/back_model_writer.h"
#include "testsupport/glyph_renderer.h"
#include "testsupport/json_text.h"
#include "testsupport/svm_model_writer.h"
#include "testsupport/synthetic_card_back.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

using face::module::IdcardOcrResult;

// Cuts the recognizer's section out of the whole captor config and sets the common path on it,
// since Init reads both from one object.
Json::Value RecConfig(const test::TempDir& dir, const test::BackModelOptions& options = {}) {
  Json::Value rec = test::BackCaptorConfig(dir.Path(), options)["rec"];
  rec["common_path"] = dir.Path() + "/";
  return rec;
}

class EffectiveDateRecognizerTest : public testing::Test {
 protected:
  // The model files have to exist before Init loads them. The test framework builds a new fixture
  // for each test, so neither directory nor recognizer is shared between tests.
  void SetUp() override {
    test::WriteBackModelDirectory(mDir.Path());
    ASSERT_EQ(mRecognizer.Init(RecConfig(mDir)), 0);
  }

  // A character crop as the aligner cuts it: a 20-pixel glyph in a box
  // 1.8 pitches wide and 1.8 digit heights high.
  static ImageBaseCImg<unsigned char> Crop(char c) {
    // 36 is 1.8 times the glyph height of 20, the same enlargement the aligner applies to its
    // boxes.
    const unsigned w = 24, h = 36, gh = 20;
    // The width follows the glyph's aspect relative to '0', capped at 16/28 of the height. '0'
    // gives 0.55 * 20 = 11 pixels, and a narrower glyph such as '1' gets less.
    const unsigned gw = unsigned(std::lround(std::min(test::GlyphAspect(c) / test::GlyphAspect('0') * 0.55, 16.0 / 28.0) * gh));
    const test::GlyphMask mask = test::RenderGlyph(c, gw, gh, false);
    ImageBaseCImg<unsigned char> crop(w, h, 3);
    const unsigned left = (w - gw) / 2, top = (h - gh) / 2;
    for (unsigned y = 0; y < h; ++y) {
      for (unsigned x = 0; x < w; ++x) {
        double a = 0.0;
        // The bounds test must come first: x - left and y - top are unsigned and would wrap around
        // outside the glyph.
        if (x >= left && y >= top && x < left + gw && y < top + gh) a = mask.At(x - left, y - top);
        // Dark glyph on a light ground: coverage 0 gives 222 and coverage 1 gives 40, equal in all
        // three channels.
        for (unsigned ch = 0; ch < 3; ++ch) crop.SetPixel(x, y, ch, static_cast<unsigned char>(std::lround(222 - 182 * a)));
      }
    }
    return crop;
  }
  // Text length and long-term flag are independent here, so a test can also build a pair that does
  // not match.
  static face::module::EffectiveDateResult Crops(const std::string& text, bool longTerm) {
    face::module::EffectiveDateResult result;
    result.found = true;
    result.longTerm = longTerm;
    result.characterCrops = std::make_shared<std::vector<ImageBaseCImg<unsigned char>>>();
    for (const char c : text) result.characterCrops->push_back(Crop(c));
    return result;
  }

  test::TempDir mDir;
  EffectiveDateRecognizer mRecognizer;
};

TEST_F(EffectiveDateRecognizerTest, ReadsTheDrawnDatesAtEveryTilt) {
  JsonConfigHelper alignConfig;
  // The aligner's Init fails without "common_path" and "klist", so both are given although the
  // path itself plays no part here.
  ASSERT_EQ(alignConfig.LoadFromString(R"({"common_path": "/", "param": {"klist": [0.3, 0.2, 0.1]}})", false), 0);
  IdcardBacksideAligner aligner;
  ASSERT_EQ(aligner.Init(alignConfig), 0);
  struct Case {
    const char* start;
    const char* end;
    bool longTerm;
    const char* readStart;
    const char* readEnd;
    double score;
  };
  const Case cases[] = {
      {"20150505", "20350505", false, "20150505", "20350505", 6},
      // Days 29 and 28 break the day rule: the end day is rewritten to 29.
      {"20160229", "20260228", false, "20160229", "20260229", 6},
      {"20091117", "20191117", false, "20091117", "20191117", 6},
      {"20101231", "", true, "20101231", "1", 3},  // the mark reads as some class
      // A start year of the 1900s is implausible: both dates are emptied.
      {"19991001", "20191001", false, "", "", -16},
  };
  for (const Case& c : cases) {
    // 1.4 and 3.0 degrees lie on either side of the 1.5 degrees above which the aligner turns the
    // crop, so both the unturned and the turned path are read, in both directions.
    for (const double tilt : {0.0, 1.4, -1.4, 3.0, -3.0}) {
      SCOPED_TRACE(testing::Message() << c.start << "-" << c.end << " tilt " << tilt);
      test::SyntheticCardBackOptions options;
      options.startDate = c.start;
      options.endDate = c.longTerm ? "" : c.end;
      options.longTerm = c.longTerm;
      options.tiltDegrees = tilt;
      test::SyntheticCardBack card;
      ASSERT_TRUE(test::MakeSyntheticCardBack(options, &card));
      IdcardOcrResult ocr;
      // Align refuses a result whose back side is not marked as found, so the test stands in for
      // the detection step.
      ocr.backside.found = true;
      const Rect& b = card.cardBox;
      // The aligner searches from 0.6 to 1.05 of this box's height. With the box at 88/104 of the
      // card's height, that is about 0.51 to 0.89 of the card.
      ocr.backside.box = Rect(b.x, b.y, unsigned(b.width * 0.9), unsigned(b.height * 88.0 / 104.0));
      ASSERT_EQ(aligner.Align(card.image, &ocr), 0);
      ASSERT_EQ(mRecognizer.RecognizeEffectiveDate(card.image, &ocr.effectiveDate), 0);
      EXPECT_EQ(ocr.effectiveDate.startDate, c.readStart);
      // The long-term mark is not a digit, so its text is checked only for being one character
      // long.
      if (!c.longTerm) {
        EXPECT_EQ(ocr.effectiveDate.endDate, c.readEnd);
      }
      if (c.longTerm) {
        EXPECT_EQ(ocr.effectiveDate.endDate.size(), 1u);
      }
      EXPECT_EQ(ocr.effectiveDate.score, c.score);
      // Nine is eight start digits plus the mark, sixteen is two full dates. The scores stay in
      // place even when an implausible reading empties both dates.
      EXPECT_EQ(ocr.effectiveDate.characterScores.size(), c.longTerm ? 9u : 16u);
    }
  }
}

TEST_F(EffectiveDateRecognizerTest, PlausibilityByPosition) {
  struct Case {
    const char* text;
    double p;
  };
  const Case cases[] = {
      {"2015050520350505", 6},
      {"201505052", 4},  // a mark of class 2 counts as a year's first digit
      {"201505051", 3},
      {"301505051", 2},  // a 9-crop reading is not penalised at position 0 or 8
      {"2015250520350505", -5},  // month digit 2: -10 + 1 instead of +2
  };
  // Outputs are made anew for each case: the size comparison at the end holds only if text and
  // scores start empty.
  for (const Case& c : cases) {
    std::string text;
    std::vector<double> scores;
    double p = -1.0;
    // The flag only completes the result. ClassifyCharacters receives just the crops, so a 9-crop
    // layout can be told only by their number.
    const auto result = Crops(c.text, std::string(c.text).size() == 9);
    ASSERT_EQ(mRecognizer.ClassifyCharacters(*result.characterCrops, &text, &scores, &p), 0);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(p, c.p) << c.text;
    EXPECT_EQ(scores.size(), text.size());
  }
}

TEST_F(EffectiveDateRecognizerTest, RepairsTheEndYearOnlyWhenConfigured) {
  // 2010 to 2012 is a span of two years, which the rules reject. Changing the last end digit to 5
  // gives five years. The empty image shows that the card is not needed once crops exist.
  auto result = Crops("2010050520120505", false);
  ASSERT_EQ(mRecognizer.RecognizeEffectiveDate(ImageBaseCImg<unsigned char>(), &result), 0);
  EXPECT_EQ(result.startDate, "20100505");
  EXPECT_EQ(result.endDate, "20150505");

  test::BackModelOptions plain;
  // Same models and same crops with the rules switched off: the literal 2012 has to survive, which
  // ties the repair above to the option.
  plain.refine = false;
  EffectiveDateRecognizer literal;
  ASSERT_EQ(literal.Init(RecConfig(mDir, plain)), 0);
  result = Crops("2010050520120505", false);
  ASSERT_EQ(literal.RecognizeEffectiveDate(ImageBaseCImg<unsigned char>(), &result), 0);
  EXPECT_EQ(result.endDate, "20120505");
}

// Covers a result without crops, twelve crops, which fit no layout, and sixteen crops marked
// long-term, where the count is valid only for the other layout.
TEST_F(EffectiveDateRecognizerTest, RefusesCropCountsAndWorksOnlyAfterInit) {
  face::module::EffectiveDateResult result;
  EXPECT_EQ(mRecognizer.RecognizeEffectiveDate(ImageBaseCImg<unsigned char>(), &result), status::kDateCharsNotFound);
  result = Crops("201505052035", false);
  EXPECT_EQ(mRecognizer.RecognizeEffectiveDate(ImageBaseCImg<unsigned char>(), &result), status::kDateCharsUnusable);
  result = Crops("2015050520350505", true);
  EXPECT_EQ(mRecognizer.RecognizeEffectiveDate(ImageBaseCImg<unsigned char>(), &result), status::kDateCharsUnusable);
  EffectiveDateRecognizer fresh;
  // A complete 16-crop reading, so that the missing Init is the one reason left to refuse.
  result = Crops("2015050520350505", false);
  EXPECT_EQ(fresh.RecognizeEffectiveDate(ImageBaseCImg<unsigned char>(), &result), status::kNotInitialized);
}

// Scores per position: zero except the given (position, digit, score).
std::vector<EffectiveDateRecognizer::DigitScores> Scores(
    std::initializer_list<std::tuple<size_t, int, double>> set) {
  // Sixteen positions by ten digit values. Positions and digits index the table unchecked, so they
  // must stay within 0 to 15 and 0 to 9.
  std::vector<EffectiveDateRecognizer::DigitScores> P(16, EffectiveDateRecognizer::DigitScores(10, 0.0));
  for (const auto& [k, v, s] : set) P[k][size_t(v)] = s;
  return P;
}

// Runs the date rules without images or models. In the tie case the four candidates each change
// one digit of 10-21 and give spans of 10, 15, 10 and 5 years. With equal scores 1621 is the
// largest number, so the start year becomes 2016.
TEST(EffectiveDateRefinement, RewritesTheDigitsOfBestScore) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<EffectiveDateRecognizer::DigitScores> P;
    const char* repaired;
  };
  const Case cases[] = {
      {"one end-year digit", "2010050520120505", Scores({{11, 5, 0.5}}), "2010050520150505"},
      // 2010-2021: candidates 1020, 1025, 1121, 1621 all score 0: the highest number wins.
      {"tie to the higher number", "2010050520210505", Scores({}), "2016050520210505"},
      {"score over number", "2010050520210505", Scores({{11, 5, 0.5}}), "2010050520250505"},
      {"consistent years stay", "2015050520350505", Scores({{11, 0, 9.0}}), "2015050520350505"},
      {"month pair", "2015050520350805", Scores({{13, 8, 1.0}}), "2015080520350805"},
      {"month kept by score", "2015050520350805", Scores({{5, 5, 1.0}, {13, 5, 1.0}, {13, 8, 0.9}}),
       "2015050520350505"},
      {"February 29 and March 1", "2016022920260301", Scores({}), "2016022920260301"},
      {"day pair", "2015051220350517", Scores({{15, 2, 1.0}}), "2015051220350512"},
      // A non-digit in the years leaves that stage alone; the months are still repaired.
      {"non-digit year", "20A0050520120805", Scores({{13, 5, 1.0}}), "20A0050520120505"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // The tables hold no negative score, so -1 marks a position whose score was not replaced.
    // Starting from 0 would hide that in the cases with an empty table.
    std::vector<double> scores(16, -1.0);
    EffectiveDateRecognizer::RefineDates(&text, &scores, c.P);
    EXPECT_EQ(text, c.repaired) << c.what;
    // Only rewritten positions are compared: each must now carry the table's score for its new
    // digit.
    for (size_t k = 0; k < 16; ++k) {
      if (text[k] != c.text[k]) {
        EXPECT_EQ(scores[k], c.P[k][size_t(text[k] - '0')]) << c.what << " position " << k;
      }
    }
  }
}

TEST(EffectiveDateRecognizerInit, RefusesSetsThatDoNotFitTheCharacterImage) {
  test::TempDir dir;
  test::WriteBackModelDirectory(dir.Path());
  // The feature length for a 24 x 40 character image with cells of 4: (6 - 2) * (10 - 2) * 31 =
  // 992.
  const size_t length = (24 / 4 - 2) * (40 / 4 - 2) * 31;
  // Class ids beyond the digits and a negative one: the kept scores must hold them.
  test::WriteSvmContainer(dir.File("wide_ids.svm"),
                          {{12, "twelve", test::QuantiseSvm(std::vector<double>(length, 0.0), -1.0, 1, -1)},
                           {-1, "minus", test::QuantiseSvm(std::vector<double>(length, 0.0), 0.0, 1, -1)},
                           {3, "three", test::QuantiseSvm(std::vector<double>(length, 0.0), 0.0, 1, -1)}});
  test::WriteSvmContainer(dir.File("empty.svm"), {});
  // One cell's 31 values short, 961 instead of 992, so the file is readable but does not fit the
  // image.
  test::WriteSvmContainer(dir.File("short.svm"),
                          {{0, "0", test::QuantiseSvm(std::vector<double>(length - 31, 0.0), 0.0, 1, -1)}});
  struct Case {
    const char* what;
    const char* key;
    Json::Value value;
    int code;
  };
  // The rect_width of 8 makes just two cells of 4, one below the minimum of three.
  const Case cases[] = {
      {"no machines", "model_path", "empty.svm", status::kSvmModelUnreadable},
      {"another length", "model_path", "short.svm", status::kSvmModelUnreadable},
      {"missing file", "model_path", "none.svm", status::kModelFileOpenFailed},
      {"cell size 0", "hog_bin_size", 0, status::kInvalidValue},
      {"under three cells", "rect_width", 8, status::kInvalidValue},
      {"wrong type", "context_based_date_refine", "yes", status::kJsonTypeError},
      {"ids beyond the digits", "model_path", "wide_ids.svm", 0},
  };
  for (const Case& c : cases) {
    Json::Value config = RecConfig(dir);
    // The model path sits at the top level of the section, the other keys under "param".
    if (std::string(c.key) == "model_path") {
      config[c.key] = c.value;
    } else {
      config["param"][c.key] = c.value;
    }
    EffectiveDateRecognizer recognizer;
    EXPECT_EQ(recognizer.Init(config), c.code) << c.what;
    // Only the set with ids beyond the digits loads, and it goes on to a recognition.
    if (c.code != 0) continue;
    // Every character goes to class 12 ('1'); the refinement reads the kept scores.
    face::module::EffectiveDateResult result;
    // Sixteen ones make no plausible date, so the call succeeds with a negative score and an empty
    // start date.
    result.characterCrops = std::make_shared<std::vector<ImageBaseCImg<unsigned char>>>(16, ImageBaseCImg<unsigned char>(24, 36, 3));
    ASSERT_EQ(recognizer.RecognizeEffectiveDate(ImageBaseCImg<unsigned char>(), &result), 0);
    EXPECT_LT(result.score, 0.0);
    EXPECT_EQ(result.startDate, "");
  }
  Json::Value config = RecConfig(dir);
  // A missing key has its own code, distinct from the one for a path that names no file.
  config.removeMember("model_path");
  EffectiveDateRecognizer recognizer;
  EXPECT_EQ(recognizer.Init(config), status::kJsonKeyMissing);
}

}  // namespace
}  // namespace tavri
