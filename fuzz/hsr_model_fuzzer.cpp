// HSRShapeRegressionModel::LoadBinary over arbitrary bytes; a model it
// accepts must align a face on a small picture (every patch, feature and
// weight index inside its data) and deliver one point per model point.
#include <cstddef>
#include <cstdint>
#include <string>

#include "face/algorithm/alignment/hsr_shape_regression/hsr_shape_regression.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/shape_regression_fuzz.h"

namespace {

// Larger patches only cost time and memory, not coverage.
constexpr int32_t kMaxPatchSide = 256;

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
  HSRShapeRegressionParam param;
  if (!tavri::fuzz::NameEveryPoint(n, &param)) return 0;
  for (int view : {kFrontalView, kLeftView}) {
    param.mMultiViewType = view;
    HSRShapeRegression regression;
    regression.Init(param, &model);
    for (int rotation : {0, 30}) {
      FacialLandmarks out;
      const int code = regression.Inference(tavri::fuzz::ShapePicture(), tavri::fuzz::ShapeDetection(rotation), &out);
      TAVRI_FUZZ_CHECK(code != 0 || out.GetPointCount() == size_t(n));
    }
  }
  return 0;
}
