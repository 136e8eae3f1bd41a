/*
 * Reads the configuration a cascade needs and supplies the coordinate steps around it. The two
 * settings loaders and the model file reader each run inside CatchJsonErrors and report a status
 * code, 0 for success. On the geometry side, a mean shape in box units becomes a start shape in
 * pixels, a current shape can be mapped back onto the mean, and points can be turned about a
 * centre. The geometry functions keep no state.
 */
#include "face/algorithm/alignment/shape_regression_common.h"

#include <cmath>

#include "common/config/json_config_helper.h"
#include "common/image/image_utility.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {

// The first failing key ends the load, so members read before it keep their new values while later
// ones keep the old.
int ShapeRegressionSettings::LoadLeadingKeys(const Json::Value& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    helper.SetRoot(config);
    int code = mLandmarks.LoadLandmarkIds(config);
    if (code != 0) return code;
    if ((code = helper.GetBool("output_stage_debug_image", &mOutputStageDebugImage)) != 0) return code;
    if ((code = helper.GetBool("output_random_forest_debug_image", &mOutputRandomForestDebugImage)) != 0)
      return code;
    if ((code = helper.GetString("infer_path", &mInferPath)) != 0) return code;
    return helper.GetStringArray("attribute_names", &mAttributeNames);
  });
}

int ShapeRegressionSettings::LoadShiftKey(const Json::Value& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    helper.SetRoot(config);
    // Cleared before the key is looked up, so an object loaded twice does not keep true from the
    // earlier configuration.
    mOutputRandomForestShift = false;
    if (helper.HasKey("output_random_forest_shift"))
      helper.GetBool("output_random_forest_shift", &mOutputRandomForestShift);
    return status::kOk;
  });
}

// path is written only after "model" has been read; "models" and "a.bin" give "models/a.bin".
int ReadShapeModelFile(const Json::Value& config, std::string* path, bool* binary) {
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    helper.SetRoot(config);
    std::string commonPath;
    std::string model;
    *binary = false;
    if (helper.HasKey("common_path")) helper.GetString("common_path", &commonPath);
    if (helper.HasKey("is_binary_model")) helper.GetBool("is_binary_model", binary);
    const int code = helper.GetString("model", &model);
    if (code != 0) return code;
    *path = commonPath.empty() ? model : commonPath + "/" + model;
    return status::kOk;
  });
}

std::vector<Point2Df> StretchMeanShape(const std::vector<Point2Df>& mean, const Rect& box) {
  std::vector<Point2Df> shape(mean.size());
  for (size_t p = 0; p < mean.size(); ++p) {
    // Nothing is clamped: (0.5, 0.25) over the box (10, 20, 50, 40) gives (35, 30), and a mean
    // outside 0 to 1 lands outside the box.
    shape[p] = Point2Df{mean[p].x * box.width + box.x, mean[p].y * box.height + box.y};
  }
  return shape;
}

int NormaliseShape(const std::vector<Point2Df>& shape, const std::vector<Point2Df>& mean, DoubleMatrix* m,
                   std::vector<Point2Df>* normalised) {
  const ImageCorrector corrector;
  const int code = corrector.GetSimilarityTransform(shape, mean, m);
  if (code != 0) return code;
  return corrector.TransformPoints(shape, *m, normalised);
}

void TurnAbout(const Point2Df& centre, double angle, std::vector<Point2Df>* points) {
  const double ca = std::cos(angle), sa = std::sin(angle);
  for (Point2Df& p : *points) {
    // Both offsets are taken before p is overwritten, since the new y also needs the old x. About
    // (100, 110), a quarter turn moves (70, 90) to (120, 80). centre is read again for each point,
    // so it must not refer to an element of points.
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    p = Point2Df{centre.x + dx * ca - dy * sa, centre.y + dx * sa + dy * ca};
  }
}

}  // namespace face
}  // namespace tavri
