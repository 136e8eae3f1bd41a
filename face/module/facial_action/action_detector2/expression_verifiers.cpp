/*
 * Moves the eye and mouth machines forward one frame at a time, using expression flags already
 * stored in the frame. Init takes a copy of the machine's own parameters, keeps the model pointer,
 * prepares two classifiers and starts at state 0. Verify first drops frames turned too far, then
 * reads both flags and lets the current state decide. Both machines begin alike: the expected
 * expression makes a frame the reference, and later frames must overlap it until enough are
 * counted. Counter and reference are written again before each use, so Reset only has to change
 * the state.
 */
#include "face/module/facial_action/action_detector2/expression_verifiers.h"

#include <cmath>

#include "common/config/json_config_helper.h"
#include "common/config/member_lookup.h"
#include "common/utility/status.h"
#include "face/algorithm/attribute/pen_vs_eye_close_classifier.h"
#include "face/common/face_records.h"

namespace tavri {
namespace face {
namespace module {
namespace {

// The steady phase compares every frame with the face that started it.
constexpr double kSteadyOverlap = 0.9;

// Parses config and runs read over it; the JSON library's exceptions become
// -10309.
template <typename Body>
int ReadOwnKeys(const std::string& config, Body&& read) {
  // read runs only after the text has parsed; otherwise the parser's own code is returned and read
  // is never called.
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    const int code = helper.LoadFromString(config, true);
    return code != 0 ? code : read(helper);
  });
}

// Either axis alone is enough to drop a frame, and the comparison is strict: with an X limit of
// 10, -10 still counts and -10.5 does not. The Z angle plays no part.
bool IsIgnored(const FaceResult& face, double angleXThreshold, double angleYThreshold) {
  return std::fabs(face.mFacePose.mAngleX) > angleXThreshold ||
         std::fabs(face.mFacePose.mAngleY) > angleYThreshold;
}

// Compares the rectangles kept with the landmarks, so these must be filled in before a frame
// reaches Verify.
double OverlapWithReference(const FaceResult& face, const FaceResult& reference) {
  return face.mFaceAlign.mLandmarks.mFaceRect.GetOverlapRatio(reference.mFaceAlign.mLandmarks.mFaceRect);
}

// Initialises one classifier from the members stored under key.
template <typename ClassifierT, typename ModelT, typename ParamT>
int InitClassifier(const CompositeModel& model, const CompositeParameter& param, const std::string& key,
                   ClassifierT* classifier) {
  // The model is looked up first, so its code is the one returned when both members fail. Both
  // pointers are borrowed from the composites and are not deleted here.
  ModelT* subModel = nullptr;
  ParamT* subParam = nullptr;
  int code = GetModelAs(model, key, &subModel);
  if (code == 0) code = GetParamAs(param, key, &subParam);
  if (code != 0) return code;
  return classifier->Init(subModel, *subParam);
}

// Init of both machines: the parameter set must be the machine's own.
template <typename ParamT, typename ClassifierModelT, typename ClassifierParamT, typename ClassifierT>
int InitMachine(const CompositeModel* model, const CompositeParameter* param, const char* openKey,
                const char* closeKey, const CompositeModel** keptModel, ParamT* keptParam,
                ClassifierT* open, ClassifierT* close) {
  // Refused before anything is written, so the machine keeps its former model and parameters.
  if (model == nullptr) return status::kObjectMissing;
  const ParamT* own = nullptr;
  int code = CastMember(param, &own);
  if (code != 0) return code;
  *keptModel = model;
  *keptParam = *own;
  // Members are looked up in the machine's copy, not in the caller's set. Model and parameters are
  // already replaced at this point, while the state changes only after both classifiers succeed.
  code = InitClassifier<ClassifierT, ClassifierModelT, ClassifierParamT>(*model, *keptParam, openKey, open);
  if (code != 0) return code;
  return InitClassifier<ClassifierT, ClassifierModelT, ClassifierParamT>(*model, *keptParam, closeKey, close);
}

// State 1 of both machines. Answers the next state.
int SteadyStep(const FaceResult& face, const FaceResult& reference, int framesToStart, int* counter,
               int steadying, int next, int restart) {
  // The flags are not looked at here, only the position. Measuring against the first frame keeps
  // slow drift from adding up: a 100 wide box moved by 5 gives 95/105 = 0.905 and stays, moved by
  // 8 it gives 92/108 = 0.852 and restarts.
  if (OverlapWithReference(face, reference) > kSteadyOverlap) {
    ++*counter;
    // The reference frame was counted as 1, so with framesToStart 3 the second overlapping frame
    // after it moves on.
    return *counter >= framesToStart ? next : steadying;
  }
  // The frame that broke the overlap does not become the new reference; the next suitable frame
  // does, and sets the counter back to 1.
  return restart;
}

// State 0 of both machines, on the expected expression.
int StartSteadying(const FaceResult& face, int framesToStart, FaceResult* reference, int* counter,
                   int steadying, int next) {
  *reference = face;
  // One frame is already enough here. SteadyStep checks the count only on a following frame, so
  // without this exit a count of 1 would take two frames.
  if (framesToStart == 1) return next;
  *counter = 1;
  return steadying;
}

}  // namespace

bool IsResultPositive(const FaceResult& face, const std::string& key) {
  const Json::Value& info = face.mAdditionalInfoSet;
  // The type is tested first because JsonCpp allows member lookup by name only on objects.
  if (!info.isObject() || !info.isMember(key)) return false;
  AttributeClassificationResult result;
  // Preset so that a result read without setting the flag counts as negative.
  result.isPositive = false;
  if (FromJson(info[key], &result) != 0) return false;
  return result.isPositive;
}

// ---- eye close ----

int EyeCloseVerifierParam::Load(const std::string& config) {
  int code = CompositeParameter::Load(config);
  if (code != 0) return code;
  return ReadOwnKeys(config, [&](const JsonConfigHelper& h) {
    // Values are gathered in locals and stored only after every check, so a refused configuration
    // leaves these five fields as they were. The composite part has been loaded by then.
    double angleX = 0, angleY = 0, overlap = 0;
    int toStart = 0, toPass = 0;
    // The first key that fails stops the chain, and its code is the one returned.
    int rtn = h.GetDouble("angle_x_threshold", &angleX);
    if (rtn == 0) rtn = h.GetDouble("angle_y_threshold", &angleY);
    if (rtn == 0) rtn = h.GetDouble("min_detect_rect_overlap", &overlap);
    if (rtn == 0) rtn = h.GetInt("num_frames_wait_to_start", &toStart);
    if (rtn == 0) rtn = h.GetInt("num_frames_wait_to_pass", &toPass);
    if (rtn != 0) return rtn;
    // A start count of 0 would miss the one-frame exit in StartSteadying and need two frames, more
    // than a count of 1 does.
    if (toStart < 1 || toPass < 1) return status::kInvalidValue;
    mAngleXThreshold = angleX;
    mAngleYThreshold = angleY;
    mMinDetectRectOverlap = overlap;
    mNumFramesWaitToStart = toStart;
    mNumFramesWaitToPass = toPass;
    return status::kOk;
  });
}

// The caller receives a new object. Names must pair with those in CreateModel, since
// InitClassifier casts the model and the parameter of one key to matching classes. The pen
// classifier can be configured, but Init does not look it up.
Parameter* EyeCloseVerifierParam::CreateParameter(const std::string& type) {
  if (type == "eye_close_expression" || type == "eye_open_expression") return new EyeExpressionClassifierParam;
  if (type == "pen_vs_eye_close_classifier") return new PenVsEyeCloseClassifierParam;
  return nullptr;
}

Model* EyeCloseVerifierModel::CreateModel(const std::string& type) {
  if (type == "eye_close_expression" || type == "eye_open_expression") return new EyeExpressionClassifierModel;
  if (type == "pen_vs_eye_close_classifier") return new PenVsEyeCloseClassifierModel;
  return nullptr;
}

int EyeCloseVerifier::Init(const CompositeModel* model, const CompositeParameter* param) {
  const int code = InitMachine<EyeCloseVerifierParam, EyeExpressionClassifierModel, EyeExpressionClassifierParam>(
      model, param, "eye_open_expression", "eye_close_expression", &mpModel, &mParam, &mOpenClassifier,
      &mCloseClassifier);
  if (code != 0) return code;
  // Set last, so a failed Init does not restart the machine.
  mState = kWaitingForOpen;
  return status::kOk;
}

int EyeCloseVerifier::Verify(const ImageBaseCImg<unsigned char>& /*colour*/, const FaceResult& face) {
  // Leaving before the switch means a turned frame neither advances a count nor breaks the steady
  // phase.
  if (IsIgnored(face, mParam.mAngleXThreshold, mParam.mAngleYThreshold)) return status::kOk;
  const bool open = IsResultPositive(face, "eye_open_result");
  const bool closed = IsResultPositive(face, "eye_close_result");
  switch (mState) {
    case kWaitingForOpen:
      // Both flags must agree: two positive or two absent results keep the machine waiting.
      if (open && !closed) {
        mState = StartSteadying(face, mParam.mNumFramesWaitToStart, &mReference, &mCounter, kSteadying,
                                kWaitingForClose);
      }
      return status::kOk;
    case kSteadying:
      mState = SteadyStep(face, mReference, mParam.mNumFramesWaitToStart, &mCounter, kSteadying,
                          kWaitingForClose, kWaitingForOpen);
      return status::kOk;
    case kWaitingForClose:
      if (closed && !open) {
        // The counter still holds the steady count and must be cleared. The closing frame itself
        // is not counted, so with a pass count of 2 the second frame after it passes.
        mCounter = 0;
        mState = kCounting;
      }
      return status::kOk;
    case kCounting:
      // Neither the flags nor the overlap matter any more; each frame within the angle limits
      // counts.
      if (++mCounter >= mParam.mNumFramesWaitToPass) mState = kPassed;
      return status::kOk;
    // Stays here until Reset or a successful Init.
    case kPassed:
      return status::kOk;
    default:
      return status::kInvalidInput;
  }
}

int EyeCloseVerifier::Reset() {
  mState = kWaitingForOpen;
  return status::kOk;
}

int EyeCloseVerifier::GetState(int* out) const {
  if (out == nullptr) return status::kInvalidInput;
  *out = mState;
  return status::kOk;
}

// ---- mouth open ----

int MouthOpenVerifierParam::Load(const std::string& config) {
  int code = CompositeParameter::Load(config);
  if (code != 0) return code;
  return ReadOwnKeys(config, [&](const JsonConfigHelper& h) {
    double angleX = 0, angleY = 0, overlap = 0;
    int openFrame = 0, closeFrame = 0, toStart = 0;
    int rtn = h.GetDouble("angle_x_threshold", &angleX);
    if (rtn == 0) rtn = h.GetDouble("angle_y_threshold", &angleY);
    // Both mouth frame counts must be present and readable, even though Verify does not use them.
    if (rtn == 0) rtn = h.GetInt("min_mouth_open_frame", &openFrame);
    if (rtn == 0) rtn = h.GetInt("min_mouth_close_frame", &closeFrame);
    if (rtn == 0) rtn = h.GetDouble("min_detect_rect_overlap", &overlap);
    if (rtn == 0) rtn = h.GetInt("num_frames_wait_to_start", &toStart);
    if (rtn != 0) return rtn;
    // Only the steady count has a lower limit; the other two counts are stored as given.
    if (toStart < 1) return status::kInvalidValue;
    mAngleXThreshold = angleX;
    mAngleYThreshold = angleY;
    mMinMouthOpenFrame = openFrame;
    mMinMouthCloseFrame = closeFrame;
    mMinDetectRectOverlap = overlap;
    mNumFramesWaitToStart = toStart;
    return status::kOk;
  });
}

Parameter* MouthOpenVerifierParam::CreateParameter(const std::string& type) {
  if (type == "mouth_close_expression" || type == "mouth_open_expression") return new MouthExpressionClassifierParam;
  return nullptr;
}

Model* MouthOpenVerifierModel::CreateModel(const std::string& type) {
  if (type == "mouth_close_expression" || type == "mouth_open_expression") return new MouthExpressionClassifierModel;
  return nullptr;
}

int MouthOpenVerifier::Init(const CompositeModel* model, const CompositeParameter* param) {
  const int code =
      InitMachine<MouthOpenVerifierParam, MouthExpressionClassifierModel, MouthExpressionClassifierParam>(
          model, param, "mouth_open_expression", "mouth_close_expression", &mpModel, &mParam, &mOpenClassifier,
          &mCloseClassifier);
  if (code != 0) return code;
  mState = kWaitingForClosed;
  return status::kOk;
}

int MouthOpenVerifier::Verify(const ImageBaseCImg<unsigned char>& /*colour*/, const FaceResult& face) {
  if (IsIgnored(face, mParam.mAngleXThreshold, mParam.mAngleYThreshold)) return status::kOk;
  const bool open = IsResultPositive(face, "mouth_open_result");
  const bool closed = IsResultPositive(face, "mouth_close_result");
  switch (mState) {
    case kWaitingForClosed:
      // The mirror image of the eye machine: the resting expression is the closed one, so closed
      // starts the steady phase.
      if (closed && !open) {
        mState = StartSteadying(face, mParam.mNumFramesWaitToStart, &mReference, &mCounter, kSteadying,
                                kWaitingForOpen);
      }
      return status::kOk;
    case kSteadying:
      mState = SteadyStep(face, mReference, mParam.mNumFramesWaitToStart, &mCounter, kSteadying,
                          kWaitingForOpen, kWaitingForClosed);
      return status::kOk;
    case kWaitingForOpen:
      // There is no counting state here; the first clearly open frame passes at once.
      if (open && !closed) mState = kPassed;
      return status::kOk;
    case kPassed:
      return status::kOk;
    default:
      return status::kInvalidInput;
  }
}

int MouthOpenVerifier::Reset() {
  mState = kWaitingForClosed;
  return status::kOk;
}

int MouthOpenVerifier::GetState(int* out) const {
  if (out == nullptr) return status::kInvalidInput;
  *out = mState;
  return status::kOk;
}

}  // namespace module
}  // namespace face
}  // namespace tavri
