// Per-frame image operations on a 640 x 480 colour frame: grey conversion,
// nearest-neighbour resize to half size and a 200 x 200 crop, against
// OpenCV on the same pixels (OpenCV interleaved, ours planar; both
// single-threaded).
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/image/image_base_cimg.h"

namespace {

constexpr unsigned kWidth = 640;
constexpr unsigned kHeight = 480;

// Deterministic colour noise with some structure.
std::vector<unsigned char> Planar() {
  std::vector<unsigned char> data(size_t(kWidth) * kHeight * 3);
  uint32_t state = 2463534242u;
  for (size_t i = 0; i < data.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    data[i] = static_cast<unsigned char>((state >> 24) / 2 + (i % kWidth) / 5);
  }
  return data;
}

tavri::ImageBaseCImg<unsigned char> Frame() {
  const std::vector<unsigned char> data = Planar();
  tavri::ImageBaseCImg<unsigned char> image;
  image.CreateFromData(data.data(), kWidth, kHeight, 3);
  return image;
}

cv::Mat FrameMat() {
  const std::vector<unsigned char> data = Planar();
  cv::Mat mat(int(kHeight), int(kWidth), CV_8UC3);
  const size_t plane = size_t(kWidth) * kHeight;
  for (size_t i = 0; i < plane; ++i) {
    for (int c = 0; c < 3; ++c) mat.data[i * 3 + c] = data[c * plane + i];
  }
  return mat;
}

void BM_GrayTavri(benchmark::State& state) {
  const auto image = Frame();
  tavri::ImageBaseCImg<unsigned char> out;
  for (auto _ : state) {
    image.GetGray(&out);
    benchmark::DoNotOptimize(out.GetData());
  }
}
BENCHMARK(BM_GrayTavri);

void BM_GrayOpenCV(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat mat = FrameMat();
  cv::Mat out;
  for (auto _ : state) {
    cv::cvtColor(mat, out, cv::COLOR_RGB2GRAY);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_GrayOpenCV);

// Argument: the interpolation code; 0 is ours, 20001 CImg's own nearest
// neighbour through the same interface.
void BM_NearestResizeTavri(benchmark::State& state) {
  const auto image = Frame();
  tavri::ImageBaseCImg<unsigned char> out;
  for (auto _ : state) {
    image.GetResized(kWidth / 2, kHeight / 2, &out, int(state.range(0)));
    benchmark::DoNotOptimize(out.GetData());
  }
}
BENCHMARK(BM_NearestResizeTavri)->Arg(0)->Arg(20001);

void BM_NearestResizeOpenCV(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat mat = FrameMat();
  cv::Mat out;
  for (auto _ : state) {
    cv::resize(mat, out, cv::Size(int(kWidth / 2), int(kHeight / 2)), 0, 0, cv::INTER_NEAREST);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_NearestResizeOpenCV);

// Arguments: the crop's origin; (-50, -50) lies over the frame's corner
// (zero fill for the outside part).
void BM_CropTavri(benchmark::State& state) {
  const auto image = Frame();
  tavri::ImageBaseCImg<unsigned char> out;
  for (auto _ : state) {
    image.GetCrop(&out, int(state.range(0)), int(state.range(1)), 200, 200);
    benchmark::DoNotOptimize(out.GetData());
  }
}
BENCHMARK(BM_CropTavri)->Args({220, 140})->Args({-50, -50});

void BM_CropOpenCV(benchmark::State& state) {
  const cv::Mat mat = FrameMat();
  cv::Mat out;
  for (auto _ : state) {
    mat(cv::Rect(220, 140, 200, 200)).copyTo(out);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_CropOpenCV);

void BM_CropOverEdgeOpenCV(benchmark::State& state) {
  const cv::Mat mat = FrameMat();
  cv::Mat out;
  for (auto _ : state) {
    cv::copyMakeBorder(mat(cv::Rect(0, 0, 150, 150)), out, 50, 0, 50, 0, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_CropOverEdgeOpenCV);

}  // namespace
