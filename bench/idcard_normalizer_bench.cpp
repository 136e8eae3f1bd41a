// The identity-number reader on one synthetic card front (640 x 404, eye
// distance 60): unscaled and tilted by 3 degrees. No peer library reads this
// card, so the figure stands alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "face/algorithm/idcard_ocr_for_client/integration/idcard_normalizer.h"
#include "testsupport/digit_classifier_trainer.h"
#include "testsupport/synthetic_card.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

void BM_Normalize(benchmark::State& state) {
  test::TempDir dir;
  test::WriteDigitClassifier(dir.File("digits.bin"));
  IdcardNormalizerModel model;
  model.mModelFile = dir.File("digits.bin");
  IdcardNormalizerParam param;
  param.mNotUseNameNormalizer = true;
  IdcardNormalizer reader;
  if (reader.Init(param, &model) != 0) std::abort();

  test::SyntheticCardOptions options;
  options.tiltDegrees = double(state.range(0));
  test::SyntheticCardFront card;
  if (!test::MakeSyntheticCardFront(options, &card)) std::abort();
  for (auto _ : state) {
    IdcardOcrResult ocr;
    const int code = reader.Normalize(card.image, card.face, &ocr.number, &ocr, false, false);
    if (code != 0 || ocr.number.text != options.number) {
      state.SkipWithError("the number was not read");
      break;
    }
    benchmark::DoNotOptimize(ocr.number.score);
  }
}
BENCHMARK(BM_Normalize)->ArgName("tilt_degrees")->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavri

BENCHMARK_MAIN();
