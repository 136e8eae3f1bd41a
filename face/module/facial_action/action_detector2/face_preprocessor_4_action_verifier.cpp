#include "face/module/facial_action/action_detector2/face_preprocessor_4_action_verifier.h"

#include <cmath>
#include <utility>

#include "common/config/json_config_helper.h"
#include "common/config/member_lookup.h"
#include "common/utility/status.h"
#include "face/algorithm/face3d/face3d_model.h"
#include "face/algorithm/face3d/face3d_param.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

// The highest finite score, the first among equal ones; null when no face
// has a finite score.
const FaceResult* BestScoring(const std::vector<FaceResult>& faces) {
  const FaceResult* best = nullptr;
  for (const FaceResult& face : faces) {
    const double score = face.mFaceDet.mDetScore;
    if (!std::isfinite(score)) continue;
    if (best == nullptr || score > best->mFaceDet.mDetScore) best = &face;
  }
  return best;
}

int EstimatePoseInto(IFacePreprocessorEngines* engines, const ImageBaseCImg<unsigned char>& image, FaceResult* face) {
  std::vector<double> angles;
  const int code = engines->EstimatePose(face->mFaceAlign.mLandmarks, int(image.GetWidth()),
                                         int(image.GetHeight()), &angles);
  if (code != 0) return code;
  // Checked before indexing, and before the face is touched, so a short answer leaves the old pose
  // in place.
  if (angles.size() < 3) return status::kInvalidInput;
  face->mFacePose.mEnabled = true;
  face->mFacePose.mAngleX = angles[0];
  face->mFacePose.mAngleY = angles[1];
  face->mFacePose.mAngleZ = angles[2];
  return status::kOk;
}

}  // namespace

int FaceDetectorAndPoseEngines::DoDetectionOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& gray,
                                                            std::vector<FaceResult>* out,
                                                            const FaceDetectorWithAlignmentInferOption& option) {
  return mDetector.DoDetectionOnlyThreadUnsafe(gray, out, option);
}

int FaceDetectorAndPoseEngines::DoAlignmentOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& image,
                                                            FaceResult* face, bool reverseScan) {
  return mDetector.DoAlignmentOnlyThreadUnsafe(image, face, reverseScan);
}

int FaceDetectorAndPoseEngines::InferenceThreadUnsafe(const ImageBaseCImg<unsigned char>& image,
                                                      std::vector<FaceResult>* out,
                                                      const FaceDetectorWithAlignmentInferOption& option) {
  return mDetector.InferenceThreadUnsafe(image, out, option);
}

// Pose comes from the normalizer, while the other three calls go to the detector; the interface
// lets ProcessFace use both as one object.
int FaceDetectorAndPoseEngines::EstimatePose(const FacialLandmarks& landmarks, int width, int height,
                                             std::vector<double>* angles) {
  return mNormalizer.EstimatePose(landmarks, width, height, angles);
}

int FacePreprocessor4ActionVerifierParam::Load(const std::string& config) {
  const int code = CompositeParameter::Load(config);
  if (code != 0) return code;
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    const int rtn = helper.LoadFromString(config, true);
    if (rtn != 0) return rtn;
    // A configuration without the key turns 3D pose on.
    bool is3dPose = true;
    if (helper.HasKey("is_3d_pose")) {
      // Only a real JSON boolean is accepted; 1 or "true" is a type error. The check comes first
      // because the code of GetBool is not looked at.
      if (!helper.GetRoot()["is_3d_pose"].isBool()) return status::kJsonTypeError;
      helper.GetBool("is_3d_pose", &is3dPose);
    }
    mIs3dPose = is3dPose;
    return status::kOk;
  });
}

// Each name must give the adapter that matches the one from CreateModel, as Init fetches both
// under one key and casts them.
Parameter* FacePreprocessor4ActionVerifierParam::CreateParameter(const std::string& type) {
  if (type == "face_detector_with_alignment") return new FaceDetectorWithAlignmentParamAdapter;
  if (type == "face_normalizer") return new Face3DNormalizerParamAdapter;
  return nullptr;
}

Model* FacePreprocessor4ActionVerifierModel::CreateModel(const std::string& type) {
  if (type == "face_detector_with_alignment") return new FaceDetectorWithAlignmentModelAdapter;
  if (type == "face_normalizer") return new Face3DNormalizerModelAdapter;
  return nullptr;
}

FacePreprocessor4ActionVerifier::FacePreprocessor4ActionVerifier() = default;

// Takes ready engines in place of Init. With a null pointer the object behaves like a default one:
// DetectBestFace finds no face and ProcessFace answers kNotInitialized.
FacePreprocessor4ActionVerifier::FacePreprocessor4ActionVerifier(std::shared_ptr<IFacePreprocessorEngines> engines,
                                                                 const FacePreprocessor4ActionVerifierParam& param)
    : mParam(param), mEngines(std::move(engines)) {}

int FacePreprocessor4ActionVerifier::Init(const CompositeModel* model, const CompositeParameter* param) {
  if (model == nullptr) return status::kObjectMissing;
  const FacePreprocessor4ActionVerifierParam* own = nullptr;
  int code = CastMember(param, &own);
  if (code != 0) return code;
  // Copied before the lookups because they search mParam. A later failure therefore leaves the new
  // parameters beside the old engines.
  mParam = *own;

  FaceDetectorWithAlignmentModelAdapter* detectorModel = nullptr;
  FaceDetectorWithAlignmentParamAdapter* detectorParam = nullptr;
  code = FindPart(*model, mParam, mDetectorKey, &detectorModel, &detectorParam);
  if (code != 0) return code;
  // Built in a local, so engines from an earlier Init stay in use until both new parts have been
  // initialised.
  auto engines = std::make_shared<FaceDetectorAndPoseEngines>();
  code = engines->Detector().Init(detectorParam->mParam, &detectorModel->mModel);
  if (code != 0) return code;
  Face3DNormalizerModelAdapter* normalizerModel = nullptr;
  Face3DNormalizerParamAdapter* normalizerParam = nullptr;
  // The normalizer is required even when 3D pose is switched off.
  code = GetModelAs(*model, mNormalizerKey, &normalizerModel);
  if (code == 0) code = GetParamAs(mParam, mNormalizerKey, &normalizerParam);
  if (code != 0) return code;
  code = engines->Normalizer().Init(normalizerParam->mParam, &normalizerModel->mModel);
  if (code != 0) return code;
  mEngines = std::move(engines);
  return status::kOk;
}

int FacePreprocessor4ActionVerifier::DetectBestFace(const ImageBaseCImg<unsigned char>& gray, FaceResult* out,
                                                    const FaceDetectorWithAlignmentInferOption& option) {
  if (out == nullptr) return status::kOk;
  // Cleared before anything can return. Every path answers kOk, so callers must read this flag to
  // learn whether a face was found.
  out->mFaceDet.mEnabled = false;
  if (!mEngines) return status::kOk;
  std::vector<FaceResult> faces;
  // A failed detection is no face.
  mEngines->DoDetectionOnlyThreadUnsafe(gray, &faces, FaceDetectorWithAlignmentInferOption(option));
  const FaceResult* best = BestScoring(faces);
  if (best == nullptr) return status::kOk;
  // Only the detection part is copied; landmarks and pose in out keep their former values.
  out->mFaceDet = best->mFaceDet;
  out->mFaceDet.mEnabled = true;
  return status::kOk;
}

int FacePreprocessor4ActionVerifier::ProcessFace(const ImageBaseCImg<unsigned char>& image, FaceResult* face) {
  if (face == nullptr) return status::kInvalidInput;
  if (!mEngines) return status::kNotInitialized;
  // Refers to the member inside *face, so it still names the right landmarks after the whole face
  // is assigned below.
  FacialLandmarks& landmarks = face->mFaceAlign.mLandmarks;
  if (face->mFaceDet.mEnabled) {
    // Alignment gets a gray copy, since the caller's image is const.
    ImageBaseCImg<unsigned char> gray(image);
    int code = gray.ConvertToGray();
    if (code != 0) return code;
    code = mEngines->DoAlignmentOnlyThreadUnsafe(gray, face, false);
    if (code != 0) return code;
    // Gives the landmarks a mode 0 rectangle before the pose step, which receives them as a whole.
    code = landmarks.GetFaceRect(&landmarks.mFaceRect, 0);
    if (code != 0) return code;
    if (mParam.mIs3dPose) {
      code = EstimatePoseInto(mEngines.get(), image, face);
      if (code != 0) return code;
    }
    // Without 3D pose this is whatever yaw the face holds after alignment.
    const double yaw = face->mFacePose.mAngleY;
    const int status = face->mFaceDet.mDetStatus;
    int mode = 0;
    // The order decides mixed cases: yaw 20 with status 1 gives 4, and so does yaw -20 with status
    // 2. Between -15 and 15, both included, the status alone decides, and with neither 1 nor 2 the
    // mode stays 0.
    if (yaw > 15 || status == 2) {
      mode = 4;
    } else if (yaw < -15 || status == 1) {
      mode = 5;
    }
    // The second call starts from a default rectangle, not from the mode 0 one.
    landmarks.mFaceRect = Rect();
    return landmarks.GetFaceRect(&landmarks.mFaceRect, mode);
  }

  std::vector<FaceResult> faces;
  int code = mEngines->InferenceThreadUnsafe(image, &faces, FaceDetectorWithAlignmentInferOption());
  if (code != 0) return code;
  const FaceResult* best = BestScoring(faces);
  // Unlike in DetectBestFace, finding nothing is an error here, and *face has not been changed
  // yet.
  if (best == nullptr) return status::kVerifierNotReady;  // no face
  *face = *best;
  if (mParam.mIs3dPose) {
    code = EstimatePoseInto(mEngines.get(), image, face);
    if (code != 0) return code;
  }
  // This path goes by yaw alone and does not consult the detection status: 20 gives 4, -20 gives
  // 5, and exactly 15 gives 0.
  const double yaw = face->mFacePose.mAngleY;
  return landmarks.GetFaceRect(&landmarks.mFaceRect, yaw > 15 ? 4 : (yaw < -15 ? 5 : 0));
}

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
