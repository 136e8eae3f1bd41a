// Our Haar cascade detector against OpenCV's CascadeClassifier: the same
// cascade, the same 640x480 grey picture, scale factor and minimum size, one thread.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "testsupport/detector_test_support.h"

namespace {

constexpr double kScaleFactor = 1.1;
constexpr int kMinSize = 24;

const tavri::ImageBaseCImg<unsigned char>& Frame() {
  // Built on the first call and shared by both benchmarks. Each calls Frame() before its timed
  // loop, so making the picture is not measured.
  static tavri::ImageBaseCImg<unsigned char> frame = [] {
    tavri::ImageBaseCImg<unsigned char> out;
    if (tavri::face::LoadBenchmarkFrame(&out) != 0) std::abort();
    return out;
  }();
  return frame;
}

void BM_Tavri_FaceDetector2(benchmark::State& state) {
  char dir[] = "/tmp/tavri-bench-XXXXXX";
  // mkdtemp replaces the trailing X characters in place, so dir has to be a writable array and not
  // a string literal.
  if (!mkdtemp(dir)) std::abort();
  tavri::face::DetectorUnderTest detector;
  if (detector.Load(dir, tavri::face::kFrontalFaceCascade, kScaleFactor, kMinSize) != 0)
    std::abort();
  const auto& frame = Frame();
  std::vector<tavri::face::DetectedRect> faces;
  for (auto _ : state) {
    // The vector is reused across iterations, and the count reported below is that of the last
    // one.
    detector.Detect(frame, &faces);
    benchmark::DoNotOptimize(faces.data());
  }
  state.counters["faces"] = double(faces.size());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Tavri_FaceDetector2)->Unit(benchmark::kMillisecond);

void BM_OpenCv_CascadeClassifier(benchmark::State& state) {
  cv::setNumThreads(1);
  cv::CascadeClassifier classifier(tavri::face::kFrontalFaceCascade);
  if (classifier.empty()) std::abort();
  const auto& frame = Frame();
  // The Mat is a view of the frame's own pixels, with no copy. It therefore relies on one 8-bit
  // channel of exactly 640 x 480 with no padding between rows; the const_cast only satisfies the
  // constructor.
  const cv::Mat mat(480, 640, CV_8UC1, const_cast<unsigned char*>(frame.GetData()));
  std::vector<cv::Rect> faces;
  for (auto _ : state) {
    // The 3 is minNeighbors, the overlapping hits a face needs to be kept.
    classifier.detectMultiScale(mat, faces, kScaleFactor, 3, 0, cv::Size(kMinSize, kMinSize));
    benchmark::DoNotOptimize(faces.data());
  }
  state.counters["faces"] = double(faces.size());
}
BENCHMARK(BM_OpenCv_CascadeClassifier)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
