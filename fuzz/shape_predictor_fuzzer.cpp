// ReadDlibShapePredictor (the shape_predictor_to_lbf tool's reader of
// dlib's serialised predictors) over arbitrary bytes. A refused input names
// a reason; an accepted predictor converts into an LBF model that the LBF
// reader accepts with one point per converted point and that aligns a face.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "face/algorithm/alignment/lbf_shape_regression/lbf_shape_regression.h"
#include "face/algorithm/alignment/tools/dlib_shape_predictor_converter.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/shape_regression_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavri;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  tools::DlibShapePredictor predictor;
  std::string error;
  if (tools::ReadDlibShapePredictor(in, "input", &predictor, &error) != 0) {
    TAVRI_FUZZ_CHECK(error.rfind("input: ", 0) == 0 && error.size() > 7);
    return 0;
  }
  const test::LbfModelRecipe recipe = tools::ConvertToLbf(predictor);
  face::LBFShapeRegressionModel model;
  const int loaded = model.LoadFromText(test::WriteLbfModelText(recipe), [&](int s, std::string* bytes) {
    *bytes = test::WriteLbfWeights(recipe.stages[size_t(s)]);
    return 0;
  });
  TAVRI_FUZZ_CHECK(loaded == 0);
  TAVRI_FUZZ_CHECK(model.GetPointCount() == int(tools::ConvertedPoints().size()));
  face::LBFShapeRegressionParam param;
  for (int id : tools::ConvertedLandmarkIds()) param.mLandmarks.mLandmarkIds.push_back(id);
  face::LBFShapeRegression regression;
  regression.Init(param, &model);
  face::FacialLandmarks out;
  const int code = regression.Inference(fuzz::ShapePicture(), fuzz::ShapeDetection(0), &out);
  TAVRI_FUZZ_CHECK(code != 0 || out.GetPointCount() == tools::ConvertedPoints().size());
  return 0;
}
