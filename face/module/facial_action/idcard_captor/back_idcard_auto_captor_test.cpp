/*
 * Drives the card-back captor with drawn cards and with hand-made results. The fixture writes a
 * model directory, loads the parameters from it and initialises one captor, in that order. Some
 * tests send whole images through ProcessFrame, so every check before the expected verdict takes
 * part; others call a single check on a result built from chosen boxes and dates, which lets them
 * hit a limit exactly. The captor carries its reference, count and best frame from one call to the
 * next, so the order of calls inside a test matters, and cases that must not affect each other get
 * a captor of their own.
 */
#include "face/module/facial_action/idcard_captor/back_idcard_auto_captor.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "common/utility/file_utility.h"
#include "common/utility/status.h"
#include "testsupport/back_model_writer.h"
#include "testsupport/synthetic_card_back.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace {

// Load takes the configuration as text, so a test that edits the JSON tree has to turn it back
// into a string first.
std::string Text(const Json::Value& config) {
  JsonConfigHelper json;
  json.SetRoot(config);
  return json.ToCompactString();
}

// Gives each test its own directory, parameter set and captor, so no reference or count leaks
// between tests. Tests that need other settings copy mParam, change the copy and initialise a
// second captor, which spares them another Load.
class BackCaptorTest : public testing::Test {
 protected:
  // The directory must be filled before Load, which already initialises the detector, aligner and
  // recogniser. Init gets no composite model, because for this side those three objects live in
  // the parameter set.
  void SetUp() override {
    test::WriteBackModelDirectory(mDir.Path());
    ASSERT_EQ(mParam.Load(test::BackCaptorConfigText(mDir.Path())), 0);
    ASSERT_EQ(mCaptor.Init(nullptr, &mParam), 0);
  }

  // Uses EXPECT because ASSERT returns without a value and so works in void functions only.
  static test::SyntheticCardBack Card(const test::SyntheticCardBackOptions& options = {}) {
    test::SyntheticCardBack card;
    EXPECT_TRUE(test::MakeSyntheticCardBack(options, &card));
    return card;
  }

  struct Frame {
    int code;
    CardCaptureResult result;
    CardCaptureStatus status;
  };
  // Every call starts with a new result and status, so what a test reads was written for this
  // frame or is a default. The timestamp is a by-value copy, whose address can be passed on
  // without touching the caller's variable.
  Frame Process(BackIdcardAutoCaptor& captor, const ImageBaseCImg<unsigned char>& image, int64_t t) {
    Frame frame;
    frame.code = captor.ProcessFrame(image, &t, &frame.result, &frame.status);
    return frame;
  }

  // Declared first, so it is destroyed last: the directory outlives the parameters and the captor
  // set up from it.
  test::TempDir mDir;
  BackIdcardCaptorParam mParam;
  BackIdcardAutoCaptor mCaptor;
};

// The same picture is sent four times, so nothing moves and no date changes. The first good frame
// only becomes the reference and counts as 0; the next three count 1, 2 and 3, and the third
// completes the capture.
TEST_F(BackCaptorTest, CapturesAfterTheReferenceAndThreeStableFrames) {
  const test::SyntheticCardBack card = Card();
  struct Step {
    const char* message;
    int count;
    int state;
  };
  const Step steps[] = {{"start shake test", 0, kNotCaptured},
                        {"waiting", 1, kNotCaptured},
                        {"waiting", 2, kNotCaptured},
                        {"success", 3, kCaptured}};
  int64_t t = 1000;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.message);
    const Frame frame = Process(mCaptor, card.image, t);
    ASSERT_EQ(frame.code, 0);
    EXPECT_EQ(frame.result.hintCode, hint::back::kDatesValid);
    EXPECT_EQ(frame.result.message, step.message);
    EXPECT_EQ(frame.result.ocr.effectiveDate.startDate, "20150505");
    EXPECT_EQ(frame.result.ocr.effectiveDate.endDate, "20350505");
    EXPECT_EQ(frame.result.ocr.resultKind, 1);
    // The status is compared for counted frames only. With 40 ms between frames these are the ones
    // at 1040, 1080 and 1120, and each must report its own time.
    if (step.count > 0) {
      EXPECT_EQ(frame.status.stableFrameCount, step.count);
      EXPECT_EQ(frame.status.captureState, step.state);
      EXPECT_EQ(frame.status.lastTimestampMs, t);
      EXPECT_TRUE(frame.status.referenceSet);
    }
    t += 40;
  }
  // The best frame is the first counted one, at the card size.
  const CardCaptureBestFrame best = mCaptor.GetBestFrame();
  EXPECT_EQ(best.score, 0.0);
  EXPECT_EQ(best.image.GetWidth(), 640u);

  // Reset: the next good frame is a new reference.
  ASSERT_EQ(mCaptor.Reset(), 0);
  // -10000 is the starting score, so the old best frame is forgotten, and the message below shows
  // that the reference went with it.
  EXPECT_EQ(mCaptor.GetBestFrame().score, -10000.0);
  EXPECT_EQ(Process(mCaptor, card.image, t).result.message, "start shake test");
}

// Each case gets a new captor: with a shared one, the second card would be compared with the first
// one's boxes and dates and be rejected as moved. The dates are exactly 20 years apart, an
// accepted period, so a wrong verdict points to the reading.
TEST_F(BackCaptorTest, ReadsTiltedAndLongTermCardsThroughTheWholeFrame) {
  struct Case {
    double tilt;
    bool longTerm;
  };
  for (const Case& c : {Case{1.4, false}, Case{-3.0, false}, Case{0.0, true}, Case{3.0, true}}) {
    SCOPED_TRACE(testing::Message() << "tilt " << c.tilt << (c.longTerm ? " long-term" : ""));
    test::SyntheticCardBackOptions options;
    options.tiltDegrees = c.tilt;
    options.longTerm = c.longTerm;
    options.startDate = "20091117";
    options.endDate = "20291117";
    BackIdcardAutoCaptor captor;
    ASSERT_EQ(captor.Init(nullptr, &mParam), 0);
    const Frame frame = Process(captor, Card(options).image, 0);
    ASSERT_EQ(frame.code, 0);
    EXPECT_EQ(frame.result.hintCode, hint::back::kDatesValid) << frame.result.message;
    EXPECT_EQ(frame.result.ocr.effectiveDate.startDate, "20091117");
    EXPECT_EQ(frame.result.ocr.effectiveDate.longTerm, c.longTerm);
    // A long-term card has no end date to compare; the flag checked above is what stands for it.
    if (!c.longTerm) {
      EXPECT_EQ(frame.result.ocr.effectiveDate.endDate, "20291117");
    }
  }
}

// Both frames stop before the shake test, the first for want of a card and the second on its
// period. A rejected frame sets the best score to -100, which tells it apart from the -10000 of a
// captor that was just created or reset.
TEST_F(BackCaptorTest, NoCardAndInvalidDatesEndTheFrame) {
  ImageBaseCImg<unsigned char> plain(640, 404, 3);
  Frame frame = Process(mCaptor, plain, 5);
  ASSERT_EQ(frame.code, 0);
  EXPECT_EQ(frame.result.hintCode, hint::back::kNotFound);
  EXPECT_EQ(frame.result.message, "backside found error");
  EXPECT_EQ(frame.result.backScore, -1e10);
  EXPECT_EQ(frame.status.lastTimestampMs, 5);
  EXPECT_EQ(mCaptor.GetBestFrame().score, -100.0);

  test::SyntheticCardBackOptions options;
  options.endDate = "20300505";  // 15 years
  frame = Process(mCaptor, Card(options).image, 6);
  EXPECT_EQ(frame.result.hintCode, hint::back::kInvalidPeriod);
  EXPECT_EQ(frame.result.message, "not pass");

  // All pointers are valid here, so the missing Init is the one reason left for the refusal.
  BackIdcardAutoCaptor fresh;
  int64_t t = 0;
  CardCaptureResult result;
  CardCaptureStatus status;
  EXPECT_EQ(fresh.ProcessFrame(plain, &t, &result, &status), status::kNotInitialized);
}

// A frame of another size is resized to the card size first.
TEST_F(BackCaptorTest, ResizesTheFrameToTheCardSize) {
  const test::SyntheticCardBack card = Card();
  ImageBaseCImg<unsigned char> larger;
  // 960 x 606 is 640 x 404 enlarged 1.5 times on both sides, so shrinking it back keeps the shape
  // of the characters and the dates stay readable.
  ASSERT_EQ(card.image.GetResized(960, 606, &larger, 1), 0);
  const Frame frame = Process(mCaptor, larger, 0);
  ASSERT_EQ(frame.code, 0);
  EXPECT_EQ(frame.result.hintCode, hint::back::kDatesValid) << frame.result.message;
  EXPECT_EQ(frame.result.ocr.effectiveDate.startDate, "20150505");
}

// Writes the same value to the three channels, which makes the patch a neutral grey of that
// brightness. The rectangle covers x0 to x0 + w - 1 and y0 to y0 + h - 1 and has to lie inside the
// image, as it is not clipped.
void Paint(ImageBaseCImg<unsigned char>* image, int x0, int y0, int w, int h, unsigned char v) {
  for (unsigned c = 0; c < 3; ++c) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) image->SetPixel(unsigned(x), unsigned(y), c, v);
    }
  }
}

// Both pictures can go through the same captor because glare is decided before the shake test, so
// the first rejection has no bearing on the second. The rates are checked as ranges, not as exact
// values.
TEST_F(BackCaptorTest, GlareOnTheDatesIsReportedWithItsRate) {
  test::SyntheticCardBack card = Card();
  ImageBaseCImg<unsigned char> patch = card.image, spots = card.image;
  // Stage 1: a white patch over the start date.
  Paint(&patch, 250, 270, 80, 30, 255);
  Frame frame = Process(mCaptor, patch, 0);
  EXPECT_EQ(frame.result.hintCode, hint::back::kGlare);
  EXPECT_EQ(frame.result.message, "reflect");
  EXPECT_GT(frame.result.glareAmount, 0.02);
  EXPECT_LT(frame.result.glareAmount, 0.06);
  // Stage 2: isolated 2 x 2 spots of 250 (not above 250, so not stage 1),
  // brighter than their ring by more than 10.
  for (int y = 0; y < 8; ++y) {
    // 25 columns 12 apart and 8 rows 10 apart give 200 spots, or 800 bright pixels, from x 140 to
    // 429 and y 230 to 301. The gaps of 10 and 8 pixels keep each spot alone, so its surroundings
    // stay darker than the spot itself.
    for (int x = 0; x < 25; ++x) Paint(&spots, 140 + 12 * x, 230 + 10 * y, 2, 2, 250);
  }
  frame = Process(mCaptor, spots, 1);
  EXPECT_EQ(frame.result.hintCode, hint::back::kGlare);
  EXPECT_GT(frame.result.glareAmount, 0.01);
  EXPECT_LT(frame.result.glareAmount, 0.02);

  BackIdcardCaptorParam noFilter = mParam;
  noFilter.mUseReflectFilter = false;
  BackIdcardAutoCaptor captor;
  ASSERT_EQ(captor.Init(nullptr, &noFilter), 0);
  for (const ImageBaseCImg<unsigned char>* image : {&patch, &spots}) {
    frame = Process(captor, *image, 2);
    // Only the absence of glare is required. The paint lies over the dates, so whether a later
    // check accepts or rejects the frame is left open.
    EXPECT_NE(frame.result.hintCode, hint::back::kGlare);
    EXPECT_EQ(frame.result.glareAmount, 0.0);
  }
}

TEST_F(BackCaptorTest, StageTwoReadsTwoRingDirections) {
  // Truncated, every eighth of the 84 directions is (-1, -1) or (-1, 0).
  const std::vector<Point2Df>& offsets = mCaptor.GetReflectOffsets();
  // 84 is 21 steps along each of the four sides of a square. One step adds four points, so going
  // up by 8 visits the same side at every second step: x stays -1 while y runs from -1 towards 1
  // in steps of 0.2. int() cuts -0.8 to 0, which leaves -1 at index 0 alone.
  ASSERT_EQ(offsets.size(), 84u);
  for (size_t i = 0; i < offsets.size(); i += 8) {
    const int ix = int(offsets[i].x), iy = int(offsets[i].y);
    EXPECT_EQ(ix, -1) << i;
    EXPECT_EQ(iy, i == 0 ? -1 : 0) << i;
  }
  // Adding 0.1 twenty times to -1.0 ends just below 1.0, so int() gives 0 here. Working out each
  // step as -1 + n * 0.1 would reach 1.0 exactly and turn the last truncated directions into 1.
  EXPECT_LT(offsets[83].x, 1.0);  // 0.9999999999999998
}

TEST_F(BackCaptorTest, AScoreEqualToTheQualityThresholdIsAccepted) {
  const test::SyntheticCardBack card = Card();
  IdcardBacksideDetection found;
  ASSERT_EQ(mParam.mDetector.DetectIdcardBackside(card.image, &found, true, false), 0);
  // The detector is asked for the score of this very picture first, then the threshold is set to
  // that score and to the next larger double. No value lies between the two, so the pair pins the
  // comparison: equal passes, and the smallest possible shortfall fails. "error2" is the message
  // for a card that was found but scored too low.
  for (const double threshold : {found.score, std::nextafter(found.score, 1e300)}) {
    BackIdcardCaptorParam param = mParam;
    param.mImageQualifyThre = threshold;
    BackIdcardAutoCaptor captor;
    ASSERT_EQ(captor.Init(nullptr, &param), 0);
    CardCaptureResult result;
    CardCaptureStatus status;
    bool proceed = false;
    ASSERT_EQ(captor.CheckBackside(card.image, 0, &result, &status, &proceed), 0);
    EXPECT_EQ(proceed, threshold == found.score);
    if (!proceed) {
      EXPECT_EQ(result.message, "backside found error2");
    }
  }
}

// A date result with the given first and last (index 7) boxes, in the date
// crop of the card box (0, 0, 100, 100), whose origin is (10, 60).
CardCaptureResult DateBoxes(const Rect& first, const Rect& last, const std::string& start = "20150505",
                            const std::string& end = "20350505", bool longTerm = false) {
  CardCaptureResult result;
  result.hintCode = hint::back::kDatesValid;
  result.ocr.backside.found = true;
  result.ocr.backside.box = Rect(0, 0, 100, 100);
  auto& date = result.ocr.effectiveDate;
  date.found = true;
  date.longTerm = longTerm;
  date.startDate = start;
  date.endDate = end;
  // Two dates of eight digits give 16 boxes, and a long-term card has 9. Box 7, the last digit of
  // the start date, exists in both, so the position checks can use it for either kind.
  date.characterBoxes.assign(longTerm ? 9 : 16, first);
  date.characterBoxes[7] = last;
  return result;
}

Rect Moved(const Rect& r, int dx, int dy) { return Rect(r.x + dx, r.y + dy, r.width, r.height); }

TEST_F(BackCaptorTest, ShakeTestComparesWithTheLastFrame) {
  const Rect first(95, 25, 10, 10), last(185, 25, 10, 10);
  CardCaptureStatus status;
  // Starts as true so that the first EXPECT_FALSE proves the check wrote it. The image is empty
  // throughout, as the verdicts come from the boxes and dates in the result.
  bool proceed = true;
  const ImageBaseCImg<unsigned char> none;
  CardCaptureResult result = DateBoxes(first, last);
  ASSERT_EQ(mCaptor.CheckShake(none, 1, &result, &status, &proceed), 0);
  EXPECT_FALSE(proceed);
  EXPECT_EQ(result.message, "start shake test");

  // Both boxes moved by 4: d = 8 = still_distance counts as moved.
  result = DateBoxes(Moved(first, 4, 0), Moved(last, 4, 0));
  // Each of the two centres moved by 4 and the distances are added, 4 + 4 = 8, so the limit
  // applies to the sum and not to a single box.
  ASSERT_EQ(mCaptor.CheckShake(none, 2, &result, &status, &proceed), 0);
  EXPECT_FALSE(proceed);
  EXPECT_EQ(result.hintCode, hint::back::kMovedOrChanged);
  EXPECT_EQ(result.message, "fuzzy or shake 8");
  EXPECT_TRUE(status.referenceSet == false);  // the copy taken inside SetFailure
  // That frame is now the reference: the same boxes pass.
  result = DateBoxes(Moved(first, 4, 0), Moved(last, 4, 0));
  ASSERT_EQ(mCaptor.CheckShake(none, 3, &result, &status, &proceed), 0);
  EXPECT_TRUE(proceed);
  EXPECT_EQ(result.message, "shake test pass");
  // Moves of (5, 3): d = 2 sqrt(34) = 11.66, written with 2 significant digits.
  result = DateBoxes(Moved(first, 9, 3), Moved(last, 9, 3));
  ASSERT_EQ(mCaptor.CheckShake(none, 4, &result, &status, &proceed), 0);
  EXPECT_EQ(result.message, "fuzzy or shake 12");
  // A changed date with the boxes still: 6; the end of a long-term card is not compared.
  result = DateBoxes(Moved(first, 9, 3), Moved(last, 9, 3), "20150506");
  // The boxes equal those of the frame just rejected, so a distance of 0 shows that the rejected
  // frame became the reference. Only the start date differs by a day, and that alone is enough to
  // fail.
  ASSERT_EQ(mCaptor.CheckShake(none, 5, &result, &status, &proceed), 0);
  EXPECT_EQ(result.hintCode, hint::back::kMovedOrChanged);
  EXPECT_EQ(result.message, "fuzzy or shake 0");
  result = DateBoxes(Moved(first, 9, 3), Moved(last, 9, 3), "20150506", "", true);
  ASSERT_EQ(mCaptor.CheckShake(none, 6, &result, &status, &proceed), 0);
  EXPECT_TRUE(proceed);
  // The shake failure kept the reference dates; others clear them.
  EXPECT_EQ(mCaptor.GetReferenceResult().ocr.effectiveDate.startDate, "20150506");
  // A failure of another kind wipes the reference dates, so a reading from before the interruption
  // cannot confirm one made after it.
  mCaptor.SetFailure(7, hint::back::kNotFound, FaceResult(), "x", &result, &status);
  EXPECT_EQ(mCaptor.GetReferenceResult().ocr.effectiveDate.startDate, "");
  EXPECT_EQ(mCaptor.GetBestFrame().score, -100.0);
}

TEST_F(BackCaptorTest, DatePositionBoundsAreInclusive) {
  // Expected first centre (100, 90), ranges 10 and 12, length 100.
  BackIdcardCaptorParam param = mParam;
  param.mEffectiveDateFirstRectCenterX = 100;
  param.mEffectiveDateFirstRectCenterY = 90;
  param.mEffectiveDateXRange = 10;
  param.mEffectiveDateYRange = 12;
  param.mEffectiveDateLength = 100;
  BackIdcardAutoCaptor captor;
  ASSERT_EQ(captor.Init(nullptr, &param), 0);
  struct Case {
    Rect first, last;
    bool pass;
    const char* message;
  };
  // The first centre may lie in x 90 to 110 and y 78 to 102, the last in x 190 to 210, around 100
  // + 100. The second case sits on the lower x limits; the failing ones overshoot by 0.5 in the
  // first x, 1 in the last x and 1 in the first y. The message lists the first x, the last x and
  // the first y, as the fifth case shows: 103 is the first box's y, while the last box's is 90.
  const Case cases[] = {
      // Centres + origin (10, 60): first (110, 90) = cx + xr, last (200, 90).
      {Rect(95, 25, 10, 10), Rect(185, 25, 10, 10), true, ""},
      {Rect(75, 13, 10, 10), Rect(175, 37, 10, 10), true, ""},  // (90, 78) and (190, 102)
      {Rect(95, 25, 11, 10), Rect(185, 25, 10, 10), false, "110.5 200 90"},
      {Rect(95, 25, 10, 10), Rect(196, 25, 10, 10), false, "110 211 90"},
      {Rect(95, 38, 10, 10), Rect(185, 25, 10, 10), false, "110 200 103"},
  };
  for (const Case& c : cases) {
    CardCaptureResult result = DateBoxes(c.first, c.last);
    CardCaptureStatus status;
    bool proceed = false;
    ASSERT_EQ(captor.CheckDatePosition(ImageBaseCImg<unsigned char>(), 0, &result, &status, &proceed), 0);
    EXPECT_EQ(proceed, c.pass) << c.message;
    if (c.pass) continue;
    EXPECT_EQ(result.hintCode, hint::back::kNotFound);
    EXPECT_EQ(result.message, c.message);
  }
}

TEST(BackCaptorDates, IsValidDate) {
  struct Case {
    const char* date;
    bool valid;
  };
  // Years 1950 to 2050 are accepted and both neighbours refused. 2000 is a leap year because 400
  // divides it. "2015-101" has the right length, but its month part is "-1", which a plain number
  // parser would accept, so each character has to be a digit.
  const Case cases[] = {
      {"20160229", true},  {"20150229", false}, {"20000229", true},  {"20150228", true},  {"20150431", false},
      {"20150531", true},  {"20151131", false}, {"19500101", true},  {"19491231", false}, {"20501231", true},
      {"20510101", false}, {"20150001", false}, {"20151301", false}, {"20150100", false}, {"20150132", false},
      {"2015010", false},  {"201501011", false}, {"2015AB01", false}, {"", false},        {"2015-101", false},
  };
  for (const Case& c : cases) EXPECT_EQ(BackIdcardAutoCaptor::IsValidDate(c.date), c.valid) << c.date;
}

TEST_F(BackCaptorTest, CheckDatePairVerdicts) {
  // Card width 640; line limits [lo, hi] from the drawing.
  const double lo = mParam.mEffectiveDateThres[0], hi = mParam.mEffectiveDateThres[1];
  const int mid = int(std::lround((lo + hi) / 2 * 640));
  struct Case {
    const char* start;
    const char* end;
    bool longTerm;
    int span;  // x of the last box (index 15, or 7 for long-term) from the first
    int verdict;
  };
  // On a long-term card the line is measured to box 7 instead of box 15, so both limits shrink by
  // the factor 0.48.
  const int longMid = int(std::lround(0.48 * (lo + hi) / 2 * 640));
  // Periods of 5, 10 and 20 years pass; 15 years, or one day more than 20, do not. A period
  // starting on 29 February may end on the 28th when the final year has no 29th. int() drops less
  // than one pixel, so + 2 is surely above the upper limit and - 2 surely below the lower one. For
  // long-term cards the end text is ignored, as the cases with "1" and "" show, but the start date
  // still has to exist.
  const Case cases[] = {
      {"20100505", "20300505", false, mid, hint::back::kDatesValid},
      {"20100505", "20200505", false, mid, hint::back::kDatesValid},
      {"20100505", "20150505", false, mid, hint::back::kDatesValid},
      {"20100505", "20250505", false, mid, hint::back::kInvalidPeriod},  // 15 years
      {"20100505", "20300506", false, mid, hint::back::kInvalidPeriod},
      {"20150229", "20250301", false, mid, hint::back::kInvalidPeriod},  // pair rules pass, 2015 has no 29 February
      {"20160229", "20260228", false, mid, hint::back::kDatesValid},
      {"19490505", "19690505", false, mid, hint::back::kInvalidPeriod},
      {"20510505", "20710505", false, mid, hint::back::kInvalidPeriod},
      {"2010AB05", "2030AB05", false, mid, hint::back::kInvalidPeriod},
      {"", "20300505", false, mid, hint::back::kInvalidPeriod},
      {"20100505", "2030050", false, mid, hint::back::kInvalidPeriod},
      {"20100505", "20300505", false, int(hi * 640) + 2, hint::back::kDateLineTooLong},
      {"20100505", "20300505", false, int(lo * 640) - 2, hint::back::kDateLineTooShort},
      {"20100505", "1", true, longMid, hint::back::kDatesValid},
      {"20100505", "", true, int(0.48 * hi * 640) + 2, hint::back::kDateLineTooLong},
      {"20100505", "", true, int(0.48 * lo * 640) - 2, hint::back::kDateLineTooShort},
      {"20100532", "", true, longMid, hint::back::kInvalidPeriod},
  };
  for (const Case& c : cases) {
    CardCaptureResult result;
    auto& date = result.ocr.effectiveDate;
    date.startDate = c.start;
    date.endDate = c.end;
    date.longTerm = c.longTerm;
    date.characterBoxes.assign(c.longTerm ? 9 : 16, Rect(10, 10, 10, 20));
    // All other boxes stay at x 10 and have the same width, so the span is the same whether left
    // edges or centres are compared.
    date.characterBoxes[c.longTerm ? 7 : 15].x = 10 + c.span;
    mCaptor.CheckDatePair(&result);
    EXPECT_EQ(result.hintCode, c.verdict) << c.start << " " << c.end;
  }
  // Too few boxes for "last_date_number".
  CardCaptureResult result;
  // The dates themselves form a valid 20-year period. Seven boxes end at index 6, so box 7 is not
  // there and the verdict has to come from the count.
  result.ocr.effectiveDate.startDate = "20100505";
  result.ocr.effectiveDate.endDate = "20300505";
  result.ocr.effectiveDate.characterBoxes.assign(7, Rect());
  mCaptor.CheckDatePair(&result);
  EXPECT_EQ(result.hintCode, hint::back::kNotFound);
}

TEST_F(BackCaptorTest, LoadRefusesMissingAndUnusableKeys) {
  struct Case {
    const char* what;
    const char* key;
    Json::Value value;  // null: the key is removed
    int code;
  };
  const Case cases[] = {
      {"one line limit", "effective_date_thres", Json::Value(Json::arrayValue).append(0.3), status::kInvalidValue},
      {"last date number 9", "last_date_number", 9, status::kInvalidValue},
      {"last date number -1", "last_date_number", -1, status::kInvalidValue},
      {"card width 0", "idcard_width", 0, status::kInvalidValue},
      {"card height too large", "idcard_height", 100000, status::kInvalidValue},
      {"missing still distance", "still_distance", Json::Value(), status::kJsonKeyMissing},
      {"wrong type", "use_reflect_filter", "yes", status::kJsonTypeError},
      {"missing detector", "detector", Json::Value(), status::kJsonKeyMissing},
      {"missing aligner levels", "align", Json::Value(Json::objectValue), status::kJsonKeyMissing},
      {"last date number optional", "last_date_number", Json::Value(), 0},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so exactly one key differs from a configuration that loads.
    Json::Value config = test::BackCaptorConfig(mDir.Path(), {});
    if (c.value.isNull()) {
      config.removeMember(c.key);
    } else {
      config[c.key] = c.value;
    }
    // A new object as well: the 7 expected below is then the default of the field and not
    // something left by an earlier Load.
    BackIdcardCaptorParam param;
    EXPECT_EQ(param.Load(Text(config)), c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(param.mLastDateNumber, 7);
    }
  }
  // The plain base class is not a parameter set of the back side, so Init has to refuse it even
  // though the pointer is not null.
  BackIdcardAutoCaptor captor;
  CardCaptorParam other;
  EXPECT_EQ(captor.Init(nullptr, &other), status::kObjectMissing);
}

}  // namespace
}  // namespace module
}  // namespace face
}  // namespace tavri
