/*
 * Runs detection, alignment and recognition one after the other on synthetic card backs and prints
 * what each stage returns. The three engines are members of BackIdcardCaptorParam, set up by its
 * Load from a model directory written for the test. The stages share one IdcardOcrResult, so they
 * have to run in this order.
 */
#include <gtest/gtest.h>

#include "common/utility/file_utility.h"
#include "face/module/facial_action/back_idcard_auto_captor.h"
#include "testsupport/back_model_writer.h"
#include "testsupport/synthetic_card_back.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace module {
namespace {

// Five tilts, each with and without a long-term date, give ten cards. The assertions cover the
// setup; the stage results are printed.
TEST(BackCaptorEndToEnd, Scratch) {
  test::TempDir dir;
  test::WriteBackModelDirectory(dir.Path());
  std::string text;
  ASSERT_EQ(ReadFileToString(dir.Path() + test::kBackConfigFile, &text), 0);
  BackIdcardCaptorParam param;
  ASSERT_EQ(param.Load(text), 0);
  for (double tilt : {0.0, 1.4, -1.4, 3.0, -3.0}) {
    for (bool longTerm : {false, true}) {
      test::SyntheticCardBackOptions o;
      o.tiltDegrees = tilt;
      o.longTerm = longTerm;
      test::SyntheticCardBack card;
      ASSERT_TRUE(test::MakeSyntheticCardBack(o, &card));
      if (tilt == 0 && !longTerm) card.image.Save("/tmp/x/card.png", 90);
      IdcardOcrResult ocr;
      int code = param.mDetector.DetectIdcardBackside(card.image, &ocr.backside, true, false);
      // The detected box stands next to the true card box, so the two can be compared in one line.
      printf("tilt %g lt %d det %d box %d %d %u %u score %g truth %d %d %u %u\n", tilt, longTerm, code, ocr.backside.box.x,
             ocr.backside.box.y, ocr.backside.box.width, ocr.backside.box.height, ocr.backside.score, card.cardBox.x,
             card.cardBox.y, card.cardBox.width, card.cardBox.height);
      code = param.mAligner.Align(card.image, &ocr);
      printf("  align %d found %d long %d boxes %zu\n", code, ocr.effectiveDate.found, ocr.effectiveDate.longTerm,
             ocr.effectiveDate.characterBoxes.size());
      code = param.mRecognizer.RecognizeEffectiveDate(card.image, &ocr.effectiveDate);
      printf("  rec %d '%s' '%s' score %g\n", code, ocr.effectiveDate.startDate.c_str(), ocr.effectiveDate.endDate.c_str(),
             ocr.effectiveDate.score);
    }
  }
}

}  // namespace
}  // namespace module
}  // namespace face
}  // namespace tavri
