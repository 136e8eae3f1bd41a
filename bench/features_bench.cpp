// HOG cell features against dlib's extract_fhog_features (the same kind of
// 31-value cells, cell size 8), and LBP block histograms of a 64 x 64 patch.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <dlib/array.h>
#include <dlib/array2d.h>
#include <dlib/image_transforms/fhog.h>

#include "common/image/hog_feature_extractor.h"
#include "common/image/image_base_cimg.h"
#include "common/image/lbp_feature_extractor.h"

namespace {

// A deterministic picture with edges of every direction and some noise.
std::vector<unsigned char> Picture(int w, int h) {
  std::vector<unsigned char> pixels(size_t(w) * h);
  // A fixed seed gives the same picture on every call, so our extractor and dlib's see identical
  // pixels for the same size.
  uint32_t state = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      // Diagonal steps of 0, 60 or 120 plus curved bands of 0 to 49. At x = 23, y = 17 that is 120
      // + 8 = 128.
      const int shape = ((x / 23 + y / 17) % 3) * 60 + ((x * x + y * y) / 97) % 50;
      // The shift keeps the top four bits as noise of 0 to 15. The sum is at most 169 + 15 = 184,
      // so the cast never wraps.
      pixels[size_t(y) * w + x] = static_cast<unsigned char>(shape + (state >> 28));
    }
  }
  return pixels;
}

tavri::ImageBaseCImg<unsigned char> TavriImage(int w, int h) {
  const std::vector<unsigned char> pixels = Picture(w, h);
  tavri::ImageBaseCImg<unsigned char> image;
  image.CreateFromData(pixels.data(), w, h, 1);
  return image;
}

dlib::array2d<unsigned char> DlibImage(int w, int h) {
  const std::vector<unsigned char> pixels = Picture(w, h);
  // Rows come first here, the reverse of the (w, h) order of the parameters.
  dlib::array2d<unsigned char> image(h, w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image[y][x] = pixels[size_t(y) * w + x];
  return image;
}

template <typename T>
void BM_TavriHog(benchmark::State& state) {
  const auto image = TavriImage(int(state.range(0)), int(state.range(1)));
  // Constructed outside the loop, so only Compute is timed.
  tavri::HogFeatureExtractor<T> hog;
  const int part = int(state.range(2));
  for (auto _ : state) {
    // The 8 is the cell size and has to equal the one passed to extract_fhog_features below for
    // the timings to be comparable.
    const int code = hog.Compute(image, 8, part, false, false);
    benchmark::DoNotOptimize(code);
  }
}

// dlib's planar form (one array per feature), its fastest.
void BM_DlibFhogPlanar(benchmark::State& state) {
  const auto image = DlibImage(int(state.range(0)), int(state.range(1)));
  dlib::array<dlib::array2d<float>> hog;
  for (auto _ : state) {
    dlib::extract_fhog_features(image, hog, 8);
    // dlib leaves out the border cells, so a 32 x 32 picture with its 4 x 4 cells yields 2 x 2. A
    // side under three cells would leave no element to read here.
    benchmark::DoNotOptimize(hog[0][0][0]);
  }
}

// dlib's interleaved double form (31 values per cell, like our rows).
void BM_DlibFhogDouble(benchmark::State& state) {
  const auto image = DlibImage(int(state.range(0)), int(state.range(1)));
  dlib::array2d<dlib::matrix<double, 31, 1>> hog;
  for (auto _ : state) {
    dlib::extract_fhog_features(image, hog, 8);
    benchmark::DoNotOptimize(hog[0][0](0));
  }
}

void BM_TavriLbp(benchmark::State& state) {
  tavri::JsonConfigHelper config;
  // Four blocks each way over a 64 x 64 rectangle make blocks of 16 x 16 pixels. The rectangle
  // matches the picture made below.
  config.LoadFromString(R"({"lbp_radius": 1, "lbp_point_number": 8, "lbp_enable_uniform_mode": true,
      "lbp_h_blocks": 4, "lbp_w_blocks": 4, "rect_width": 64, "rect_height": 64})", false);
  tavri::LbpFeatureExtractor lbp;
  // After SkipWithError the timed loop runs no iterations, so Extract is not called on a refused
  // configuration.
  if (lbp.Init(config) != 0) state.SkipWithError("LBP configuration refused");
  const auto image = TavriImage(64, 64);
  std::vector<double> feature;
  for (auto _ : state) {
    const int code = lbp.Extract(image, &feature);
    benchmark::DoNotOptimize(code);
  }
}

}  // namespace

// The arguments are width, height and the part value handed to Compute.
BENCHMARK(BM_TavriHog<double>)->Args({640, 480, 8})->Args({32, 32, 8})->Args({640, 480, 4})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TavriHog<float>)->Args({640, 480, 8})->Args({32, 32, 8})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DlibFhogPlanar)->Args({640, 480})->Args({32, 32})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DlibFhogDouble)->Args({640, 480})->Args({32, 32})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TavriLbp)->Unit(benchmark::kMicrosecond);
