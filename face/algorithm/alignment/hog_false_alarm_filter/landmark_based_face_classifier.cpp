/*
 * Decides whether an aligned face is real by comparing image texture around its landmarks with a
 * linear SVM. A model is loaded from JSON first, then Init ties it to a threshold and lists the
 * mean shape's named points, which Classify needs in that order. Classify levels the eye line
 * through Upright, fits a similarity from the face to the mean shape, moves the chosen landmarks
 * into mean-shape units and hands them to ExtractFeatures. That method maps them back into the
 * image to cut HOG patches at a scale tied to the face size. Working data lives in locals, so
 * classification changes no member.
 */
#include "face/algorithm/alignment/hog_false_alarm_filter/landmark_based_face_classifier.h"

#include <cmath>

#include "common/config/json_config_helper.h"
#include "common/image/hog_feature_extractor.h"
#include "common/image/image_utility.h"
#include "common/image/scaled_crop.h"
#include "common/utility/log_message.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"

namespace tavri {
namespace face {
namespace {

// Landmark ids of the eye points whose connecting line gives the face's tilt in Upright.
constexpr int kLeftEyeCenter = 2;
constexpr int kRightEyeCenter = 5;
constexpr int kHogCellLength = HogFeatureExtractor<float>::kFeatureLength;

}  // namespace

int LandmarkBasedFaceClassifierModel::Load(const Json::Value& config) {
  return CatchJsonErrors([&] {
    JsonConfigHelper json;
    json = config;
    // Keys are read into a local model that replaces this one only after the last check, so a
    // failure midway leaves the caller's model as it was.
    LandmarkBasedFaceClassifierModel m;
    // Key by key in the order of the record: a missing key (-10302) or a
    // wrong type (-10309) is reported for the first key it concerns.
    int code = json.GetInt("rect_width", &m.mRectWidth);
    if (code == 0) code = json.GetInt("rect_height", &m.mRectHeight);
    if (code == 0) code = json.GetInt("bin_size", &m.mBinSize);
    if (code == 0) code = json.GetFloat("radius", &m.mRadius);
    if (code != 0) return code;
    if (!json.HasKey("mean_shape")) {
      TAVRI_LOG(kLogError) << "there should be a mean shape in configuration! "
                           << json.ToCompactString().substr(0, 500);
      return status::kInvalidValue;
    }
    code = m.mMeanShape.FromJson(config["mean_shape"]);
    if (code != 0) return code;
    std::vector<int> ids;
    code = json.GetIntArray("landmark_ids", &ids);
    if (code != 0) return code;
    m.mLandmarkIds.assign(ids.begin(), ids.end());
    std::string svmFile, commonPath;
    code = json.GetString("svm_model_file", &svmFile);
    if (code != 0) return code;
    // Without this key the prefix stays empty and svm_model_file is used as the whole path.
    if (json.HasKey("common_path")) json.GetString("common_path", &commonPath);

    // The patch grid must hold one HOG cell inside its border cells, and the
    // SVM must score exactly the features the patches give.
    const int cellsX = m.mBinSize > 0 ? m.mRectWidth / m.mBinSize : 0;
    // The bin size test comes before the division, so 0 or a negative size yields 0 cells and is
    // refused below. Integer division drops a partial cell: 24 / 8 is 3 and passes, 23 / 8 is 2
    // and fails.
    const int cellsY = m.mBinSize > 0 ? m.mRectHeight / m.mBinSize : 0;
    if (cellsX < 3 || cellsY < 3 || !std::isfinite(m.mRadius) || !(m.mRadius > 0)) {
      TAVRI_LOG(kLogError) << "invalid landmark classifier patches: " << m.mRectWidth << "x"
                           << m.mRectHeight << ", bin size " << m.mBinSize << ", radius " << m.mRadius;
      return status::kInvalidValue;
    }
    code = m.mSvm.Load(commonPath + svmFile);
    if (code != 0) return code;
    // Widened to 64 bits before multiplying, so large configured sizes don't overflow an int. Two
    // ids with 24 x 24 patches and bin size 8 give 2 x 1 x 1 x 31 = 62 features, which must equal
    // the SVM's weight count.
    const int64_t dimension = int64_t(m.mLandmarkIds.size()) * (cellsX - 2) * (cellsY - 2) * kHogCellLength;
    if (m.mSvm.GetDimension() != dimension) {
      TAVRI_LOG(kLogError) << "landmark classifier SVM has " << m.mSvm.GetDimension()
                           << " weights for " << dimension << " features";
      return status::kInvalidValue;
    }
    *this = std::move(m);
    return status::kOk;
  });
}

// The model is kept by pointer and must outlive this object. The names and points are copies, so a
// model that is loaded again needs another Init. Both lists are filled in one loop, which keeps
// mNames[i] and mMeanPoints[i] the same landmark.
int LandmarkBasedFaceClassifier::Init(const double& threshold,
                                      const LandmarkBasedFaceClassifierModel* model) {
  mModel = model;
  mThreshold = threshold;
  mNames.clear();
  mMeanPoints.clear();
  if (model == nullptr) return status::kOk;
  int code = model->mMeanShape.GetNames(&mNames);
  if (code != 0) return code;
  for (const std::string& name : mNames) {
    Point2Df point;
    code = model->mMeanShape.GetPoint(name, &point);
    if (code != 0) return code;
    mMeanPoints.push_back(point);
  }
  return status::kOk;
}

// The eye line is levelled before the similarity is fitted, since the patches are cut upright from
// the image and take no rotation from the transform.
int LandmarkBasedFaceClassifier::Classify(const ImageBaseCImg<unsigned char>& gray,
                                          const FacialLandmarks& landmarks, double* score,
                                          bool* isFace) const {
  if (mModel == nullptr) return status::kNotInitialized;
  if (score == nullptr) return status::kInvalidInput;
  if (gray.GetChannels() != 1) {
    TAVRI_LOG(kLogError) << "image should be a gray-scaled image. but here its channel number is "
                         << gray.GetChannels();
    return status::kWrongChannelCount;
  }
  // Upright shifts and turns landmarks in place, so it works on a copy.
  FacialLandmarks working = landmarks;
  ImageBaseCImg<unsigned char> turned;
  bool isTurned = false;
  int code = Upright(gray, &working, &turned, &isTurned);
  if (code != 0) return code;
  // Binding a reference spares a copy of the whole image when no turn was needed.
  const ImageBaseCImg<unsigned char>& image = isTurned ? turned : gray;

  std::vector<Point2Df> src;
  src.reserve(mNames.size());
  // Looked up in mNames order so that src[i] pairs with mMeanPoints[i]; another order would fit
  // the similarity to mismatched points.
  for (const std::string& name : mNames) {
    Point2Df point;
    code = working.GetPoint(name, &point);
    if (code != 0) return code;
    src.push_back(point);
  }
  const ImageCorrector corrector;
  DoubleMatrix transform;
  code = corrector.GetSimilarityTransform(src, mMeanPoints, &transform);
  if (code != 0) return code;
  std::vector<Point2Df> points;
  points.reserve(mModel->mLandmarkIds.size());
  // These ids choose the patch centres and are independent of the names used for the fit. Their
  // order fixes the order of the feature blocks.
  for (const int32_t id : mModel->mLandmarkIds) {
    Point2Df point, mapped;
    code = working.GetPoint(id, &point);
    if (code != 0) return code;
    code = corrector.TransformPoint(point, transform, &mapped);
    if (code != 0) return code;
    points.push_back(mapped);
  }
  std::vector<float> features;
  code = ExtractFeatures(image, points, transform, mModel->mRectWidth, mModel->mRectHeight,
                         mModel->mBinSize, &features, mModel->mRadius);
  if (code != 0) return code;
  // The outputs are written only from here on, after the last step that can fail.
  const double value =
      mModel->mSvm.GetDecisionValues(std::vector<double>(features.begin(), features.end())).first;
  *score = value;
  // Strictly greater: a score equal to the threshold is not a face.
  if (isFace != nullptr) *isFace = value > mThreshold;
  return status::kOk;
}

int LandmarkBasedFaceClassifier::Classify(const ImageBaseCImg<unsigned char>& gray,
                                          const FacialLandmarks& landmarks, double* score) const {
  return Classify(gray, landmarks, score, nullptr);
}

// Needs neither Init nor a model. Results are built in locals and handed over at the end, so a
// failing step leaves both outputs untouched.
int LandmarkBasedFaceClassifier::MakeUpright(const ImageBaseCImg<unsigned char>& image,
                                             const FacialLandmarks& landmarks,
                                             ImageBaseCImg<unsigned char>* workingImage,
                                             FacialLandmarks* workingLandmarks) const {
  if (workingImage == nullptr || workingLandmarks == nullptr) return status::kInvalidInput;
  FacialLandmarks working = landmarks;
  ImageBaseCImg<unsigned char> turned;
  bool isTurned = false;
  const int code = Upright(image, &working, &turned, &isTurned);
  if (code != 0) return code;
  if (isTurned) {
    *workingImage = std::move(turned);
  } else {
    *workingImage = image;
  }
  *workingLandmarks = std::move(working);
  return status::kOk;
}

int LandmarkBasedFaceClassifier::Upright(const ImageBaseCImg<unsigned char>& image,
                                         FacialLandmarks* landmarks,
                                         ImageBaseCImg<unsigned char>* turned, bool* isTurned) const {
  *isTurned = false;
  Point2Df left, right;
  int code = landmarks->GetPoint(kLeftEyeCenter, &left);
  if (code != 0) return code;
  code = landmarks->GetPoint(kRightEyeCenter, &right);
  if (code != 0) return code;
  // Image y points down, so a right eye lower than the left gives a small positive angle and a
  // higher one an angle just under 2 pi.
  const double angle = (right - left).GetAngle(false);
  // A tilt the other way, angle in (pi, 2 pi), is left as it is.
  if (angle < kPi / 12 || angle > kPi) return status::kOk;

  // Twice the face box leaves a margin around the face for the turn, while only that part of the
  // image is processed.
  Rect box;
  code = landmarks->GetFaceRect(&box, 0);
  if (code != 0) return code;
  box.ScaleAroundCenter(2.0);
  ImageBaseCImg<unsigned char> crop;
  code = image.GetCrop(&crop, box);
  if (code != 0) return code;
  // The landmarks must be relative to the crop before the turn, because the rotation centre below
  // is given in crop pixels.
  landmarks->ShiftOrigin({double(box.x), double(box.y)});
  const unsigned width = crop.GetWidth(), height = crop.GetHeight();
  code = crop.GetRotated(turned, Point2Di{int(width / 2), int(height / 2)}, Rect(), angle);
  if (code != 0) return code;
  // The opposite sign belongs to the call's convention: GetRotated with angle and Rotate with
  // -angle move pixels and landmarks the same way.
  landmarks->Rotate(-angle, width * 0.5, height * 0.5);
  *isTurned = true;
  return status::kOk;
}

int LandmarkBasedFaceClassifier::ExtractFeatures(const ImageBaseCImg<unsigned char>& image,
                                                 const std::vector<Point2Df>& points,
                                                 const DoubleMatrix& transform, int rectWidth,
                                                 int rectHeight, int binSize, std::vector<float>* out,
                                                 float radius) const {
  if (out == nullptr) return status::kInvalidInput;
  // Cleared before the checks, so refused input leaves an empty vector and not old features.
  out->clear();
  if (points.empty() || rectWidth <= 0 || rectHeight <= 0) return status::kInvalidInput;
  const ImageCorrector corrector;
  Point2Df first, last;
  int code = corrector.InverseTransformPoint(points.front(), transform, &first);
  if (code != 0) return code;
  code = corrector.InverseTransformPoint(points.back(), transform, &last);
  if (code != 0) return code;
  // Mean-shape units per image pixel.
  const double k = points.front().GetDistance(points.back()) / first.GetDistance(last);
  std::vector<Point2Df> mapped;
  code = corrector.InverseTransformPoints(points, transform, &mapped);
  if (code != 0) return code;
  const float diameter = radius + radius;
  // Pixels of the scaled image per image pixel. With radius 10, rectWidth 24 and k = 1, a patch
  // spans 20 image pixels and the factor is 24 / 20 = 1.2.
  const double factor = rectWidth / (diameter / k);
  // Coinciding first and last points make k 0 / 0, a NaN that ends here. A single landmark id is
  // refused for the same reason.
  if (!std::isfinite(factor) || !(factor > 0)) {
    TAVRI_LOG(kLogError) << "landmark classifier: no patch scale for points " << first.x << ","
                         << first.y << " and " << last.x << "," << last.y;
    return status::kInvalidInput;
  }
  ImageBaseCImg<unsigned char> patch;
  HogFeatureExtractor<float> hog;
  std::vector<float> cells;
  for (const Point2Df& p : mapped) {
    // Centres are in scaled pixels: an eye at (120, 90) with factor 1.2 goes to (144, 108), and a
    // 24-pixel patch there covers image columns 110 to 129.
    const Point2Di centre{RoundHalfAwayFromZero(factor * p.x), RoundHalfAwayFromZero(factor * p.y)};
    code = GetScaledCrop(image, factor, Rect(unsigned(rectWidth), unsigned(rectHeight), centre), &patch);
    if (code != 0) return code;
    code = hog.Compute(patch, binSize, binSize, false, false);
    if (code != 0) return code;
    code = hog.GetFeatureVector(&cells);
    if (code != 0) return code;
    // Blocks are appended in point order. The SVM weighs features by position, so this order has
    // to match the weights.
    out->insert(out->end(), cells.begin(), cells.end());
  }
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
