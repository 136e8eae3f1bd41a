// Face3DNormalizer: the head pose of one face in degrees, from its 2-D
// landmarks and a rigid 3-D landmark model fitted with OpenCV's iterative
// perspective-n-point solver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "face/algorithm/face3d/face3d_model.h"
#include "face/algorithm/face3d/face3d_param.h"
#include "face/common/facial_landmarks.h"

namespace tavri {
namespace face {

// The solver's image points and camera for an image of width x height: the
// named landmarks scaled by s = min(1, normH / 2 / box height, normW / 2 /
// box width) of their bounding box, focal length 10000 x max(width, height)
// and principal point (width x s / 2, height x s / 2). -3403 when a landmark
// is absent.
struct PnpInputs {
  std::vector<cv::Point2f> imagePoints;
  cv::Mat cameraMatrix;  // 3 x 3, double
  double scale = 1.0;
};
int BuildPnpInputs(const FacialLandmarks& landmarks, const std::vector<std::string>& names,
                   uint32_t normalizedFaceW, uint32_t normalizedFaceH, int width, int height,
                   PnpInputs* out);

// [angle_x, angle_y, angle_z] in degrees of a 3 x 3 rotation matrix, folded:
// angle_x in (-180, 180] (180 for the identity, 0 for the model facing the
// camera), angle_z in [-90, 90] turned by 180 degrees when beyond. -10000 for
// a matrix that is not 3 x 3.
int RotationMatrixToEulerAngles(const cv::Mat& rotation, std::vector<double>* angles);

class Face3DNormalizer {
 public:
  virtual ~Face3DNormalizer() = default;

  // Copies the parameters and keeps the (not owned) model. 0.
  int Init(const Face3DNormalizerParam& param, const Face3DNormalizerModel* model);

  // *angles := [angle_x, angle_y, angle_z] in degrees, 0. On failure the
  // angles are untouched: -10007 for an empty model, -3403 for an absent
  // "pnp_landmarks" landmark, -10000 for an image side <= 0, a model whose
  // pnp points do not match "pnp_landmarks", image or model points that all
  // coincide, or a fit the solver refuses or answers with a non-finite pose;
  // -10008 when memory runs out.
  int EstimatePose(const FacialLandmarks& landmarks, int width, int height,
                   std::vector<double>* angles) const;

 private:
  int Estimate(const FacialLandmarks& landmarks, int width, int height,
               std::vector<double>* angles) const;

  Face3DNormalizerParam mParam;
  const Face3DNormalizerModel* mModel = nullptr;
};

}  // namespace face
}  // namespace tavri
