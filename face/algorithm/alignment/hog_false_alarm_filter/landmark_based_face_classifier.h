// The landmark-based false-alarm filter: an aligned face is brought upright,
// mapped onto a mean shape, and HOG patches cut around chosen landmarks are
// scored by a linear SVM. The score is the face's alignment confidence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/image/image_base_cimg.h"
#include "common/machine_learning/svm/svm_predictor_android.h"
#include "common/utility/geometry.h"
#include "common/utility/matrix.h"
#include "face/common/facial_landmarks.h"

namespace tavri {
namespace face {

struct LandmarkBasedFaceClassifierModel {
  int32_t mRectWidth = 0;   // patch size in pixels
  int32_t mRectHeight = 0;
  int32_t mBinSize = 0;     // HOG cell size
  float mRadius = 0.0f;     // half the patch side in mean-shape units
  FacialLandmarks mMeanShape;
  std::vector<int32_t> mLandmarkIds;
  SVMPredictor mSvm;

  // "rect_width", "rect_height", "bin_size", "radius", "mean_shape",
  // "landmark_ids", "svm_model_file" and the optional "common_path", read in
  // this order (the first key missing or of a wrong type decides the code);
  // the SVM file is "common_path" + "svm_model_file". -10302 for a missing key (a
  // missing "mean_shape" is logged and -10031), -10309 for a wrong type, the
  // SVM loader's status, and -10031 unless bin_size > 0, both patch sides
  // hold 3 or more cells, radius is finite and > 0 and the SVM has one weight
  // per feature: |landmark_ids| x (rect_width / bin_size - 2) x
  // (rect_height / bin_size - 2) x 31. Nothing changes unless 0.
  int Load(const Json::Value& config);
};

class LandmarkBasedFaceClassifier {
 public:
  virtual ~LandmarkBasedFaceClassifier() = default;

  // Keeps both and the mean shape's points in name order; the first failing
  // look-up's status. A null model is kept: every Classify then answers -10007.
  int Init(const double& threshold, const LandmarkBasedFaceClassifierModel* model);

  // *score := the SVM decision value of the face's patches, *isFace := score >
  // threshold. -103 (logged) for an image of more than one channel, -3403 for
  // a landmark the model needs but the face lacks, -10007 without a model;
  // outputs untouched on failure. Const and safe to call concurrently.
  int Classify(const ImageBaseCImg<unsigned char>& gray, const FacialLandmarks& landmarks,
               double* score, bool* isFace) const;
  int Classify(const ImageBaseCImg<unsigned char>& gray, const FacialLandmarks& landmarks,
               double* score) const;

  // With the eye line at an angle a in [pi / 12, pi]: the crop of the face box
  // (GetFaceRect mode 0) doubled about its centre, turned by -a, with the
  // landmarks moved alike. Otherwise the image and landmarks unchanged.
  int MakeUpright(const ImageBaseCImg<unsigned char>& image, const FacialLandmarks& landmarks,
                  ImageBaseCImg<unsigned char>* workingImage, FacialLandmarks* workingLandmarks) const;

  // The HOG features of rectWidth x rectHeight patches around the points
  // (mean-shape units, mapped into the image by the inverse of transform) in
  // the image scaled so that 2 x radius mean-shape units are rectWidth
  // pixels. -10000 for no points, a patch side <= 0 or a scale that is not
  // finite and positive (first and last points that meet).
  int ExtractFeatures(const ImageBaseCImg<unsigned char>& image, const std::vector<Point2Df>& points,
                      const DoubleMatrix& transform, int rectWidth, int rectHeight, int binSize,
                      std::vector<float>* out, float radius) const;

 private:
  // The upright step on working landmarks; *turned is the turned crop when
  // *isTurned, else untouched (the working image is the input).
  int Upright(const ImageBaseCImg<unsigned char>& image, FacialLandmarks* landmarks,
              ImageBaseCImg<unsigned char>* turned, bool* isTurned) const;

  const LandmarkBasedFaceClassifierModel* mModel = nullptr;
  double mThreshold = 0.0;
  std::vector<std::string> mNames;
  std::vector<Point2Df> mMeanPoints;
};

}  // namespace face
}  // namespace tavri
