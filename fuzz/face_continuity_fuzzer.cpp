// The continuity classifiers' configuration texts and the colour
// classifier's block cache. The input is loaded by the three parameter
// classes, then read as the cached blocks of the earlier face. An accepted
// colour configuration has a bin width of 1..256 and at least one block and
// column; an accepted cache written back reads back the same; a comparison
// that succeeds gives a finite, non-negative distance over n x n blocks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/config/json_config_helper.h"
#include "testsupport/face_record_builder.h"
#include "face/module/facial_action/common/face_continuity/face_continuity_classifier.h"
#include "fuzz/fuzz_check.h"

namespace {

using tavri::face::module::ColorHistogramBasedFaceContinuity;
using tavri::face::module::ColorHistogramBasedFaceContinuityParam;

const ColorHistogramBasedFaceContinuity& Classifier() {
  static const ColorHistogramBasedFaceContinuity classifier = [] {
    ColorHistogramBasedFaceContinuityParam param;
    param.mBlockSplitNum = 2;
    param.mColorBinSize = 32;
    param.mResizedWidth = 16;
    param.mThresholdForContinuity = 0.1;
    param.mThresholdForDiscontinuity = 0.5;
    ColorHistogramBasedFaceContinuity c;
    c.Init(nullptr, &param);
    return c;
  }();
  return classifier;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tavri::face::module::FaceRectBasedFaceContinuityClassifierParam box;
  box.Load(text);
  tavri::face::module::FacePoseBasedFaceContinuityClassifierParam pose;
  pose.Load(text);
  ColorHistogramBasedFaceContinuityParam colour;
  if (colour.Load(text) == 0) {
    TAVRI_FUZZ_CHECK(colour.mColorBinSize >= 1 && colour.mColorBinSize <= 256);
    TAVRI_FUZZ_CHECK(colour.mBlockSplitNum >= 1 && colour.mResizedWidth >= 1);
    TAVRI_FUZZ_CHECK(colour.mFrontalViewMeanShapePoints.size() == colour.mFrontalViewLandmarkIds.size());
  }

  tavri::JsonConfigHelper json;
  if (json.LoadFromString(text, false) != 0) return 0;
  tavri::face::module::ColorHistogramCache cache;
  if (tavri::face::module::ColorHistogramsFromJson(json.GetRoot(), &cache) == 0) {
    std::vector<tavri::Rect> rects;
    std::vector<std::vector<float>> hists;
    for (const auto& [key, hist] : cache) {
      rects.emplace_back(std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key));
      hists.push_back(hist);
    }
    Json::Value written;
    TAVRI_FUZZ_CHECK(tavri::face::module::ColorHistogramsToJson(rects, hists, &written) == 0);
    tavri::face::module::ColorHistogramCache again;
    TAVRI_FUZZ_CHECK(tavri::face::module::ColorHistogramsFromJson(written, &again) == 0);
    TAVRI_FUZZ_CHECK(again == cache);
  }

  static const tavri::ImageBaseCImg<unsigned char> image(64, 64, 3);
  tavri::test::FaceRecordRecipe recipe;
  recipe.box = tavri::Rect(5, 5, 50, 50);
  tavri::face::FaceResult earlier = tavri::test::MakeFaceRecord(recipe);
  earlier.mAdditionalInfoSet["color_histogram"]["color_hist"] = json.GetRoot();
  const tavri::face::FaceResult current = tavri::test::MakeFaceRecord(recipe);
  ColorHistogramBasedFaceContinuity classifier = Classifier();
  tavri::face::FaceContinuityResult out;
  if (classifier.Classify(image, earlier, image, current, &out) == 0 && out.result != 2) {
    TAVRI_FUZZ_CHECK(std::isfinite(out.score) && out.score >= 0.0);
    TAVRI_FUZZ_CHECK(out.detail["face1"].size() == 4u);
  }
  return 0;
}
