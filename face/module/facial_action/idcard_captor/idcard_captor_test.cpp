/*
 * Checks the plain data records of the card captor and the stub behaviour of its parameter class.
 * The record tests work as a pair: the first pins the values a fresh record starts with, and the
 * copy tests then write mostly different values, so a field dropped by a copy shows up as its
 * initial value. The last test pins the return codes of CardCaptorParam when it is given input it
 * doesn't use. Each test builds its own objects, so they can run in any order.
 */
#include "face/module/facial_action/idcard_captor/idcard_captor.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace tavri {
namespace face {
namespace module {
namespace {

TEST(CardCaptureRecords, FreshRecordsHoldTheirInitialValues) {
  // A const object without an initializer compiles only if the type sets up its own members, and
  // plain default initialization wouldn't zero numbers. The zeros expected below must therefore
  // come from the record itself.
  const CardCaptureStatus status;
  EXPECT_EQ(status.captureState, kNotCaptured);
  EXPECT_FALSE(status.referenceSet);
  EXPECT_EQ(status.stableFrameCount, 0);
  EXPECT_EQ(status.lastTimestampMs, 0);
  EXPECT_EQ(status.firstTimestampMs, 0);
  for (const Rect& box : status.referenceBoxes) EXPECT_EQ(box, Rect());

  const IdcardOcrResult ocr;
  EXPECT_EQ(ocr.resultKind, 2);
  // The comparison of doubles is exact, which holds because the score is stored from a constant
  // and not computed.
  EXPECT_EQ(ocr.number.score, -1e10);
  EXPECT_EQ(ocr.colorScore, -1e10);
  EXPECT_EQ(ocr.backside.score, -1e10);
  EXPECT_EQ(ocr.effectiveDate.score, -1e10);
  EXPECT_FALSE(ocr.number.recognized);
  EXPECT_FALSE(ocr.neimengLayout);
  EXPECT_FALSE(ocr.backside.found);
  EXPECT_FALSE(ocr.authFound);
  EXPECT_FALSE(ocr.effectiveDate.found);
  EXPECT_FALSE(ocr.effectiveDate.longTerm);
  EXPECT_TRUE(ocr.number.text.empty());
  EXPECT_FALSE(ocr.portrait.mFaceDet.mEnabled);

  const CardCaptureResult result;
  EXPECT_EQ(result.hintCode, 0);
  EXPECT_EQ(result.score, 0.0);
  EXPECT_EQ(result.glareAmount, 0.0);
  EXPECT_EQ(result.numberSpan, 0.0);
  EXPECT_EQ(result.sharpness, 0.0);
  EXPECT_EQ(result.glareType, 0);
  EXPECT_TRUE(result.message.empty());
  // A result that no back captor wrote is still copied whole.
  EXPECT_EQ(result.backScore, 0.0);
}

TEST(CardCaptureRecords, CopyingAResultCopiesTheWholeRecognitionDetail) {
  CardCaptureResult original;
  original.hintCode = hint::kGlare;
  // A fresh result holds 0.0 here, so a copy that skipped backScore would be noticed.
  original.backScore = -1e10;
  original.ocr.number.recognized = true;
  original.ocr.number.text = "11010519491231002X";
  original.ocr.number.charBoxes = {Rect(1, 2, 3, 4), Rect(5, 6, 7, 8)};
  original.ocr.number.charScores = {0.5, 1.5};
  original.ocr.number.score = 2.0;
  original.ocr.neimengLayout = true;
  original.ocr.backside.found = true;
  original.ocr.backside.box = Rect(10, 20, 30, 40);
  original.ocr.backside.angle = 90;
  original.ocr.authStart = Point2Df{1.5, 2.5};
  original.ocr.effectiveDate.startDate = "20200101";
  // Two crops are stored behind a shared pointer. The checks below look at the pointer and the
  // element count only, so they hold whether a copy shares the vector or clones it.
  original.ocr.effectiveDate.characterCrops =
      std::make_shared<std::vector<ImageBaseCImg<unsigned char>>>(2, ImageBaseCImg<unsigned char>(4, 6, 1));
  original.ocr.effectiveDate.characterScores = {0.25};
  original.ocr.portrait.mFaceDet.mEnabled = true;
  original.ocr.portrait.mFaceDet.mDetRect = Rect(7, 8, 9, 10);

  const CardCaptureResult copy = original;
  EXPECT_EQ(copy.hintCode, hint::kGlare);
  EXPECT_EQ(copy.backScore, -1e10);
  EXPECT_TRUE(copy.ocr.number.recognized);
  EXPECT_EQ(copy.ocr.number.text, original.ocr.number.text);
  EXPECT_EQ(copy.ocr.number.charBoxes, original.ocr.number.charBoxes);
  EXPECT_EQ(copy.ocr.number.charScores, original.ocr.number.charScores);
  EXPECT_EQ(copy.ocr.number.score, 2.0);
  EXPECT_TRUE(copy.ocr.neimengLayout);
  EXPECT_TRUE(copy.ocr.backside.found);
  EXPECT_EQ(copy.ocr.backside.box, Rect(10, 20, 30, 40));
  EXPECT_EQ(copy.ocr.backside.angle, 90);
  EXPECT_EQ(copy.ocr.authStart.y, 2.5);
  EXPECT_EQ(copy.ocr.effectiveDate.startDate, "20200101");
  // ASSERT stops the test here on null, since the next line dereferences the pointer.
  ASSERT_NE(copy.ocr.effectiveDate.characterCrops, nullptr);
  EXPECT_EQ(copy.ocr.effectiveDate.characterCrops->size(), 2u);
  EXPECT_EQ(copy.ocr.effectiveDate.characterScores, original.ocr.effectiveDate.characterScores);
  EXPECT_TRUE(copy.ocr.portrait.mFaceDet.mEnabled);
  EXPECT_EQ(copy.ocr.portrait.mFaceDet.mDetRect, Rect(7, 8, 9, 10));
}

TEST(CardCaptureRecords, CopyingAStatusCopiesEveryField) {
  CardCaptureStatus original;
  original.stableFrameCount = 3;
  // This value needs more than 32 bits, so a timestamp narrowed on the way would fail the
  // comparison.
  original.lastTimestampMs = 1234567890123;
  original.captureState = kCaptured;
  original.firstTimestampMs = 42;
  original.face.mFaceDet.mEnabled = true;
  original.referenceSet = true;
  // The four boxes all differ, so the comparison also catches boxes copied in the wrong order.
  original.referenceBoxes = {Rect(1, 1, 2, 2), Rect(3, 3, 4, 4), Rect(5, 5, 6, 6), Rect(7, 7, 8, 8)};

  const CardCaptureStatus copy = original;
  EXPECT_EQ(copy.stableFrameCount, 3);
  EXPECT_EQ(copy.lastTimestampMs, 1234567890123);
  EXPECT_EQ(copy.captureState, kCaptured);
  EXPECT_EQ(copy.firstTimestampMs, 42);
  EXPECT_TRUE(copy.face.mFaceDet.mEnabled);
  EXPECT_TRUE(copy.referenceSet);
  EXPECT_EQ(copy.referenceBoxes, original.referenceBoxes);
}

TEST(CardCaptorParam, LoadsNothingAndCreatesNoMembers) {
  CardCaptorParam param;
  // Text that can't be parsed still yields 0, which shows that Load doesn't report on its content.
  EXPECT_EQ(param.Load("not even JSON"), 0);
  EXPECT_EQ(param.CreateParameter("face_detector_with_alignment"), nullptr);
  std::string key;
  EXPECT_EQ(param.GetModelKey("idcard_ocr_normalize", &key), -10037);
}

}  // namespace
}  // namespace module
}  // namespace face
}  // namespace tavri
