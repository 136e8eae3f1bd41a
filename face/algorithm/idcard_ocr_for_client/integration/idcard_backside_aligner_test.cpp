#include "face/algorithm/idcard_ocr_for_client/integration/idcard_backside_aligner.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utility/status.h"
#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"
#include "testsupport/synthetic_card_back.h"

namespace tavri {
namespace {

using face::module::IdcardOcrResult;

IdcardBacksideAligner MakeAligner(const std::string& klist = "[0.3, 0.2, 0.1]") {
  JsonConfigHelper config;
  EXPECT_EQ(config.LoadFromString(R"({"common_path": "/", "param": {"klist": )" + klist + "}}", false), 0);
  IdcardBacksideAligner aligner;
  EXPECT_EQ(aligner.Init(config), 0);
  return aligner;
}

// The box a detector answers for the card: the top-left 90 % x 85 % of it
// (the scan window without its border cells).
Rect DetectedBox(const test::SyntheticCardBack& card) {
  const Rect& c = card.cardBox;
  return Rect(c.x, c.y, unsigned(c.width * 144.0 / 160.0), unsigned(c.height * 88.0 / 104.0));
}

Rect DateRegion(const Rect& B) {
  return Rect(int(B.x + 0.1 * B.width), int(B.y + 0.6 * B.height), unsigned(0.9 * B.width), unsigned(0.45 * B.height));
}

bool Holds(const Rect& box, const Point2Df& p) {
  return p.x >= box.x && p.x <= double(box.GetRight()) && p.y >= box.y && p.y <= double(box.GetBottom());
}

IdcardOcrResult Detected(const Rect& box) {
  IdcardOcrResult ocr;
  ocr.backside.found = true;
  ocr.backside.box = box;
  return ocr;
}

TEST(IdcardBacksideAligner, EveryBoxHoldsItsDigitAtEveryTilt) {
  const IdcardBacksideAligner aligner = MakeAligner();
  for (const bool longTerm : {false, true}) {
    for (const double tilt : {0.0, 1.4, -1.4, 3.0, -3.0}) {
      SCOPED_TRACE(testing::Message() << (longTerm ? "long-term" : "full") << " tilt " << tilt);
      test::SyntheticCardBackOptions options;
      options.longTerm = longTerm;
      options.tiltDegrees = tilt;
      test::SyntheticCardBack card;
      ASSERT_TRUE(test::MakeSyntheticCardBack(options, &card));
      IdcardOcrResult ocr = Detected(DetectedBox(card));
      ASSERT_EQ(aligner.Align(card.image, &ocr), 0);
      const auto& date = ocr.effectiveDate;
      ASSERT_TRUE(date.found);
      EXPECT_EQ(date.longTerm, longTerm);
      const size_t count = longTerm ? 9 : 16;
      ASSERT_EQ(date.characterBoxes.size(), count);
      ASSERT_EQ(date.characterCrops->size(), count);

      // Digit centres in the date crop, turned level when the crop is turned.
      const Rect R = DateRegion(ocr.backside.box);
      const Point2Df first = card.digitCentres.front(), last = card.digitCentres.back();
      const double angle = std::atan2(last.y - first.y, last.x - first.x);
      const Point2Df centre = Rect(0, 0, R.width, R.height).GetCenterF();
      for (size_t i = 0; i < card.digitCentres.size(); ++i) {
        Point2Df p{card.digitCentres[i].x - R.x, card.digitCentres[i].y - R.y};
        if (std::fabs(tilt) > 1.5) p.Rotate(-angle, centre.x, centre.y);
        EXPECT_TRUE(Holds(date.characterBoxes[i], p)) << "digit " << i;
        EXPECT_EQ(date.characterCrops->at(i).GetWidth(), date.characterBoxes[i].width);
        EXPECT_EQ(date.characterCrops->at(i).GetHeight(), date.characterBoxes[i].height);
      }
    }
  }
}

// The row above: five label blobs left of the gap, five words after it, so
// the baseline comes from the line fitted through the words.
TEST(IdcardBacksideAligner, AuthorityPointsLieOnTheRowAbove) {
  const IdcardBacksideAligner aligner = MakeAligner();
  test::SyntheticCardBackOptions options;
  options.tiltDegrees = 1.4;
  test::SyntheticCardBack card;
  ASSERT_TRUE(test::MakeSyntheticCardBack(options, &card));
  IdcardOcrResult ocr = Detected(DetectedBox(card));
  ASSERT_EQ(aligner.Align(card.image, &ocr), 0);
  ASSERT_TRUE(ocr.authFound);
  EXPECT_EQ(ocr.authHeight, 27);  // (int)(1.38 x 20)
  ASSERT_NE(ocr.authImage, nullptr);
  EXPECT_EQ(ocr.authImage->GetWidth(), DateRegion(ocr.backside.box).width);

  // Word centres of the row above in the crop, turned by -angle although the
  // crop itself is not turned at 1.4 degrees.
  const Rect R = DateRegion(ocr.backside.box);
  const Point2Df centre = Rect(0, 0, R.width, R.height).GetCenterF();
  const double a = 1.4 * kPi / 180.0;
  const auto toCrop = [&](double cardX, double cardY) {
    const double dx = cardX - 256, dy = cardY - 161.5;
    Point2Df p{card.cardBox.x + 4 + 256 + std::cos(a) * dx + std::sin(a) * dy - R.x,
               card.cardBox.y + 7 + 161.5 - std::sin(a) * dx + std::cos(a) * dy - R.y};
    return p;
  };
  // The card box of a 1.4 degree turn grows by about 4 px in x and 7 in y a side.
  Point2Df lastWord = toCrop(187 - 5.5 + 10 + 4 * 28, 208);
  const double wordX = lastWord.x;
  lastWord.Rotate(a, centre.x, centre.y);
  EXPECT_NEAR(ocr.authEnd.x, wordX, 1.5);
  EXPECT_NEAR(ocr.authStart.y, lastWord.y - 13, 2.0);
  EXPECT_DOUBLE_EQ(ocr.authStart.y, ocr.authEnd.y);
  EXPECT_LT(ocr.authStart.x, ocr.authEnd.x);
}

TEST(IdcardBacksideAligner, RefusesWhatItCannotCut) {
  const IdcardBacksideAligner aligner = MakeAligner();
  test::SyntheticCardBack card;
  ASSERT_TRUE(test::MakeSyntheticCardBack({}, &card));
  IdcardOcrResult ocr;
  EXPECT_EQ(aligner.Align(card.image, &ocr), status::kInvalidValue) << "no card box";
  // A region 9 rows high has a binarisation window of 0.
  ocr = Detected(Rect(64, 40, 512, 20));
  EXPECT_EQ(aligner.Align(card.image, &ocr), status::kInvalidValue);
  // A plain card has no words.
  ImageBaseCImg<unsigned char> plain(640, 404, 3);
  ocr = Detected(DetectedBox(card));
  EXPECT_EQ(aligner.Align(plain, &ocr), status::kDateCharsNotFound);
  EXPECT_FALSE(ocr.effectiveDate.found);
}

TEST(IdcardBacksideAligner, LevelsAreTakenKeptOrDropped) {
  using Use = IdcardBacksideAligner::LevelUse;
  struct Case {
    int noise, groups, largest;
    Use use;
  };
  const Case cases[] = {
      {14, 4, 31, Use::kTakenAtOnce}, {15, 4, 31, Use::kCandidate}, {14, 5, 31, Use::kCandidate},
      {14, 4, 30, Use::kCandidate},   {0, 5, 21, Use::kCandidate},  {0, 5, 20, Use::kDropped},
      {0, 6, 40, Use::kDropped},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdcardBacksideAligner::ClassifyLevel(c.noise, c.groups, c.largest), c.use)
        << c.noise << " specks, " << c.groups << " groups, " << c.largest << " boxes";
  }
}

// A long-term card has 25 boxes: its level is only a candidate, so a later
// level is processed too; with that level all dark (no merged boxes) the
// first-digit box is not snapped onto the digit.
TEST(IdcardBacksideAligner, SnappingUsesTheLastProcessedLevel) {
  test::SyntheticCardBackOptions options;
  options.longTerm = true;
  test::SyntheticCardBack card;
  ASSERT_TRUE(test::MakeSyntheticCardBack(options, &card));
  IdcardOcrResult snapped = Detected(DetectedBox(card)), literal = snapped;
  ASSERT_EQ(MakeAligner("[0.3]").Align(card.image, &snapped), 0);
  ASSERT_EQ(MakeAligner("[0.3, -5.0]").Align(card.image, &literal), 0);
  ASSERT_EQ(snapped.effectiveDate.characterBoxes.size(), 9u);
  ASSERT_EQ(literal.effectiveDate.characterBoxes.size(), 9u);
  EXPECT_NE(snapped.effectiveDate.characterBoxes[0], literal.effectiveDate.characterBoxes[0]);
  // The unsnapped box starts one pixel left of the digit and is 0.7 hd = 14
  // wide, so the line starts right of the digit's centre.
  EXPECT_GT(literal.effectiveDate.characterBoxes[0].GetCenterF().x,
            snapped.effectiveDate.characterBoxes[0].GetCenterF().x);
}

// A kept level has more than 20 boxes in its largest group, all of them
// words, so nine blobs end at the level choice.
TEST(IdcardBacksideAligner, NineBlobsGiveNoUsableLevel) {
  ImageBaseCImg<unsigned char> image(640, 404, 3);
  std::fill(image.GetData(), image.GetData() + 640 * 404 * 3, 220);
  for (int i = 0; i < 9; ++i) {
    for (int c = 0; c < 3; ++c) {
      for (int y = 300; y < 320; ++y) {
        for (int x = 150 + 30 * i; x < 162 + 30 * i; ++x) {
          const bool edge = y < 302 || y >= 318 || x < 152 + 30 * i || x >= 160 + 30 * i;
          if (edge) image.SetPixel(unsigned(x), unsigned(y), unsigned(c), 40);
        }
      }
    }
  }
  test::LogCapture log;
  IdcardOcrResult ocr = Detected(Rect(64, 40, 512, 323));
  EXPECT_EQ(MakeAligner().Align(image, &ocr), status::kDateCharsNotFound);
  EXPECT_TRUE(log.Contains("can not find suitable binarization!"));
}

TEST(IdcardBacksideAligner, PlacesBoxesAtTheUnitPositions) {
  std::vector<Rect> boxes;
  // Pitch 10, slope 1 per unit, height 20.
  ASSERT_EQ(IdcardBacksideAligner::PlaceDateBoxes({100, 50}, {283, 68.3}, &boxes, false, 20), 0);
  ASSERT_EQ(boxes.size(), 16u);
  EXPECT_EQ(boxes[0], Rect(95, 40, 10, 20));
  EXPECT_EQ(boxes[4], Rect(140, 45, 10, 20));  // 44.5 rounds away from zero
  EXPECT_EQ(boxes[8], Rect(198, 50, 10, 20));
  EXPECT_EQ(boxes[15], Rect(278, 58, 10, 20));
  // Pitch 10.6: the year's digits truncate the width, the others round it.
  ASSERT_EQ(IdcardBacksideAligner::PlaceDateBoxes({100, 50}, {100 + 18.3 * 10.6, 50}, &boxes, false, 20), 0);
  EXPECT_EQ(boxes[3].width, 10u);
  EXPECT_EQ(boxes[4].width, 11u);
  ASSERT_EQ(IdcardBacksideAligner::PlaceDateBoxes({100, 50}, {180, 58}, &boxes, true, 20), 0);
  ASSERT_EQ(boxes.size(), 9u);
  EXPECT_EQ(boxes[8], Rect(198, 50, 10, 20));
  // A line 29 pixels long in 18.3 units has a pitch below 3.
  EXPECT_EQ(IdcardBacksideAligner::PlaceDateBoxes({100, 50}, {129, 50}, &boxes, false, 20),
            status::kDateCharsNotFound);
}

ImageBaseCImg<unsigned char> Blank(unsigned w, unsigned h, unsigned channels = 1) {
  ImageBaseCImg<unsigned char> image(w, h, channels);
  return image;
}

TEST(IdcardBacksideAligner, FindsTheWhiteSpaceAfterTheLabel) {
  // Height 10: boxes widen by 2, e = 7, range [23, 100). The gaps after the
  // first box and before the second give runs 34..41 and 58..65, both of sum
  // 31: the later one wins, x = 3 x 7 / 2 + 61.
  const std::vector<Rect> boxes = {Rect(10, 0, 30, 5), Rect(80, 0, 30, 5), Rect(150, 0, 40, 5)};
  int x = -1;
  ASSERT_EQ(IdcardBacksideAligner::FindWhiteSpace(Blank(200, 20), boxes, &x, 5, 10.0), 0);
  EXPECT_EQ(x, 71);
  // Without the middle box only the first run lies in the range.
  x = -1;
  ASSERT_EQ(IdcardBacksideAligner::FindWhiteSpace(Blank(200, 20), {boxes[0], boxes[2]}, &x, 5, 10.0), 0);
  EXPECT_EQ(x, 47);
  // Touching boxes leave no gap: x unchanged.
  x = -1;
  test::LogCapture log;
  const std::vector<Rect> packed = {Rect(10, 0, 60, 5), Rect(70, 0, 60, 5), Rect(130, 0, 60, 5)};
  ASSERT_EQ(IdcardBacksideAligner::FindWhiteSpace(Blank(200, 20), packed, &x, 5, 10.0), 0);
  EXPECT_EQ(x, -1);
  EXPECT_TRUE(log.Contains("no block found!"));

  EXPECT_EQ(IdcardBacksideAligner::FindWhiteSpace(Blank(99, 20), boxes, &x, 5, 10.0), status::kImageTooNarrow);
  EXPECT_EQ(IdcardBacksideAligner::FindWhiteSpace(Blank(200, 20, 3), boxes, &x, 5, 10.0), status::kWrongChannelCount);
  EXPECT_EQ(IdcardBacksideAligner::FindWhiteSpace(Blank(200, 20), boxes, &x, 5, 40.0), status::kDataMissing)
      << "9e >= width";
}

TEST(IdcardBacksideAligner, MergesBoxesThatTouchWhenGrownVertically) {
  std::vector<Rect> out;
  IdcardBacksideAligner::MergeOverlappingBoxes({Rect(0, 0, 5, 5), Rect(0, 6, 5, 5)}, &out);
  EXPECT_EQ(out, (std::vector<Rect>{Rect(0, 0, 5, 11)}));
  IdcardBacksideAligner::MergeOverlappingBoxes({Rect(0, 0, 5, 5), Rect(0, 7, 5, 5)}, &out);
  EXPECT_EQ(out.size(), 2u);
  IdcardBacksideAligner::MergeOverlappingBoxes({Rect(0, 0, 5, 5), Rect(5, 0, 5, 5)}, &out);
  EXPECT_EQ(out.size(), 2u) << "side by side is not grown";
  // The first box grows by the third within a pass; the second joins in the next pass.
  IdcardBacksideAligner::MergeOverlappingBoxes({Rect(0, 0, 5, 5), Rect(20, 0, 5, 5), Rect(0, 4, 25, 2)}, &out);
  EXPECT_EQ(out, (std::vector<Rect>{Rect(0, 0, 25, 6)}));
}

TEST(IdcardBacksideAligner, ComponentsAreEightConnected) {
  ImageBaseCImg<unsigned char> image(3, 3, 1);
  std::fill(image.GetData(), image.GetData() + 9, 255);
  image.SetPixel(0, 0, 0, 0);
  image.SetPixel(1, 1, 0, 0);
  std::vector<Rect> rects;
  std::vector<int> values;
  std::vector<std::vector<Point2Di>> pixels;
  ASSERT_EQ(IdcardBacksideAligner::GetConnectedComponents(image, 1, &rects, &values, &pixels), 0);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], Rect(0, 0, 2, 2));
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(pixels[0].size(), 2u);
  EXPECT_EQ(pixels[1].size(), 7u);
  ASSERT_EQ(IdcardBacksideAligner::GetConnectedComponents(image, 3, &rects, &values, &pixels), 0);
  EXPECT_EQ(rects.size(), 1u);
  EXPECT_EQ(IdcardBacksideAligner::GetConnectedComponents(Blank(3, 3, 3), 1, &rects, &values, &pixels),
            status::kWrongChannelCount);
}

TEST(IdcardBacksideAligner, InitNeedsCommonPathAndLevels) {
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {R"({"param": {"klist": [0.3]}})", status::kJsonKeyMissing},
      {R"({"common_path": "/", "param": {}})", status::kJsonKeyMissing},
      {R"({"common_path": "/"})", status::kJsonKeyMissing},
      {R"({"common_path": "/", "param": {"klist": [0.3], "enable_debug": "yes"}})", status::kJsonTypeError},
      {R"({"common_path": "/", "param": {"klist": ["a"]}})", status::kJsonTypeError},
      {R"({"common_path": "/", "param": {"klist": [0.3, 0.1], "enable_debug": true}})", 0},
  };
  for (const Case& c : cases) {
    JsonConfigHelper config;
    ASSERT_EQ(config.LoadFromString(c.text, false), 0);
    IdcardBacksideAligner aligner;
    EXPECT_EQ(aligner.Init(config), c.code) << c.text;
  }
}

}  // namespace
}  // namespace tavri
