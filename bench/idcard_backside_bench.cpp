// The card-back detector on the synthetic card back (640 x 404): window
// 160 x 104, cell 8, step 8, scale step 1.2, main and secondary machines, 7
// levels; orientation 0 (as the captor calls it) and all four. Beside it
// dlib's scan_fhog_pyramid<pyramid_down<6>> with an object_detector of two
// weight vectors per orientation: same window, cell, padding 0 and level
// count, single thread. Then a whole back-captor frame and each of its
// stages on the same card.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <dlib/image_processing.h>
#include <dlib/image_processing/scan_fhog_pyramid.h>

#include "common/utility/file_utility.h"
#include "face/module/facial_action/idcard_captor/back_idcard_auto_captor.h"
#include "testsupport/back_model_writer.h"
#include "testsupport/synthetic_card_back.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace {

using face::module::BackIdcardAutoCaptor;
using face::module::BackIdcardCaptorParam;
using face::module::CardCaptureResult;
using face::module::CardCaptureStatus;
using face::module::IdcardOcrResult;

constexpr int kLevels = 7;

const test::SyntheticCardBack& Card() {
  static const test::SyntheticCardBack card = [] {
    test::SyntheticCardBack c;
    if (!test::MakeSyntheticCardBack({}, &c)) std::abort();
    return c;
  }();
  return card;
}

// The parameter set of a model directory written once per option set.
BackIdcardCaptorParam LoadParam(const test::BackModelOptions& options) {
  static test::TempDir dir;
  test::WriteBackModelDirectory(dir.Path(), options);
  BackIdcardCaptorParam param;
  if (param.Load(test::BackCaptorConfigText(dir.Path())) != 0) std::abort();
  return param;
}

test::BackModelOptions DetectorOptions(int orientations) {
  test::BackModelOptions options;
  options.angles = orientations == 1 ? std::vector<int>{0} : std::vector<int>{0, 90, 180, 270};
  options.maxScaleImageWidth = 100000;
  options.scaleNumLimit = kLevels;
  return options;
}

void BM_DetectIdcardBackside(benchmark::State& state) {
  const int orientations = int(state.range(0));
  BackIdcardCaptorParam param = LoadParam(DetectorOptions(orientations));
  IdcardBacksideDetector& detector = param.mDetector;
  for (auto _ : state) {
    IdcardBacksideDetection found;
    if (detector.DetectIdcardBackside(Card().image, &found, false, orientations == 4) != 0) {
      state.SkipWithError("no card found");
      break;
    }
    benchmark::DoNotOptimize(found.score);
  }
}
BENCHMARK(BM_DetectIdcardBackside)->ArgName("orientations")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Dlib_ScanFhogPyramid(benchmark::State& state) {
  using Scanner = dlib::scan_fhog_pyramid<dlib::pyramid_down<6>>;
  const int orientations = int(state.range(0));
  Scanner scanner;
  scanner.set_detection_window_size(160, 104);
  scanner.set_cell_size(8);
  scanner.set_padding(0);
  scanner.set_max_pyramid_levels(kLevels);
  using Detector = dlib::object_detector<Scanner>;
  std::vector<Detector::feature_vector_type> weights;
  dlib::rand random(7);
  for (int i = 0; i < 2 * orientations; ++i) {
    Detector::feature_vector_type w(scanner.get_num_dimensions() + 1);
    for (long k = 0; k < w.size(); ++k) w(k) = random.get_random_gaussian() * 1e-3;
    w(w.size() - 1) = 1e9;  // no window passes, as no window but the card passes ours
    weights.push_back(w);
  }
  Detector detector(scanner, dlib::test_box_overlap(), weights);
  const ImageBaseCImg<unsigned char>& card = Card().image;
  dlib::array2d<dlib::rgb_pixel> image(card.GetHeight(), card.GetWidth());
  for (unsigned y = 0; y < card.GetHeight(); ++y) {
    for (unsigned x = 0; x < card.GetWidth(); ++x) {
      image[y][x] = dlib::rgb_pixel(card.GetPixel(x, y, 0), card.GetPixel(x, y, 1), card.GetPixel(x, y, 2));
    }
  }
  for (auto _ : state) {
    std::vector<dlib::rect_detection> found;
    detector(image, found, 0.0);
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_Dlib_ScanFhogPyramid)->ArgName("orientations")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The captor of the model directory (two levels of a card filling the frame).
struct Captor {
  Captor() : param(LoadParam({})) {
    if (captor.Init(nullptr, &param) != 0) std::abort();
  }
  BackIdcardCaptorParam param;
  BackIdcardAutoCaptor captor;
};

Captor& SharedCaptor() {
  static Captor captor;
  return captor;
}

void BM_ProcessFrame(benchmark::State& state) {
  Captor& c = SharedCaptor();
  int64_t t = 0;
  for (auto _ : state) {
    CardCaptureResult result;
    CardCaptureStatus status;
    if (c.captor.ProcessFrame(Card().image, &t, &result, &status) != 0 || result.hintCode != 1) {
      state.SkipWithError("the card was not read");
      break;
    }
    ++t;
  }
}
BENCHMARK(BM_ProcessFrame)->Unit(benchmark::kMillisecond);

// The stages of one frame, each on the record the earlier stages leave.
void BM_Stage(benchmark::State& state) {
  Captor& c = SharedCaptor();
  const ImageBaseCImg<unsigned char>& card = Card().image;
  CardCaptureResult before;
  CardCaptureStatus status;
  bool proceed = false;
  if (c.captor.CheckBackside(card, 0, &before, &status, &proceed) != 0 || !proceed) std::abort();
  IdcardOcrResult aligned = before.ocr;
  if (c.param.mAligner.Align(card, &aligned) != 0) std::abort();
  const int stage = int(state.range(0));
  for (auto _ : state) {
    CardCaptureResult result = before;
    int code = 0;
    switch (stage) {
      case 0:
        code = c.captor.CheckBackside(card, 0, &result, &status, &proceed);
        break;
      case 1:
        code = c.captor.CheckReflection(card, 0, &result, &status, &proceed);
        break;
      case 2:
        code = c.param.mAligner.Align(card, &result.ocr);
        break;
      case 3: {
        result.ocr = aligned;
        code = c.param.mRecognizer.RecognizeEffectiveDate(card, &result.ocr.effectiveDate);
        break;
      }
      case 4: {
        ImageBaseCImg<unsigned char> copy = card;
        benchmark::DoNotOptimize(copy.GetData());
        break;
      }
      default:
        break;
    }
    if (code != 0) {
      state.SkipWithError("stage failed");
      break;
    }
  }
}
BENCHMARK(BM_Stage)
    ->ArgName("stage")  // 0 detect, 1 glare, 2 align, 3 recognise, 4 frame copy
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavri

BENCHMARK_MAIN();
