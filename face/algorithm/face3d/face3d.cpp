/*
 * Estimates head angles by fitting a rigid landmark model to the landmarks found in an image.
 * EstimatePose guards Estimate against exhausted memory; Estimate checks the model, lets
 * BuildPnpInputs scale the points and build the camera, has SolvePose fit a rotation and turns it
 * into folded degrees with RotationMatrixToEulerAngles. Init has to supply a model first, and
 * since only its pointer is kept, the model must outlive the estimates. Image and model points are
 * matched by position alone, so both follow the order of the configured landmark names.
 */
#include "face/algorithm/face3d/face3d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include <opencv2/calib3d.hpp>

#include "common/utility/geometry.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {

// Keeps the points in the order of names. An absent landmark returns before *out is touched.
int BuildPnpInputs(const FacialLandmarks& landmarks, const std::vector<std::string>& names,
                   uint32_t normalizedFaceW, uint32_t normalizedFaceH, int width, int height,
                   PnpInputs* out) {
  std::vector<Point2Df> points;
  for (const std::string& name : names) {
    Point2Df p;
    if (landmarks.GetPoint(name, &p) != 0) return status::kLandmarkNotPresent;
    points.push_back(p);
  }
  const Rect box(points);
  // The box is shrunk to at most half the normalized face and is never enlarged. With a 200 x 200
  // face, a box 400 wide and 250 high gives min(1, 0.4, 0.25) = 0.25, and a 50 x 50 box stays at
  // 1. For a face size above 0, a box side of 0 divides to infinity, which the minimum drops.
  const double s = std::min(1.0, std::min(normalizedFaceH * 0.5 / box.height,
                                          normalizedFaceW * 0.5 / box.width));
  out->imagePoints.clear();
  for (const Point2Df& p : points) {
    out->imagePoints.emplace_back(float(p.x * s), float(p.y * s));
  }
  // The product is formed in 64 bits because a side of 214749 or more would overflow an int. An
  // image of 640 x 480 with s = 0.5 gets f = 6400000 and the principal point (160, 120): s scales
  // the centre but not f.
  const double f = double(int64_t(10000) * std::max(width, height));
  out->cameraMatrix = (cv::Mat_<double>(3, 3) << f, 0.0, width * s * 0.5,  //
                       0.0, f, height * s * 0.5,                           //
                       0.0, 0.0, 1.0);
  out->scale = s;
  return status::kOk;
}

int RotationMatrixToEulerAngles(const cv::Mat& rotation, std::vector<double>* angles) {
  if (rotation.rows != 3 || rotation.cols != 3 || rotation.channels() != 1) {
    return status::kInvalidInput;
  }
  cv::Mat r;
  // Lets at<double> below read a matrix of any element type.
  rotation.convertTo(r, CV_64F);
  // An element that rounding has pushed beyond 1 gives NaN here; Estimate refuses such a result at
  // its end.
  const double a1 = std::asin(r.at<double>(2, 0));
  // The cosine of an asin result is not negative, so the small addend keeps the divisor positive
  // at 90 degrees. A positive divisor leaves the signs, and thus the quadrants, of both atan2
  // calls unchanged.
  const double c = std::cos(a1) + 1e-6;
  const double a0 = std::atan2(r.at<double>(2, 1) / c, r.at<double>(2, 2) / c);
  const double a2 = std::atan2(r.at<double>(1, 0) / c, r.at<double>(0, 0) / c);

  // Turns the angle by half a circle and folds it back: 20 becomes 200 and then -160, while -170
  // becomes 10.
  double angleX = a0 * 180.0 / kPi + 180.0;
  if (angleX > 180.0) angleX -= 360.0;
  const double angleY = a1 * 180.0 / kPi;
  double angleZ = a2 * 180.0 / kPi;
  // Beyond a quarter turn the angle is turned by 180 degrees: 170 becomes 350 and then -10, and
  // -100 becomes 80. Exactly 90 or -90 is left alone.
  if (std::fabs(angleZ) > 90.0) {
    angleZ += 180.0;
    if (angleZ >= 180.0) angleZ -= 360.0;
  }
  *angles = {angleX, angleY, angleZ};
  return status::kOk;
}

// Accepts a null model; the estimate then answers kNotInitialized.
int Face3DNormalizer::Init(const Face3DNormalizerParam& param,
                           const Face3DNormalizerModel* model) {
  mParam = param;
  mModel = model;
  return status::kOk;
}

namespace {

// With its default limits checkRange fails on NaN and on infinity.
bool AllFinite(const cv::Mat& m) { return cv::checkRange(m); }

// The rotation vector of the fit; false when the solver refuses the points
// (OpenCV raises for too few, degenerate or non-finite ones) or answers with
// a pose that is not finite. With the long focal length a face and its
// mirror image behind the camera project alike, so either fit is taken: the
// angles fold both to the same values.
bool SolvePose(const cv::Mat& modelPoints, const PnpInputs& inputs, cv::Mat* rvec) {
  try {
    const cv::Mat distortion = cv::Mat::zeros(4, 1, CV_64F);
    const cv::Mat facing = (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, -1, 0, 0, 0, -1);
    cv::Rodrigues(facing, *rvec);
    cv::Mat tvec = (cv::Mat_<double>(3, 1) << 0, 0, 1);
    // Without a starting guess the solver finds its own first pose. The second call passes true
    // and refines the rvec and tvec left by this one, so the two calls cannot be swapped.
    const bool first = cv::solvePnP(modelPoints, inputs.imagePoints, inputs.cameraMatrix,
                                    distortion, *rvec, tvec, false, cv::SOLVEPNP_ITERATIVE);
    const bool second = cv::solvePnP(modelPoints, inputs.imagePoints, inputs.cameraMatrix,
                                     distortion, *rvec, tvec, true, cv::SOLVEPNP_ITERATIVE);
    if (!first || !second) return false;
    return rvec->total() == 3 && tvec.total() == 3 && AllFinite(*rvec) && AllFinite(tvec);
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace

int Face3DNormalizer::EstimatePose(const FacialLandmarks& landmarks, int width, int height,
                                   std::vector<double>* angles) const {
  try {
    return Estimate(landmarks, width, height, angles);
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

int Face3DNormalizer::Estimate(const FacialLandmarks& landmarks, int width, int height,
                               std::vector<double>* angles) const {
  if (mModel == nullptr || mModel->IsEmpty()) return status::kNotInitialized;
  if (angles == nullptr || width <= 0 || height <= 0) return status::kInvalidInput;
  const Face3DModel& model = mModel->mMainModel;
  // The solver pairs points by index, so both forms of the model points must have one entry per
  // configured name.
  if (model.mPnpPoints.size() != mParam.mPnpLandmarks.size() ||
      model.mPnpPointMatrix.total() != mParam.mPnpLandmarks.size()) {
    return status::kInvalidInput;
  }
  PnpInputs inputs;
  int code = BuildPnpInputs(landmarks, mParam.mPnpLandmarks, mParam.mNormalizedFaceW,
                            mParam.mNormalizedFaceH, width, height, &inputs);
  if (code != 0) return code;

  // Coincident image or model points hold no pose; the solver may still
  // answer one.
  const bool coincident = std::all_of(inputs.imagePoints.begin(), inputs.imagePoints.end(),
                                      [&](const cv::Point2f& p) {
                                        return p == inputs.imagePoints.front();
                                      });
  // On an empty range all_of is true and never calls front(), so a model without pnp points counts
  // as coincident as well.
  const bool pointModel = std::all_of(model.mPnpPoints.begin(), model.mPnpPoints.end(), [&](const Point3Df& p) {
    return p.x == model.mPnpPoints.front().x && p.y == model.mPnpPoints.front().y &&
           p.z == model.mPnpPoints.front().z;
  });
  if (coincident || pointModel) return status::kInvalidInput;
  cv::Mat rvec;
  if (!SolvePose(model.mPnpPointMatrix, inputs, &rvec)) return status::kInvalidInput;
  // Kept apart from *angles until the last check has passed, so that a failure leaves the caller's
  // values alone.
  std::vector<double> result;
  try {
    cv::Mat rotation;
    cv::Rodrigues(rvec, rotation);
    code = RotationMatrixToEulerAngles(rotation, &result);
  } catch (const cv::Exception&) {
    return status::kInvalidInput;
  }
  if (code != 0) return code;
  for (const double a : result) {
    if (!std::isfinite(a)) return status::kInvalidInput;
  }
  *angles = std::move(result);
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
