// The front-side captor on the front-captor fixture's models and cards.
// Glare pass 2 on a clean 600 x 120 area with a ring of radius 10 beside
// OpenCV's dilate with the same 84-point kernel on the same crop; a whole
// frame that passes every check and one that stops at the portrait; and each
// step of a frame on its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/image/image_base_cimg.h"
#include "face/module/facial_action/idcard_captor/front_idcard_auto_captor.h"
#include "face/module/facial_action/idcard_captor/idcard_glare.h"
#include "testsupport/front_captor_fixture.h"

namespace tavri {
namespace face {
namespace module {
namespace {

struct Setup {
  Setup() {
    if (!files.Write()) std::abort();
    Json::Value param = files.ParamJson();
    param["image_test"] = true;  // every frame runs every step
    if (files.InitCaptor(&captor, param) != 0) std::abort();
    good = files.Good();
    noPortrait = files.NoPortrait();
    CardCaptureStatus status;
    int64_t t = 1;
    if (captor.ProcessFrame(good, &t, &reading, &status) != 0 || reading.hintCode != 1) std::abort();
  }
  test::FrontCaptorFixture files;
  FrontIdcardAutoCaptor captor;
  ImageBaseCImg<unsigned char> good, noPortrait;
  CardCaptureResult reading;  // the good frame's
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

// Number boxes whose glare area is the whole "reflect_rect" (20, 250, 600,
// 120) with the fixture's ratios 0.1 and 0.15.
IdcardOcrResult WholeAreaReading() {
  IdcardOcrResult ocr;
  ocr.number.charBoxes.assign(18, Rect(620, 300, 14, 70));
  ocr.number.charBoxes[0] = Rect(60, 300, 14, 70);
  ocr.number.charBoxes[17] = Rect(610, 300, 14, 70);
  return ocr;
}

void BM_IsReflectImage(benchmark::State& state) {
  Setup& s = Shared();
  const IdcardOcrResult ocr = WholeAreaReading();
  for (auto _ : state) {
    int32_t type = -1;
    double amount = 0;
    if (s.captor.IsReflectImage(s.good, ocr, &type, &amount) != 0 || type != 0) {
      state.SkipWithError("the clean card has glare");
      break;
    }
    benchmark::DoNotOptimize(amount);
  }
}
BENCHMARK(BM_IsReflectImage)->Unit(benchmark::kMicrosecond);

// The grey crop the second pass sees.
cv::Mat GreyCrop() {
  ImageBaseCImg<unsigned char> crop;
  if (Shared().good.GetCrop(&crop, Rect(20, 250, 600, 120)) != 0 || crop.ConvertToGray() != 0) std::abort();
  return cv::Mat(120, 600, CV_8U, crop.GetData()).clone();
}

void BM_RingMaximumPass(benchmark::State& state) {
  Setup& s = Shared();
  cv::Mat grey = GreyCrop();
  GlareArea area;
  area.lo.assign(120, 0);
  area.hi.assign(120, 599);
  area.first = 0;
  area.last = 119;
  GlareRing ring;
  ring.Prepare(s.captor.GetReflectOffsets(), 10, 600, 120);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ring.CountGlarePoints(grey.data, area, 240.0, 10.0));
  }
}
BENCHMARK(BM_RingMaximumPass)->Unit(benchmark::kMicrosecond);

void BM_OpenCvDilate(benchmark::State& state) {
  cv::Mat grey = GreyCrop();
  const int r = 10;
  cv::Mat kernel = cv::Mat::zeros(2 * r + 1, 2 * r + 1, CV_8U);
  for (const Point2Df& o : Shared().captor.GetReflectOffsets()) {
    const int sx = int(static_cast<int64_t>(1000.0 + r * o.x) - 1000);
    const int sy = int(static_cast<int64_t>(1000.0 + r * o.y) - 1000);
    kernel.at<unsigned char>(r + sy, r + sx) = 1;
  }
  cv::Mat dilated;
  for (auto _ : state) {
    cv::dilate(grey, dilated, kernel, cv::Point(r, r), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    benchmark::DoNotOptimize(dilated.data);
  }
}
BENCHMARK(BM_OpenCvDilate)->Unit(benchmark::kMicrosecond);

void BM_ProcessFrame(benchmark::State& state) {
  Setup& s = Shared();
  const bool portrait = state.range(0) != 0;
  const ImageBaseCImg<unsigned char>& frame = portrait ? s.good : s.noPortrait;
  const int expected = portrait ? 1 : 2;
  int64_t t = 1;
  for (auto _ : state) {
    CardCaptureResult result;
    CardCaptureStatus status;
    ++t;
    if (s.captor.ProcessFrame(frame, &t, &result, &status) != 0 || result.hintCode != expected) {
      state.SkipWithError("unexpected hint");
      break;
    }
  }
}
BENCHMARK(BM_ProcessFrame)->ArgName("portrait")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The steps of the good frame one by one (the frame is already card-sized).
void BM_StepPortrait(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    FaceResult face;
    if (s.captor.detectIdcardFace(s.good, &face) != 0 || !face.mFaceDet.mEnabled) std::abort();
  }
}
BENCHMARK(BM_StepPortrait)->Unit(benchmark::kMillisecond);

void BM_StepReader(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    CardCaptureResult result;
    result.ocr.portrait = s.reading.ocr.portrait;
    int verdict = 0;
    if (s.captor.RecIdcardNum(s.good, &result, &verdict) != 0 || verdict != 1) std::abort();
  }
}
BENCHMARK(BM_StepReader)->Unit(benchmark::kMillisecond);

void BM_StepGlare(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    int32_t type = -1;
    double amount = 0;
    if (s.captor.IsReflectImage(s.good, s.reading.ocr, &type, &amount) != 0 || type != 0) std::abort();
  }
}
BENCHMARK(BM_StepGlare)->Unit(benchmark::kMillisecond);

void BM_StepSharpness(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    CardCaptureResult result = s.reading;
    CardCaptureStatus status;
    bool proceed = false;
    if (s.captor.CheckFuzzy(s.good, 1, &result, &status, &proceed) != 0 || !proceed) std::abort();
  }
}
BENCHMARK(BM_StepSharpness)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace module
}  // namespace face
}  // namespace tavri

BENCHMARK_MAIN();
