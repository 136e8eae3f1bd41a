// HSRShapeRegressionModel::LoadBinary over arbitrary bytes; a model it
// accepts must align a face on a small picture (every patch, feature and
// weight index inside its data) and deliver one point per model point.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/image/image_base_cimg.h"
#include "face/algorithm/alignment/hsr_shape_regression/hsr_shape_regression.h"
#include "fuzz/fuzz_check.h"

namespace {

// Larger patches only cost time and memory, not coverage.
constexpr int32_t kMaxPatchSide = 256;

const tavri::ImageBaseCImg<unsigned char>& Picture() {
  static const tavri::ImageBaseCImg<unsigned char> picture = [] {
    tavri::ImageBaseCImg<unsigned char> image(96, 80, 1);
    for (unsigned y = 0; y < 80; ++y)
      for (unsigned x = 0; x < 96; ++x) image.SetPixel(x, y, 0, static_cast<unsigned char>((x * 7 + y * 13) ^ (x * y)));
    return image;
  }();
  return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavri::face;
  HSRShapeRegressionModel model;
  if (model.LoadBinary(std::string(reinterpret_cast<const char*>(data), size)) != 0) return 0;
  const int n = model.GetPointCount();
  TAVRI_FUZZ_CHECK(n >= 1 && model.GetMeanShape().size() == size_t(n));
  for (const HSRStage& stage : model.GetStages()) {
    if (stage.mPatchWidth > kMaxPatchSide || stage.mPatchHeight > kMaxPatchSide) return 0;
  }
  if (n > tavri::face::kFacialLandmarkCount - 1) return 0;  // ids 1..150 are distinct names

  HSRShapeRegressionParam param;
  for (int id = 1; id <= n; ++id) param.mLandmarks.mLandmarkIds.push_back(id);
  for (int view : {kFrontalView, kLeftView}) {
    param.mMultiViewType = view;
    HSRShapeRegression regression;
    regression.Init(param, &model);
    for (int rotation : {0, 30}) {
      DetectedRect detection;
      detection.mDetRect = tavri::Rect(20, 16, 48, 40);
      detection.mDetInplaneRot = rotation;
      FacialLandmarks out;
      const int code = regression.Inference(Picture(), detection, &out);
      TAVRI_FUZZ_CHECK(code != 0 || out.GetPointCount() == size_t(n));
    }
  }
  return 0;
}
