#include "testsupport/face_record_builder.h"

#include "face/common/face_records.h"

namespace tavri {
namespace test {

face::FacialLandmarks LandmarkFixture(const Rect& box) {
  struct Named {
    const char* name;
    double x, y;
  };
  static const Named kPoints[] = {
      {"left_eye_left", 0.22, 0.3},  {"left_eye_center", 0.3, 0.3},  {"left_eye_right", 0.38, 0.3},
      {"right_eye_left", 0.62, 0.3}, {"right_eye_center", 0.7, 0.3}, {"right_eye_right", 0.78, 0.3},
      {"nose_left", 0.42, 0.5},      {"nose_center", 0.5, 0.5},      {"nose_right", 0.58, 0.5},
      {"mouth_left", 0.35, 0.66},    {"mouth_right", 0.65, 0.66},    {"chin", 0.5, 0.9},
  };
  face::FacialLandmarks landmarks;
  const double w = box.width;
  for (const Named& p : kPoints) landmarks.SetPoint(p.name, Point2Df{box.x + p.x * w, box.y + p.y * w});
  landmarks.UpdatePointList();
  return landmarks;
}

Rect FixtureFaceRect(const Rect& box, int mode) {
  const double w = box.width;
  switch (mode) {
    case 4:
      return Rect(RoundHalfAwayFromZero(box.x + 0.06 * w), RoundHalfAwayFromZero(box.y + 0.06 * w),
                  unsigned(RoundHalfAwayFromZero(0.8 * w)), unsigned(RoundHalfAwayFromZero(0.8 * w)));
    case 5:
      return Rect(RoundHalfAwayFromZero(box.x + 0.14 * w), RoundHalfAwayFromZero(box.y + 0.06 * w),
                  unsigned(RoundHalfAwayFromZero(0.8 * w)), unsigned(RoundHalfAwayFromZero(0.8 * w)));
    default:
      return Rect(box.x, box.y, box.width, box.width);
  }
}

face::FaceResult MakeFaceRecord(const FaceRecordRecipe& recipe) {
  face::FaceResult face;
  face.mFaceDet.mEnabled = recipe.detection;
  face.mFaceDet.mDetRect = recipe.box;
  face.mFaceDet.mDetScore = recipe.score;
  face.mFaceDet.mDetStatus = recipe.status;
  face.mFaceAlign.mEnabled = recipe.alignment;
  face.mFaceAlign.mLandmarks = LandmarkFixture(recipe.box);
  face.mFaceAlign.mLandmarks.mFaceRect = FixtureFaceRect(recipe.box, recipe.faceRectMode);
  face.mFacePose.mEnabled = recipe.pose;
  face.mFacePose.mAngleX = recipe.angleX;
  face.mFacePose.mAngleY = recipe.angleY;
  face.mFacePose.mAngleZ = recipe.angleZ;
  return face;
}

void WriteAttributeResult(face::FaceResult* face, const std::string& key, bool positive, double confidence) {
  face::AttributeClassificationResult result;
  result.attributeName = key;
  result.isPositive = positive;
  result.confidence = confidence;
  face::ToJson(result, face->mAdditionalInfoSet[key]);
}

}  // namespace test
}  // namespace tavri
