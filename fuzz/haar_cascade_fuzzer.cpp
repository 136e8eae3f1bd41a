// The Haar cascade file forms: plain (type 1), compact (3) and mirrored
// compact (4), loaded through the detector model, then the detector's Init
// and one Detect over a small image. Input: one byte choosing the form, then
// the file. Detect succeeds or refuses what the picture cannot feed; every
// face found lies inside the image.
#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"
#include "face/algorithm/detector/face_detector_2.h"
#include "face/algorithm/detector/face_detector_2_model.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"
#include "face/algorithm/detector/haar_cascade_writer.h"

namespace {

using tavri::JsonConfigHelper;

Json::Value Parsed(const std::string& text) {
  JsonConfigHelper helper;
  TAVRI_FUZZ_CHECK(helper.LoadFromString(text, false) == 0);
  return helper.GetRoot();
}

const tavri::face::FaceDetector2Param& DetectorParam() {
  static const tavri::face::FaceDetector2Param param = [] {
    tavri::face::FaceDetector2Param p;
    const int code = p.Load(Parsed(R"({
        "search_area": {"x": 0, "y": 0, "w": 100000, "h": 100000},
        "inplane_rotation": {"is_enabled": false}, "haar_feature_source": 2,
        "detector": {"isScaleImageMode": true, "overlap": 0.5, "mode": 0,
                     "maxWSize": 10000, "maxHSize": 10000, "minWSize": 8, "minHSize": 8,
                     "minSizeRatio": 1.0, "scale": 1.25, "xStep": 2, "yStep": 2,
                     "useCuda": false, "cuaBlkH": 0, "cuaBlkW": 0, "threshold": 0.0}})"));
    if (code != 0) std::fprintf(stderr, "detector parameters: %d\n", code);
    TAVRI_FUZZ_CHECK(code == 0);
    return p;
  }();
  return param;
}

// A grey picture with a gradient and a bright block: twice the window, at
// most 128 pixels a side.
tavri::ImageBaseCImg<unsigned char> Picture(int windowWidth, int windowHeight) {
  const unsigned w = unsigned(std::clamp(windowWidth * 2, 16, 128));
  const unsigned h = unsigned(std::clamp(windowHeight * 2, 16, 128));
  tavri::ImageBaseCImg<unsigned char> image;
  TAVRI_FUZZ_CHECK(image.Create(w, h, 1) == 0);
  unsigned char* data = image.GetData();
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const bool block = x >= w / 4 && x < w / 2 && y >= h / 4 && y < h / 2;
      data[size_t(y) * w + x] = block ? 230 : (unsigned char)((x * 7 + y * 3) % 160);
    }
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int kTypes[] = {1, 3, 4};
  const int type = kTypes[data[0] % 3];
  tavri::fuzz::WriteScratchFile(
      "cascade.bin", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  tavri::face::FaceDetector2Model model;
  const Json::Value config =
      Parsed(tavri::CascadeModelJson(tavri::fuzz::ScratchDir(), "/cascade.bin", type));
  if (model.Load(config) != 0) return 0;

  const tavri::HaarCascadeModel& cascade = model.GetCascade();
  TAVRI_FUZZ_CHECK(cascade.mStumps.size() == cascade.mFeatures.size());
  tavri::face::FaceDetector2 detector;
  if (detector.Init(DetectorParam(), &model) != 0) return 0;
  const tavri::ImageBaseCImg<unsigned char> picture =
      Picture(cascade.mWindowWidth, cascade.mWindowHeight);
  const tavri::Rect whole(0, 0, picture.GetWidth(), picture.GetHeight());
  // No scale below the window: an upscaled picture costs time, not coverage.
  tavri::face::DetectorScanSizes sizes = DetectorParam().mScan.mSizes;
  sizes.mMinWSize = uint32_t(std::max(cascade.mWindowWidth, 1));
  sizes.mMinHSize = uint32_t(std::max(cascade.mWindowHeight, 1));
  std::vector<tavri::face::DetectedRect> faces;
  const int code = detector.Detect(picture, whole, sizes, &faces);
  // A source the picture has no feature map for (an unknown name, colour bins
  // of a grey picture) or a degenerate window is found per frame.
  if (code == tavri::status::kInvalidValue || code == tavri::status::kInvalidInput) return 0;
  if (code != 0) std::fprintf(stderr, "Detect: %d\n", code);
  TAVRI_FUZZ_CHECK(code == 0);
  for (const tavri::face::DetectedRect& face : faces) {
    TAVRI_FUZZ_CHECK(face.mDetRect.IsInside(whole));
  }
  return 0;
}
