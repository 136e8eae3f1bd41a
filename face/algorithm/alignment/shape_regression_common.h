// What the HSR and LBF regressors share: the settings both read, the model
// file entry of their configurations, and the geometry of a cascade (the
// start shape over the face box, the per-stage similarity to the mean shape
// and the turn back about the box centre).
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "common/utility/geometry.h"
#include "common/utility/matrix.h"
#include "face/common/facial_landmarks.h"

namespace tavri {
namespace face {

class ShapeRegressionSettings {
 public:
  bool mOutputRandomForestShift = false;
  bool mOutputStageDebugImage = false;
  bool mOutputRandomForestDebugImage = false;
  std::string mInferPath;
  std::vector<std::string> mAttributeNames;
  FacialLandmarks mLandmarks;  // the ids of the output points, in model order

 protected:
  // "landmarks" (-10000 when missing), then the required
  // "output_stage_debug_image", "output_random_forest_debug_image",
  // "infer_path" and "attribute_names" (-10302 missing, -10309 wrong type).
  int LoadLeadingKeys(const Json::Value& config);
  // The optional "output_random_forest_shift" (default false).
  int LoadShiftKey(const Json::Value& config);
};

// The model file of a regressor's model configuration: "model" (required),
// after "common_path" + "/" when a common path is given; and
// "is_binary_model" (default false).
int ReadShapeModelFile(const Json::Value& config, std::string* path, bool* binary);

// The mean shape (box units) stretched over the box.
std::vector<Point2Df> StretchMeanShape(const std::vector<Point2Df>& mean, const Rect& box);

// m := the least-squares similarity from shape to mean; normalised := shape
// mapped by it.
int NormaliseShape(const std::vector<Point2Df>& shape, const std::vector<Point2Df>& mean, DoubleMatrix* m,
                   std::vector<Point2Df>* normalised);

// Every point turned by angle radians about centre:
// x' = cx + (x - cx) cos a - (y - cy) sin a, y' = cy + (x - cx) sin a + (y - cy) cos a.
void TurnAbout(const Point2Df& centre, double angle, std::vector<Point2Df>* points);

}  // namespace face
}  // namespace tavri
