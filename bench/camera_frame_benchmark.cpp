// A 1280 x 720 NV21 preview frame to a 360 x 480 working picture (planar RGB
// plus grey) for each rotation, against the pipelines a user would otherwise
// build from OpenCV and from libyuv.
//
// Crops: rotations 0 and 180 keep the centred 540 x 720 region (the fit of
// 360 x 480 into 720 rows), 90 and 270 the 960 x 720 region from column 160
// (verticalOffset 0.125), so all three produce the same picture size from the
// same source area.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <libyuv/scale_rgb.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/image/image_base_cimg.h"
#include "common/image/image_helper.h"

namespace {

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;
constexpr int kTargetWidth = 360;
constexpr int kTargetHeight = 480;

const std::vector<unsigned char>& Frame() {
  static const std::vector<unsigned char> frame = [] {
    std::vector<unsigned char> bytes(size_t(kFrameWidth) * kFrameHeight * 3 / 2);
    std::mt19937 engine(7);
    std::uniform_int_distribution<int> value(0, 255);
    for (unsigned char& b : bytes) b = (unsigned char)value(engine);
    return bytes;
  }();
  return frame;
}

struct Crop {
  int x, y, width, height;
};

Crop CropFor(int rotation) {
  if (rotation == 90 || rotation == 270) return {160, 0, 960, 720};
  return {370, 0, 540, 720};
}

float OffsetFor(int rotation) { return (rotation == 90 || rotation == 270) ? 0.125f : 0.0f; }

void BM_Tavri(benchmark::State& state) {
  const int rotation = int(state.range(0));
  const std::vector<unsigned char>& frame = Frame();
  tavri::ImageBaseCImg<unsigned char> rgb;
  tavri::ImageBaseCImg<unsigned char> gray;
  for (auto _ : state) {
    const int rtn = tavri::PrepareImageFromAndroidCameraToRGB(
        frame.data(), int(frame.size()), &rgb, &gray, kFrameWidth, kFrameHeight, kTargetWidth,
        kTargetHeight, 1.0f, OffsetFor(rotation), rotation, 0, false);
    if (rtn != 0) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(rgb.GetData());
    benchmark::DoNotOptimize(gray.GetData());
  }
}

// cv::cvtColor of the whole frame, then crop, cv::resize (nearest), cv::rotate
// and a split into planes; the grey picture from the luma plane the same way.
void BM_OpenCV(benchmark::State& state) {
  cv::setNumThreads(1);
  const int rotation = int(state.range(0));
  const Crop crop = CropFor(rotation);
  const bool quarter = rotation == 90 || rotation == 270;
  const cv::Size scaled = quarter ? cv::Size(kTargetHeight, kTargetWidth)
                                  : cv::Size(kTargetWidth, kTargetHeight);
  const int code = rotation == 90    ? cv::ROTATE_90_COUNTERCLOCKWISE
                   : rotation == 270 ? cv::ROTATE_90_CLOCKWISE
                                     : cv::ROTATE_180;
  cv::Mat nv21(kFrameHeight * 3 / 2, kFrameWidth, CV_8UC1,
               const_cast<unsigned char*>(Frame().data()));
  cv::Mat luma = nv21.rowRange(0, kFrameHeight);
  const cv::Rect roi(crop.x, crop.y, crop.width, crop.height);
  cv::Mat rgb, rgbScaled, rgbTurned, grayScaled, grayTurned;
  std::vector<cv::Mat> planes(3);
  for (auto _ : state) {
    cv::cvtColor(nv21, rgb, cv::COLOR_YUV2RGB_NV21);
    cv::resize(rgb(roi), rgbScaled, scaled, 0, 0, cv::INTER_NEAREST);
    cv::resize(luma(roi), grayScaled, scaled, 0, 0, cv::INTER_NEAREST);
    if (rotation != 0) {
      cv::rotate(rgbScaled, rgbTurned, code);
      cv::rotate(grayScaled, grayTurned, code);
    } else {
      rgbTurned = rgbScaled;
      grayTurned = grayScaled;
    }
    cv::split(rgbTurned, planes);
    benchmark::DoNotOptimize(planes[2].data);
    benchmark::DoNotOptimize(grayTurned.data);
  }
}

// libyuv::NV21ToRGB24 of the crop, RGBScale (no filtering), SplitRGBPlane and
// RotatePlane per plane; the grey picture by ScalePlane and RotatePlane.
void BM_Libyuv(benchmark::State& state) {
  const int rotation = int(state.range(0));
  const Crop crop = CropFor(rotation);
  const bool quarter = rotation == 90 || rotation == 270;
  const int sw = quarter ? kTargetHeight : kTargetWidth;  // scaled, before the turn
  const int sh = quarter ? kTargetWidth : kTargetHeight;
  const libyuv::RotationMode mode = rotation == 90    ? libyuv::kRotate270
                                    : rotation == 270 ? libyuv::kRotate90
                                    : rotation == 180 ? libyuv::kRotate180
                                                      : libyuv::kRotate0;
  const unsigned char* y = Frame().data() + crop.y * kFrameWidth + crop.x;
  const unsigned char* vu =
      Frame().data() + kFrameWidth * kFrameHeight + (crop.y / 2) * kFrameWidth + crop.x;
  std::vector<uint8_t> packed(size_t(crop.width) * crop.height * 3);
  std::vector<uint8_t> scaled(size_t(sw) * sh * 3);
  std::vector<uint8_t> split(size_t(sw) * sh * 4);
  std::vector<uint8_t> out(size_t(kTargetWidth) * kTargetHeight * 4);
  const size_t plane = size_t(sw) * sh;
  for (auto _ : state) {
    libyuv::NV21ToRGB24(y, kFrameWidth, vu, kFrameWidth, packed.data(), crop.width * 3,
                        crop.width, crop.height);
    libyuv::RGBScale(packed.data(), crop.width * 3, crop.width, crop.height, scaled.data(),
                     sw * 3, sw, sh, libyuv::kFilterNone);
    libyuv::SplitRGBPlane(scaled.data(), sw * 3, &split[0], sw, &split[plane], sw,
                          &split[2 * plane], sw, sw, sh);
    libyuv::ScalePlane(y, kFrameWidth, crop.width, crop.height, &split[3 * plane], sw, sw, sh,
                       libyuv::kFilterNone);
    for (int p = 0; p < 4; ++p) {
      libyuv::RotatePlane(&split[p * plane], sw, &out[p * plane], kTargetWidth, sw, sh, mode);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_Tavri)->Arg(0)->Arg(90)->Arg(180)->Arg(270)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCV)->Arg(0)->Arg(90)->Arg(180)->Arg(270)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libyuv)->Arg(0)->Arg(90)->Arg(180)->Arg(270)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
