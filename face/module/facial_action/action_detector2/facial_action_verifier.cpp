/*
 * Checks one liveness action over a sequence of frames: each frame's face is detected, described
 * and stored in a ring, and the result follows from the stored records. Detection and the four
 * expression classifiers run on worker threads behind queues, but the calling thread collects
 * their answers within the same frame, so it alone touches the ring, the counters and the state
 * machines. The action starts after a run of stable frames and starts over when the face's
 * continuity breaks. Init comes first, then SetFaceLocation and SetCurrentAction, then AppendFrame
 * per frame; AppendFrame refuses to work if one of them is missing.
 */
#include "face/module/facial_action/action_detector2/facial_action_verifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <utility>

#include "common/config/json_config_helper.h"
#include "common/config/member_lookup.h"
#include "common/utility/input_limits.h"
#include "common/utility/log_message.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"
#include "face/algorithm/attribute/eye_expression_classifier.h"
#include "face/algorithm/attribute/mouth_expression_classifier.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {

namespace {

constexpr int kQueueCapacity = 10;
constexpr char kPreprocessorKey[] = "face_preprocessor_4_action_verifier";
constexpr char kEyeCloseVerifierKey[] = "eye_close_verifier";
constexpr char kMouthOpenVerifierKey[] = "mouth_open_verifier";
constexpr char kColorHistKey[] = "color_histogram_based_face_continuity";
constexpr char kFaceRectKey[] = "face_rect_based_face_continuity";
constexpr char kFacePoseKey[] = "face_pose_based_face_continuity";
constexpr char kDarkKey[] = "dark_illumination_classification";
constexpr char kEyeOpenResult[] = "eye_open_result";
constexpr char kEyeCloseResult[] = "eye_close_result";
constexpr char kMouthOpenResult[] = "mouth_open_result";
constexpr char kMouthCloseResult[] = "mouth_close_result";
// The margin added to the left of the working image, in pixels.
constexpr float kLeftMargin = 100.0f;

// Runs the body of an int-returning operation: an exception (in practice an
// allocation that failed) becomes -10008 instead of leaving the operation.
template <typename Body>
int CatchFailures(Body&& body) noexcept {
  try {
    // A code returned by the body passes through unchanged; only an exception is translated.
    return body();
  } catch (...) {
    return status::kObjectMissing;
  }
}

// Finishes a worker's output when its run ends, however it ends.
template <typename T>
class OutputFinisher {
 public:
  explicit OutputFinisher(ObjectBuffer2<T>* out) : mpOut(out) {}
  // The Run loops leave in several places, and the destructor covers them all. Without the end
  // mark a reader of the output would not learn that no further answer is coming.
  ~OutputFinisher() { mpOut->FinishProducer(); }
  OutputFinisher(const OutputFinisher&) = delete;
  OutputFinisher& operator=(const OutputFinisher&) = delete;

 private:
  ObjectBuffer2<T>* mpOut;
};

// Reads the own keys of config through read; the JSON library's exceptions
// become -10309.
template <typename Body>
int ReadOwnKeys(const std::string& config, Body&& read) {
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    const int code = helper.LoadFromString(config, true);
    return code != 0 ? code : read(helper);
  });
}

// The result stored under key; negative with confidence 0 when it is absent
// or unreadable.
AttributeClassificationResult StoredResult(const FaceResult& face, const std::string& key) {
  AttributeClassificationResult result;
  result.isPositive = false;
  result.confidence = 0.0;
  const Json::Value& info = face.mAdditionalInfoSet;
  if (info.isObject() && info.isMember(key)) {
    // Reading goes into a separate object, so an entry that fails halfway cannot leave a mixture
    // of its values and the defaults in the result.
    AttributeClassificationResult read;
    if (FromJson(info[key], &read) == 0) result = read;
  }
  return result;
}

// The record is changed only after the conversion has succeeded; an entry already stored under key
// is replaced.
int StoreResult(const AttributeClassificationResult& result, const std::string& key, FaceResult* face) {
  Json::Value value;
  const int code = ToJson(result, value);
  if (code != 0) return code;
  face->mAdditionalInfoSet[key] = std::move(value);
  return status::kOk;
}

double Sigmoid(double v) { return 1.0 / (1.0 + std::exp(-v)); }

const Rect& FaceBox(const FaceResult& face) { return face.mFaceAlign.mLandmarks.mFaceRect; }

double CentreY(const Rect& box) { return double(box.y) + double(box.height) * 0.5; }

// The eye or mouth term of the recognition-quality score; good is the
// favourable classifier's result, bad the unfavourable one's.
double PairTerm(const AttributeClassificationResult& good, const AttributeClassificationResult& bad) {
  // Both classifiers agree on the favourable state: the term lies between 0 and 5 and grows with
  // the confidence of each.
  if (good.isPositive && !bad.isPositive) return 2.5 * Sigmoid(good.confidence) + 2.5 * Sigmoid(-bad.confidence);
  if (!good.isPositive && bad.isPositive) {
    // Both agree on the unfavourable state: the term lies between -10 and -5, so it costs more
    // than agreement on the good state can earn.
    return -5.0 - 2.5 * Sigmoid(-good.confidence) - 2.5 * Sigmoid(bad.confidence);
  }
  // The classifiers contradict each other or neither fires. The term lies between -5 and 2.5; two
  // absent results, with confidence 0 each, give 2.5 * 0.5 - 5 * 0.5 = -1.25.
  return 2.5 * Sigmoid(good.confidence) - 5.0 * Sigmoid(bad.confidence);
}

// The no-face record of a frame: the detection disabled, with the previous
// frame's box, alignment and pose when there is one.
FaceResult NoFacePlaceholder(const FaceResult* previous) {
  FaceResult placeholder;
  placeholder.mFaceDet.mEnabled = false;
  // Carrying the box, alignment and pose along gives the continuity checks of the next frame
  // something to compare with. The disabled detection is what marks the frame as having no face,
  // so readers must test that flag and not the box.
  if (previous != nullptr) {
    placeholder.mFaceDet.mDetRect = previous->mFaceDet.mDetRect;
    placeholder.mFaceDet.mDetStatus = previous->mFaceDet.mDetStatus;
    placeholder.mFaceAlign = previous->mFaceAlign;
    placeholder.mFacePose = previous->mFacePose;
  }
  return placeholder;
}

// The classifier of the member key of a state machine's composite.
template <typename Classifier, typename ClassifierModel, typename ClassifierParam>
int InitClassifier(const CompositeModel& models, const CompositeParameter& params, const char* key,
                   std::shared_ptr<const AttributeClassifierIf>* out) {
  ClassifierModel* model = nullptr;
  ClassifierParam* param = nullptr;
  int code = GetModelAs(models, key, &model);
  if (code == 0) code = GetParamAs(params, key, &param);
  if (code != 0) return code;
  // The classifier is handed out only once its Init has succeeded, so a non-null part is one that
  // is ready to run.
  auto classifier = std::make_shared<Classifier>();
  code = classifier->Init(model, *param);
  if (code != 0) return code;
  *out = std::move(classifier);
  return status::kOk;
}

// A continuity classifier over the parameter set answering to key.
template <typename Classifier, typename ClassifierParam>
int InitContinuity(const CompositeParameter& params, const char* key, std::unique_ptr<Classifier>* out) {
  ClassifierParam* param = nullptr;
  const int code = FindPartParam(params, key, &param);
  if (code != 0) return code;
  out->reset(new Classifier);
  // These classifiers work from parameters alone and are given no model. If Init fails, the new
  // object stays in out; the caller must go by the code, not by the pointer.
  return (*out)->Init(nullptr, param);
}

}  // namespace

// ---- parameter set and model ----

int FacialActionVerifierParam::Load(const std::string& config) {
  int code = ReadOwnKeys(config, [&](const JsonConfigHelper& h) {
    // Values are read into a copy that is adopted only after the last check, so a bad key or an
    // invalid ring size leaves this set as it was. The chain stops at the first failing key and
    // returns its code.
    FacialActionVerifierParam p(*this);
    int rtn = h.GetInt("num_frames_wait_to_start", &p.mNumFramesWaitToStart);
    if (rtn == 0) rtn = h.GetInt("max_num_consistent_frames_without_face", &p.mMaxNumConsistentFramesWithoutFace);
    if (rtn == 0) rtn = h.GetInt("max_num_non_face_continuity_frame", &p.mMaxNumNonFaceContinuityFrame);
    if (rtn == 0) rtn = h.GetDouble("non_face_continuity_threshold", &p.mNonFaceContinuityThreshold);
    if (rtn == 0) rtn = h.GetDouble("non_face_continuity_3_frames_threshold", &p.mNonFaceContinuity3FramesThreshold);
    if (rtn == 0) rtn = h.GetBool("is_fix_eye_align", &p.mIsFixEyeAlign);
    if (rtn == 0) rtn = h.GetBool("enable_color_hist_based_continuity", &p.mEnableColorHistBasedContinuity);
    if (rtn == 0) rtn = h.GetBool("enable_face_rect_based_continuity", &p.mEnableFaceRectBasedContinuity);
    if (rtn == 0) rtn = h.GetBool("enable_face_pose_based_continuity", &p.mEnableFacePoseBasedContinuity);
    if (rtn == 0) rtn = h.GetBool("enable_no_face_continuity", &p.mEnableNoFaceContinuity);
    if (rtn == 0) {
      rtn = h.GetDouble("overlap_ratio_threshold_of_continuity_face", &p.mOverlapRatioThresholdOfContinuityFace);
    }
    if (rtn == 0) rtn = h.GetInt("buffer_size", &p.mBufferSize);
    if (rtn == 0) rtn = h.GetDouble("frontal_view_det_thre", &p.mFrontalViewDetThre);
    if (rtn == 0) rtn = h.GetDouble("frontal_view_det_of_cont_face", &p.mFrontalViewDetOfContFace);
    if (rtn == 0) rtn = h.GetDouble("max_allowed_y_pose", &p.mMaxAllowedYPose);
    if (rtn == 0) rtn = h.GetDouble("max_allowed_x_pose", &p.mMaxAllowedXPose);
    if (rtn != 0) return rtn;
    // The ring holds the tested frames and the current one; an empty ring
    // has no index at all.
    if (p.mNumFramesWaitToStart < 0 || p.mBufferSize <= p.mNumFramesWaitToStart) {
      TAVRI_LOG(kLogError) << "\"buffer_size\" " << p.mBufferSize << " must exceed \"num_frames_wait_to_start\" "
                           << p.mNumFramesWaitToStart;
      return status::kInvalidValue;
    }
    if (p.mBufferSize > limits::kMaxFrameRing) {
      TAVRI_LOG(kLogError) << "\"buffer_size\" " << p.mBufferSize << " is above the largest ring, "
                           << limits::kMaxFrameRing;
      return status::kInvalidValue;
    }
    // The value -1 marks the window as not set. AppendFrame tests for it and refuses frames until
    // SetFaceLocation has been called.
    p.mWindowRight = p.mWindowLeft = p.mWindowBottom = p.mWindowTop = -1;
    p.mMaxFaceWidth = p.mMinFaceWidth = -1;
    *this = p;
    return status::kOk;
  });
  if (code != 0) return code;
  // The composite part is loaded last; if it fails, this class's own values have already been
  // adopted.
  return CompositeParameter::Load(config);
}

// Each call creates a new object that passes to the caller; an unknown type gives null. The last
// four types have parameters but no counterpart in CreateModel, since those classifiers run
// without a model.
Parameter* FacialActionVerifierParam::CreateParameter(const std::string& type) {
  if (type == kPreprocessorKey) return new FacePreprocessor4ActionVerifierParam;
  if (type == kEyeCloseVerifierKey) return new EyeCloseVerifierParam;
  if (type == kMouthOpenVerifierKey) return new MouthOpenVerifierParam;
  if (type == kColorHistKey) return new ColorHistogramBasedFaceContinuityParam;
  if (type == kFaceRectKey) return new FaceRectBasedFaceContinuityClassifierParam;
  if (type == kFacePoseKey) return new FacePoseBasedFaceContinuityClassifierParam;
  if (type == kDarkKey) return new DarkIlluminationClassifierParam;
  return nullptr;
}

Model* FacialActionVerifierModel::CreateModel(const std::string& type) {
  if (type == kPreprocessorKey) return new FacePreprocessor4ActionVerifierModel;
  if (type == kEyeCloseVerifierKey) return new EyeCloseVerifierModel;
  if (type == kMouthOpenVerifierKey) return new MouthOpenVerifierModel;
  return nullptr;
}

// ---- workers ----

void DetectionThread::SetPreprocessor(std::shared_ptr<FacePreprocessor4ActionVerifier> preprocessor) {
  // Has to happen before the thread starts: Run reads the pointer without a lock.
  mpPreprocessor = std::move(preprocessor);
}

// Answers every task it takes with exactly one push, including tasks with missing members and
// those whose detection threw. DetectFace waits for one answer per task, so a skipped push would
// leave it waiting, and an extra one would shift later answers to the wrong frame. The loop ends
// when the input is finished or a queue reports an error.
int DetectionThread::Run(ObjectBuffer2<FaceDetectionTaskPtr>* in, ObjectBuffer2<FaceResult*>* out) {
  OutputFinisher<FaceResult*> finisher(out);
  for (;;) {
    FaceDetectionTaskPtr task;
    int code = in->Pop(&task, nullptr);
    if (code == status::kQueueEndOfStream) return status::kOk;
    if (code != 0) return code;
    if (task.face != nullptr && task.image != nullptr && task.searchOption != nullptr && mpPreprocessor) {
      const FaceDetectorWithAlignmentInferOption option = *task.searchOption;
      try {
        mpPreprocessor->DetectBestFace(*task.image, task.face, option);
      } catch (const std::exception& e) {
        TAVRI_LOG(kLogError) << "face detection failed: " << e.what();
        // An exception may leave the detection half written, so it is put back to its default
        // before the task is answered.
        task.face->mFaceDet = DetectedRect();
      } catch (...) {
        TAVRI_LOG(kLogError) << "face detection failed";
        task.face->mFaceDet = DetectedRect();
      }
    }
    code = out->Push(task.face, nullptr);
    if (code != 0) return code;
  }
}

void ExpressionClassifierThread::SetClassifier(std::shared_ptr<const AttributeClassifierIf> classifier) {
  // As with the preprocessor, this must be set before the thread starts.
  mpClassifier = std::move(classifier);
}

// Keeps the same rule as the detection worker, one answer per item, since ClassifyExpressions pops
// once for every item it pushed. An item that cannot be classified, or whose classifier throws, is
// answered with a default result.
int ExpressionClassifierThread::Run(ObjectBuffer2<FaceImageResultPtr>* in,
                                    ObjectBuffer2<AttributeClassificationResult>* out) {
  OutputFinisher<AttributeClassificationResult> finisher(out);
  for (;;) {
    FaceImageResultPtr item;
    int code = in->Pop(&item, nullptr);
    if (code == status::kQueueEndOfStream) return status::kOk;
    if (code != 0) return code;
    AttributeClassificationResult result;
    if (mpClassifier && item.image != nullptr && item.face != nullptr) {
      try {
        mpClassifier->Classify(*item.image, *item.face, &result);
      } catch (const std::exception& e) {
        TAVRI_LOG(kLogError) << "expression classification failed: " << e.what();
        result = AttributeClassificationResult();
      } catch (...) {
        TAVRI_LOG(kLogError) << "expression classification failed";
        result = AttributeClassificationResult();
      }
    }
    code = out->Push(result, nullptr);
    if (code != 0) return code;
  }
}

// ---- set-up ----

FacialActionVerifier::FacialActionVerifier()
    : mDetectionIn("", kQueueCapacity, 1, 1),
      mDetectionOut("", kQueueCapacity, 1, 1),
      mDetectionThread(&mDetectionRunnable),
      mEyeCloseIn("", kQueueCapacity, 1, 0),
      mEyeOpenIn("", kQueueCapacity, 1, 0),
      mEyeCloseOut("", kQueueCapacity, 1, 0),
      mEyeOpenOut("", kQueueCapacity, 1, 0),
      mEyeCloseThread(&mEyeCloseRunnable),
      mEyeOpenThread(&mEyeOpenRunnable),
      mMouthCloseIn("", kQueueCapacity, 1, 0),
      mMouthOpenIn("", kQueueCapacity, 1, 0),
      mMouthCloseOut("", kQueueCapacity, 1, 0),
      mMouthOpenOut("", kQueueCapacity, 1, 0),
      mMouthCloseThread(&mMouthCloseRunnable),
      mMouthOpenThread(&mMouthOpenRunnable) {}

// All inputs are finished before the first join, so the five workers wind down side by side. A
// worker blocked in Pop ends on the end-of-stream code; joining it first would wait for a thread
// that has no reason to stop. The joins must be done before the queues and runnables are
// destroyed, because the workers use them.
FacialActionVerifier::~FacialActionVerifier() {
  mEyeCloseIn.FinishProducer();
  mEyeOpenIn.FinishProducer();
  mMouthCloseIn.FinishProducer();
  mMouthOpenIn.FinishProducer();
  mDetectionIn.FinishProducer();
  int ignored = 0;
  mEyeCloseThread.Join(&ignored);
  mEyeOpenThread.Join(&ignored);
  mMouthCloseThread.Join(&ignored);
  mMouthOpenThread.Join(&ignored);
  mDetectionThread.Join(&ignored);
}

// If building the parts fails, nothing has been marked as called and Init may be tried again. Once
// Setup has got past its argument checks, a further call is refused, whether or not the set-up
// succeeded.
int FacialActionVerifier::Init(const CompositeModel* model, const CompositeParameter* param) {
  if (mInitCalled) return status::kNotInitialized;
  return CatchFailures([&] {
    FacialActionVerifierParts parts;
    const int code = BuildParts(model, param, &parts);
    if (code != 0) return code;
    return Setup(model, param, parts);
  });
}

int FacialActionVerifier::BuildParts(const CompositeModel* model, const CompositeParameter* param,
                                     FacialActionVerifierParts* out) {
  return CatchFailures([&] { return BuildPartsUnguarded(model, param, out); });
}

// Creates the preprocessor and the four expression classifiers, which Setup then takes as finished
// parts. It changes nothing in the verifier itself, only out, and on failure out may be partly
// filled.
int FacialActionVerifier::BuildPartsUnguarded(const CompositeModel* model, const CompositeParameter* param,
                                              FacialActionVerifierParts* out) {
  if (model == nullptr || param == nullptr || out == nullptr) return status::kObjectMissing;
  const FacialActionVerifierParam* own = nullptr;
  int code = CastMember(param, &own);
  if (code != 0) return code;
  FacialActionVerifierParts& parts = *out;
  try {
    parts.preprocessor = std::make_shared<FacePreprocessor4ActionVerifier>();
  } catch (const std::exception&) {
    return status::kObjectMissing;
  }
  FacePreprocessor4ActionVerifierModel* preModel = nullptr;
  FacePreprocessor4ActionVerifierParam* preParam = nullptr;
  code = FindPart(*model, *own, kPreprocessorKey, &preModel, &preParam);
  if (code == 0) code = parts.preprocessor->Init(preModel, preParam);
  if (code != 0) return code;

  // The expression classifiers below each state machine's members.
  CompositeModel* machineModel = nullptr;
  CompositeParameter* machineParam = nullptr;
  try {
    // The eye classifiers sit inside the eye state machine's composite and the mouth classifiers
    // inside the mouth machine's. The machine's model and parameters are looked up first and then
    // searched for the two members; each step runs only if the one before it succeeded.
    code = FindPart(*model, *own, kEyeCloseVerifierKey, &machineModel, &machineParam);
    if (code == 0) {
      code = InitClassifier<EyeExpressionClassifier, EyeExpressionClassifierModel, EyeExpressionClassifierParam>(
          *machineModel, *machineParam, "eye_open_expression", &parts.eyeOpen);
    }
    if (code == 0) {
      code = InitClassifier<EyeExpressionClassifier, EyeExpressionClassifierModel, EyeExpressionClassifierParam>(
          *machineModel, *machineParam, "eye_close_expression", &parts.eyeClose);
    }
    if (code == 0) code = FindPart(*model, *own, kMouthOpenVerifierKey, &machineModel, &machineParam);
    if (code == 0) {
      code = InitClassifier<MouthExpressionClassifier, MouthExpressionClassifierModel,
                            MouthExpressionClassifierParam>(*machineModel, *machineParam, "mouth_open_expression",
                                                            &parts.mouthOpen);
    }
    if (code == 0) {
      code = InitClassifier<MouthExpressionClassifier, MouthExpressionClassifierModel,
                            MouthExpressionClassifierParam>(*machineModel, *machineParam, "mouth_close_expression",
                                                            &parts.mouthClose);
    }
  } catch (const std::exception&) {
    code = status::kObjectMissing;
  }
  return code;
}

int FacialActionVerifier::Setup(const CompositeModel* model, const CompositeParameter* param,
                                const FacialActionVerifierParts& parts) {
  return CatchFailures([&] { return SetupUnguarded(model, param, parts); });
}

// Connects the parts to the workers and starts these. A classifier or preprocessor is set before
// its thread starts, because the worker reads it without a lock. A failure partway leaves the
// threads already started running until the destructor, and mInitialized stays false, so
// AppendFrame turns frames away.
int FacialActionVerifier::SetupUnguarded(const CompositeModel* model, const CompositeParameter* param,
                                         const FacialActionVerifierParts& parts) {
  if (mInitCalled) return status::kNotInitialized;
  if (model == nullptr || param == nullptr || !parts.preprocessor || !parts.eyeClose || !parts.eyeOpen ||
      !parts.mouthOpen || !parts.mouthClose) {
    return status::kObjectMissing;
  }
  const FacialActionVerifierParam* own = nullptr;
  int code = CastMember(param, &own);
  if (code != 0) return code;
  // Set before the steps that may fail, since a second run would start threads that are already
  // running.
  mInitCalled = true;

  // Only the pointer to the model is kept, while the parameter set is copied. The copy replaces
  // window values set earlier, so SetFaceLocation has to come after this.
  mpModel = model;
  mParam = *own;
  mpPreprocessor = parts.preprocessor;
  mDetectionRunnable.SetPreprocessor(mpPreprocessor);
  code = mDetectionThread.Start(&mDetectionIn, &mDetectionOut);
  if (code != 0) return code;
  mpDetectionIn = &mDetectionIn;
  mpDetectionOut = &mDetectionOut;

  CompositeModel* machineModel = nullptr;
  CompositeParameter* machineParam = nullptr;
  code = FindPart(*model, mParam, kEyeCloseVerifierKey, &machineModel, &machineParam);
  if (code == 0) code = mEyeCloseVerifier.Init(machineModel, machineParam);
  if (code != 0) return code;
  mEyeOpenRunnable.SetClassifier(parts.eyeOpen);
  mEyeCloseRunnable.SetClassifier(parts.eyeClose);
  code = mEyeCloseThread.Start(&mEyeCloseIn, &mEyeCloseOut);
  if (code == 0) code = mEyeOpenThread.Start(&mEyeOpenIn, &mEyeOpenOut);
  if (code != 0) return code;

  code = FindPart(*model, mParam, kMouthOpenVerifierKey, &machineModel, &machineParam);
  if (code == 0) code = mMouthOpenVerifier.Init(machineModel, machineParam);
  if (code != 0) return code;
  mMouthOpenRunnable.SetClassifier(parts.mouthOpen);
  mMouthCloseRunnable.SetClassifier(parts.mouthClose);
  code = mMouthOpenThread.Start(&mMouthOpenIn, &mMouthOpenOut);
  if (code == 0) code = mMouthCloseThread.Start(&mMouthCloseIn, &mMouthCloseOut);
  if (code != 0) return code;

  try {
    code = InitContinuity<ColorHistogramBasedFaceContinuity, ColorHistogramBasedFaceContinuityParam>(
        mParam, kColorHistKey, &mpColorHistContinuity);
    if (code == 0) {
      code = InitContinuity<FaceRectBasedFaceContinuityClassifier, FaceRectBasedFaceContinuityClassifierParam>(
          mParam, kFaceRectKey, &mpFaceRectContinuity);
    }
    if (code == 0) {
      code = InitContinuity<FacePoseBasedFaceContinuityClassifier, FacePoseBasedFaceContinuityClassifierParam>(
          mParam, kFacePoseKey, &mpFacePoseContinuity);
    }
    if (code != 0) return code;
  } catch (const std::exception&) {
    return status::kObjectMissing;
  }
  DarkIlluminationClassifierParam* darkParam = nullptr;
  code = FindPartParam(mParam, kDarkKey, &darkParam);
  if (code == 0) code = mDarkIlluminationClassifier.Init(*darkParam);
  if (code != 0) return code;
  // The last step, so that a true value means every machine, worker and classifier is in place.
  mInitialized = true;
  return status::kOk;
}

// ---- queries ----

int FacialActionVerifier::SetFaceLocation(int targetWidth, int targetHeight, float x, float y, float w, float h) {
  const float width = float(targetWidth);
  const float height = float(targetHeight);
  // The fractions x, y, w and h refer to the target size, and the margin shifts the window to the
  // right only. For a 300 by 400 target with x and y 0.25 and w and h 0.5, the window runs from 75
  // + 100 = 175 to 150 + 175 = 325 across and from 100 to 300 down.
  mParam.mWindowLeft = TruncateToInt(width * x + kLeftMargin);
  mParam.mWindowRight = TruncateToInt(width * w + float(mParam.mWindowLeft));
  mParam.mWindowTop = TruncateToInt(height * y);
  mParam.mWindowBottom = TruncateToInt(height * h + float(mParam.mWindowTop));
  // The accepted face widths depend on this one target width and not on the window: 120 to 240
  // pixels for 300, and 144 to 288 for any other width.
  if (targetWidth == 300) {
    mParam.mMaxFaceWidth = 240;
    mParam.mMinFaceWidth = 120;
  } else {
    mParam.mMaxFaceWidth = 288;
    mParam.mMinFaceWidth = 144;
  }
  return status::kOk;
}

int FacialActionVerifier::GetFacialActionVerificationResult(FacialActionVerificationResult* out) {
  if (out == nullptr) return status::kInvalidInput;
  *out = mResult;
  return status::kOk;
}

int FacialActionVerifier::GetLastAppendedFaceResult(FaceResult* out) {
  if (out == nullptr) return status::kInvalidInput;
  // Between SetCurrentAction and the first frame the ring may still hold records of the previous
  // action; the frame index of -1 keeps them from being returned.
  if (mFrameIndex < 0 || mFrameRing.empty()) return status::kVerifierNotReady;
  return CatchFailures([&] {
    *out = RingAt(mFrameIndex);
    return status::kOk;
  });
}

int FacialActionVerifier::UnsupportedOperation() { return status::kNotSupported; }

int FacialActionVerifier::GetErrorCodeOfInAction(std::set<ErrorCodeOfInAction::ErrorCode>* out) {
  if (out == nullptr) return status::kInvalidInput;
  out->clear();
  // Before the first frame there is nothing to report, which is a success with an empty set and
  // not an error.
  if (mFrameIndex < 0 || mFrameRing.empty()) return status::kOk;
  const int code = CatchFailures([&] { return CollectErrorCodes(out); });
  // A failure partway must not pass for a complete list, so the codes gathered so far are dropped.
  if (code != 0) out->clear();
  return code;
}

int FacialActionVerifier::CollectErrorCodes(std::set<ErrorCodeOfInAction::ErrorCode>* out) const {
  const FaceResult& face = RingAt(mFrameIndex);
  if (!face.mFaceDet.mEnabled) {
    out->insert(ErrorCodeOfInAction::kNoFace);
  } else {
    const int64_t width = face.mFaceDet.mDetRect.width;
    // The box width is unsigned and the limits are int; comparing both as 64-bit signed values
    // keeps a limit of -1 from turning into a huge number.
    if (int64_t(mParam.mMaxFaceWidth) < width) out->insert(ErrorCodeOfInAction::kFaceTooLarge);
    if (width < int64_t(mParam.mMinFaceWidth)) out->insert(ErrorCodeOfInAction::kFaceTooSmall);
  }
  if (face.mFacePose.mEnabled) {
    // The limits are inclusive here and exclusive in IsFaceStableForActionStart, so an angle
    // exactly at the limit both blocks the start and is reported. Yaw is judged by its size, pitch
    // by its direction.
    if (std::fabs(face.mFacePose.mAngleY) >= mParam.mMaxAllowedYPose) out->insert(ErrorCodeOfInAction::kYawTooLarge);
    if (face.mFacePose.mAngleX <= -mParam.mMaxAllowedXPose) out->insert(ErrorCodeOfInAction::kPitchTooLow);
    if (face.mFacePose.mAngleX >= mParam.mMaxAllowedXPose) out->insert(ErrorCodeOfInAction::kPitchTooHigh);
  }
  const Json::Value& info = face.mAdditionalInfoSet;
  // ClassifyExpressions stores this entry for frames with a face; a frame without one has no entry
  // and is not called dark.
  if (info.isObject() && info.isMember(kDarkKey)) {
    AttributeClassificationResult dark;
    if (FromJson(info[kDarkKey], &dark) == 0 && dark.isPositive) out->insert(ErrorCodeOfInAction::kTooDark);
  }
  return status::kOk;
}

// Maps a frame number to its slot: with 10 slots, frame 23 lies in slot 3, where frame 13 was
// before. The ring must not be empty and the frame must not be negative. Only the latest
// mFrameRing.size() frames can be told apart, so callers have to bound how far they look back.
const FaceResult& FacialActionVerifier::RingAt(int frame) const {
  return mFrameRing[size_t(frame % int(mFrameRing.size()))];
}

FaceResult& FacialActionVerifier::RingAt(int frame) { return mFrameRing[size_t(frame % int(mFrameRing.size()))]; }

// ---- action logic ----

int FacialActionVerifier::SetCurrentAction(const int* actionType) {
  if (actionType == nullptr) return status::kInvalidInput;
  mActionType = *actionType;
  mResult.code = FacialActionVerificationResult::kRunning;
  mResult.normalizedConfidence = 0.0;
  mFrameIndex = -1;
  mActionStartFrame = -1;
  mLastFramePoseScore = 0.0;
  mEyeRefFrame = -1;
  // Load bounds the ring; a parameter set filled in by other means may still
  // ask for more than there is.
  int code = CatchFailures([&] {
    mFrameRing.resize(size_t(mParam.mBufferSize > 0 ? mParam.mBufferSize : 0));
    return status::kOk;
  });
  if (code != 0) return code;
  // The best scores start below any value a frame can reach, so the first candidate is taken: pose
  // scores and recognition quality are at least 0 and begin from -1.
  mBestActionScore = -100.0;
  mLastFaceFrame = -1;
  for (FaceDetectorWithAlignmentInferOption& option : mSearchOptions) option = FaceDetectorWithAlignmentInferOption();
  mBestPoseScore = -1.0;
  mBestRecQuality = -1.0;
  mMovementDetected = false;
  code = mEyeCloseVerifier.Reset();
  if (code != 0) return code;
  code = mMouthOpenVerifier.Reset();
  if (code != 0) return code;
  mNoFaceCount = 0;
  mNonContinuityCount = 0;
  mColorDiscontinuity = mRectDiscontinuity = mPoseDiscontinuity = false;
  mSimilarityHistory.clear();
  return status::kOk;
}

// True when the n frames before the current one were all frontal, inside the window, of accepted
// width and close to the current face in angle and position. One failing frame is enough to say
// no, so the n frames have to follow each other without a gap. With n of 0 the answer is yes at
// once.
bool FacialActionVerifier::IsFaceStableForActionStart() {
  const int n = mParam.mNumFramesWaitToStart;
  if (mFrameIndex < n) return false;
  const FaceResult& now = RingAt(mFrameIndex);
  const Rect& nowBox = FaceBox(now);
  for (int i = 1; i <= n; ++i) {
    const FaceResult& f = RingAt(mFrameIndex - i);
    if (!f.mFaceDet.mEnabled || f.mFaceDet.mDetStatus != 0) return false;
    const FacialPose& pose = f.mFacePose;
    // Written as a negated less-than so that an angle that is NaN fails the test; a plain
    // greater-or-equal would let it through.
    if (!(std::fabs(pose.mAngleY) < mParam.mMaxAllowedYPose) || !(std::fabs(pose.mAngleX) < mParam.mMaxAllowedXPose)) {
      return false;
    }
    if (std::fabs(pose.mAngleY - now.mFacePose.mAngleY) > 10.0 || std::fabs(pose.mAngleX - now.mFacePose.mAngleX) > 10.0) {
      return false;
    }
    const Rect& box = FaceBox(f);
    // Each earlier box is compared with the current one and not with its neighbour, so a slow
    // drift adds up and is noticed.
    if (box.GetOverlapRatio(nowBox) < 0.9) return false;
    const int64_t width = box.width;
    if (width < mParam.mMinFaceWidth || width > mParam.mMaxFaceWidth) return false;
    // The window limits the centre of the face, so parts of the box may reach beyond it. The
    // 64-bit sum cannot overflow for a box far to the right.
    const int64_t cx = int64_t(box.x) + box.width / 2;
    const int64_t cy = int64_t(box.y) + box.height / 2;
    if (cx < mParam.mWindowLeft || cx > mParam.mWindowRight) return false;
    if (cy < mParam.mWindowTop || cy > mParam.mWindowBottom) return false;
  }
  return true;
}

// Serves both the first start and every restart after an interruption: the current frame becomes
// the start, and progress in the two state machines and a detected nod are forgotten. The ring
// stays, but DetectHeadMovement does not look behind the new start frame.
int FacialActionVerifier::ResetActionStart() {
  mNoFaceCount = 0;
  mNonContinuityCount = 0;
  mColorDiscontinuity = mRectDiscontinuity = mPoseDiscontinuity = false;
  mActionStartFrame = mFrameIndex;
  mMovementDetected = false;
  // The kept in-action frame must come from after the restart.
  mBestActionScore = -100.0;
  int code = mEyeCloseVerifier.Reset();
  if (code != 0) return code;
  return mMouthOpenVerifier.Reset();
}

// Each ground is enough by itself: the two counters reaching their limits or one of the three
// discontinuity flags. Before the start there is nothing to interrupt. AppendFrame answers with a
// restart, which clears the counters and flags read here.
bool FacialActionVerifier::IsActionInterrupted() {
  if (!Started()) return false;
  return mNonContinuityCount >= mParam.mMaxNumNonFaceContinuityFrame ||
         mNoFaceCount >= mParam.mMaxNumConsistentFramesWithoutFace || mColorDiscontinuity || mRectDiscontinuity ||
         mPoseDiscontinuity;
}

int FacialActionVerifier::ComputeActionResult(FacialActionVerificationResult* out) {
  if (out == nullptr) return status::kInvalidInput;
  // A result other than running is final for the action: later frames repeat it until
  // SetCurrentAction sets it back.
  if (mResult.code != FacialActionVerificationResult::kRunning) {
    *out = mResult;
    return status::kOk;
  }
  out->code = FacialActionVerificationResult::kRunning;
  out->normalizedConfidence = 0.0;
  if (mFrameIndex <= 0) return status::kOk;
  // An action can pass only on a frame that has a face, even if its state machine got there
  // earlier.
  if (!RingAt(mFrameIndex).mFaceDet.mEnabled) return status::kOk;
  bool passed = false;
  int state = -1;
  switch (mActionType) {
    case 1:
      passed = Started() && mMouthOpenVerifier.GetState(&state) == 0 && state == MouthOpenVerifier::kPassed;
      break;
    case 3:
      passed = Started() && mEyeCloseVerifier.GetState(&state) == 0 && state == EyeCloseVerifier::kPassed;
      break;
    case 50:
      // The start is decided in AppendFrame after the frame's result, so this action passes at the
      // earliest on the next frame with a face.
      passed = Started();
      break;
    case 53:
      passed = Started() && mMovementDetected;
      break;
    default:
      break;
  }
  if (passed) out->code = FacialActionVerificationResult::kPassed;
  return status::kOk;
}

// Looks for a nod that ends at the previous frame, the newest one in the ring at this point,
// because ProcessFrame stores the current record later. It compares that frame with earlier ones
// in both directions of pitch, s = -1 for a falling and s = 1 for a rising angle, and accepts a
// large change reached by a steady movement.
int FacialActionVerifier::DetectHeadMovement() {
  mMovementType = 0;
  if (mFrameIndex <= 0) return status::kOk;
  const FaceResult& r = RingAt(mFrameIndex - 1);
  const Rect& rBox = FaceBox(r);
  const double rAngleX = r.mFacePose.mAngleX;
  bool found = false;
  for (int s = -1; s <= 1 && !found; s += 2) {
    // The distance grows by half each time: 2, 3, 5, 8, 12, 18, 27, 41, which covers quick and
    // slow nods with few comparisons. Keeping c below the ring size keeps the candidate readable:
    // the oldest one lies in the current frame's slot, which has not been overwritten yet.
    for (int c = 2; c < mParam.mBufferSize && c < 60; c = RoundHalfAwayFromZero(1.5 * c)) {
      const int j = mFrameIndex - c - 1;
      // Frames before the action's start do not count, so a nod begun earlier cannot pass the
      // action.
      if (j < 0 || j < mActionStartFrame) break;
      const FaceResult& f = RingAt(j);
      // A frame without a face is only skipped, as a longer distance may still find one; a face
      // with a nonzero status ends the search in this direction.
      if (!f.mFaceDet.mEnabled) continue;
      if (f.mFaceDet.mDetStatus != 0) break;
      const double m = (rAngleX - f.mFacePose.mAngleX) * s;
      const double rise = (CentreY(rBox) - CentreY(FaceBox(f))) * s / double(rBox.width);
      // A change above 15 degrees suffices by itself. Between 10 and 15 degrees the box centre
      // must also have moved the matching way by more than a tenth of the face width. With s = -1,
      // a pitch going from 8 to -9 gives m = 17 and is accepted.
      if (!(m > 15.0 || (m > 10.0 && rise > 0.1))) continue;
      // The walk from the candidate to the previous frame must move steadily.
      bool steady = true;
      const FaceResult* p = nullptr;
      for (int g = j; g <= mFrameIndex - 1 && steady; ++g) {
        const FaceResult& frame = RingAt(g);
        if (!frame.mFaceDet.mEnabled) continue;
        if (std::fabs(frame.mFacePose.mAngleY) > 15.0) steady = false;
        if (p != nullptr && steady) {
          const Rect& pBox = FaceBox(*p);
          // Small steps back are tolerated, up to 5 degrees or a twentieth of the face width
          // between neighbouring faces; a larger one means shaking, not a single nod.
          if ((frame.mFacePose.mAngleX - p->mFacePose.mAngleX) * s < -5.0) steady = false;
          if ((CentreY(FaceBox(frame)) - CentreY(pBox)) * s / double(pBox.width) < -0.05) steady = false;
        }
        p = &frame;
      }
      if (!steady) break;
      found = true;
      // The movement gets a type only if the head ended clearly past the level position. Returning
      // from a raised or lowered head to about 0 is a large change too, but leaves the type at 0.
      if (s == -1 && rAngleX < -5.0) mMovementType = 53;
      if (s == 1 && rAngleX > 5.0) mMovementType = 54;
      break;
    }
  }
  // This flag outlives the frame, unlike mMovementType, which is cleared at every call;
  // ComputeActionResult reads it later and a restart clears it.
  if (mMovementType == 53 && mActionType == 53) mMovementDetected = true;
  return status::kOk;
}

int FacialActionVerifier::SelectActionFrame(const ImageBaseCImg<unsigned char>& colour, const FaceResult& record,
                                            double poseScore) {
  return CatchFailures([&] { return SelectActionFrameUnguarded(colour, record, poseScore); });
}

int FacialActionVerifier::SelectActionFrameUnguarded(const ImageBaseCImg<unsigned char>&, const FaceResult& record,
                                                     double poseScore) {
  // The closed eyes or the open mouth of the highest confidence so far.
  auto keepBest = [&](const char* key) {
    const double confidence = StoredResult(record, key).confidence;
    // The comparison is strict, so among equal confidences the earlier frame is kept. A restart
    // sets the best score back to -100, and the next candidate wins again.
    if (confidence > mBestActionScore) {
      mHasNewInActionFrame = true;
      mBestActionScore = confidence;
    }
  };
  int state = -1;
  if (mActionType == 3) {
    // For the blink the wanted picture has closed eyes, so candidates come from the time the
    // machine is counting and not from after it has passed. The open mouth is still visible once
    // its machine has passed.
    if (mEyeCloseVerifier.GetState(&state) == 0 && state == EyeCloseVerifier::kCounting) keepBest(kEyeCloseResult);
  } else if (mActionType == 1) {
    if (mMouthOpenVerifier.GetState(&state) == 0 && state == MouthOpenVerifier::kPassed) keepBest(kMouthOpenResult);
  } else if (mActionType == 53) {
    // Without an agreeing frame before it a record scores at most 15 + 15 = 30, so a score above
    // 30 asks for at least one steady neighbour as well as a nearly level, frontal head.
    if (poseScore > 30.0 && mResult.code == FacialActionVerificationResult::kRunning &&
        std::fabs(record.mFacePose.mAngleX) < 20.0 && std::fabs(record.mFacePose.mAngleY) < 15.0) {
      mHasNewInActionFrame = true;
    }
  }
  return status::kOk;
}

// Rates how frontal and how steady the face is, from 0 to below 90. The angles give up to 15 + 15
// = 30 points, and the number of directly preceding frames that agree with this one adds a bonus.
// A yaw of 15 or a pitch of 20 degrees and beyond gives 0 whatever came before.
int FacialActionVerifier::ComputePoseScore(const FaceResult& record, double* score) {
  const double ay = std::fabs(record.mFacePose.mAngleY);
  const double ax = std::fabs(record.mFacePose.mAngleX);
  if (ay >= 15.0 || ax >= 20.0) {
    *score = 0.0;
    return status::kOk;
  }
  // k is one more than the number of agreeing frames. The record itself is not in the ring yet, so
  // the walk starts at the frame before it and ends at the first that differs.
  int k = 1;
  while (k < mParam.mBufferSize && k < mFrameIndex) {
    const FaceResult& f = RingAt(mFrameIndex - k);
    if (!f.mFaceDet.mEnabled || f.mFaceDet.mDetStatus != 0 || !(std::fabs(f.mFacePose.mAngleY) < 15.0) ||
        !(std::fabs(f.mFacePose.mAngleX) < 20.0) || FaceBox(f).GetOverlapRatio(FaceBox(record)) < 0.9) {
      break;
    }
    ++k;
  }
  double bonus = 0.0;
  // The bonus rises quickly and then flattens: one agreeing frame gives 30, two give 60 - 10 = 50,
  // three give 55, and it stays below 60. A face with both angles 0 after two such frames scores
  // 50 + 15 + 15 = 80.
  if (k == 2) bonus = 30.0;
  if (k >= 3) bonus = 60.0 - 10.0 / double(k - 2);
  *score = bonus + (15.0 - ay) + 0.75 * (20.0 - ax);
  return status::kOk;
}

int FacialActionVerifier::ComputeExpressionScore(const FaceResult& record, double* score) {
  return CatchFailures([&] {
    // The score passed in is the pose score, to which the eye and mouth terms are added. Open eyes
    // and a closed mouth are the favourable states, so each pair names its good result first. With
    // at most 5 per pair the sum stays below 100, and the floor of 0 keeps it above the starting
    // best of -1.
    double q = *score;
    q += PairTerm(StoredResult(record, kEyeOpenResult), StoredResult(record, kEyeCloseResult));
    q += PairTerm(StoredResult(record, kMouthCloseResult), StoredResult(record, kMouthOpenResult));
    *score = q < 0.0 ? 0.0 : q;
    return status::kOk;
  });
}

// ---- per-frame pipeline ----

int FacialActionVerifier::AppendFrame(const ImageBaseCImg<unsigned char>& colour,
                                      const ImageBaseCImg<unsigned char>& gray) {
  if (!mInitialized || mFrameRing.empty()) return status::kNotInitialized;
  if (mParam.mWindowLeft == -1) return status::kVerifierNotReady;
  mHasNewInActionFrame = false;
  mHasNewFanpaiClsFrame = false;
  // The frame gets its number before anything can fail, so a failed frame uses up a slot too, and
  // that slot must be filled below.
  ++mFrameIndex;
  // Counted up in advance and set back to 0 by IsQualifiedFrame as soon as the detector reports a
  // face. The count is therefore the number of consecutive frames without a detection.
  if (mParam.mEnableNoFaceContinuity) ++mNoFaceCount;

  int code = CatchFailures([&] { return ProcessFrame(colour, gray); });
  if (code != 0) {
    // The slot still holds a frame of buffer_size frames ago.
    FaceResult& slot = RingAt(mFrameIndex);
    const int stored = CatchFailures([&] {
      // Built from the previous slot, so the chain of carried box, alignment and pose does not
      // break at a failed frame.
      FaceResult placeholder = NoFacePlaceholder(mFrameIndex > 0 ? &RingAt(mFrameIndex - 1) : nullptr);
      placeholder.mAdditionalInfoSet["facial_action_verify_result"] = mResult.code;
      slot = std::move(placeholder);
      return status::kOk;
    });
    // Without memory for the placeholder the old frame must not pass for
    // this one.
    if (stored != 0) {
      slot.mFaceDet.mEnabled = false;
      slot.mFacePose.mEnabled = false;
      slot.mAdditionalInfoSet = Json::Value();
    }
    return code;
  }
  return CatchFailures([&] {
    // Start and interruption are judged after the record is in the ring, because the stability
    // test reads the current frame from it. A start clears the counters and flags, so it is not
    // undone by the interruption test that follows.
    if (!Started() && IsFaceStableForActionStart()) {
      const int rtn = ResetActionStart();
      if (rtn != 0) return rtn;
    }
    if (IsActionInterrupted()) return ResetActionStart();
    return int(status::kOk);
  });
}

// The order of steps matters. The detected face gets its landmarks and pose first, which the
// continuity checks, the scores and the state machines read; the classifier results must be in the
// record before the machines verify it. Until the record is moved into its slot,
// RingAt(mFrameIndex) is still the old frame, so the helpers look back from mFrameIndex - 1.
int FacialActionVerifier::ProcessFrame(const ImageBaseCImg<unsigned char>& colour,
                                       const ImageBaseCImg<unsigned char>& gray) {
  FaceResult record;
  bool keptColour = false;
  int code = DetectFace(gray, mSearchOptions[0], &record, &colour, &keptColour);
  if (code != 0) return code;
  if (!record.mFaceDet.mEnabled) {
    // The second attempt looks in the same area for a smaller face, 0.7 to 0.9 of the last width
    // where the first allows 0.9 to 1.1.
    code = DetectFace(gray, mSearchOptions[1], &record);
    if (code != 0) return code;
  }
  double quality = 0.0;
  if (record.mFaceDet.mEnabled) {
    code = mpPreprocessor->ProcessFace(gray, &record);
    if (code != 0) return code;
    // Done before the checks and classifiers, so that these see the corrected eye corners.
    if (mParam.mIsFixEyeAlign) FixEyeAlignment(&record);
    code = CheckFaceContinuity(colour, record, &record.mAdditionalInfoSet);
    if (code != 0) return code;
    double poseScore = 0.0;
    code = UpdateQualityAndExpressions(gray, colour, &record, &poseScore, &quality);
    if (code != 0) return code;
    code = mEyeCloseVerifier.Verify(colour, record);
    if (code != 0) return code;
    code = mMouthOpenVerifier.Verify(colour, record);
    if (code != 0) return code;
    DetectHeadMovement();
    SelectActionFrame(colour, record, poseScore);
    UpdateSearchRegions(record, colour);
    mLastFaceFrame = mFrameIndex;
  } else {
    FaceResult placeholder = NoFacePlaceholder(mFrameIndex > 0 ? &RingAt(mFrameIndex - 1) : nullptr);
    // The detection part comes from the placeholder, while the additional information stays that
    // of this frame and is not inherited.
    placeholder.mAdditionalInfoSet = record.mAdditionalInfoSet;
    code = CheckFaceContinuity(colour, placeholder, &placeholder.mAdditionalInfoSet);
    if (code != 0) return code;
    record = std::move(placeholder);
    mLastFramePoseScore = 0.0;
    // The region around the last face is kept for two frames: with the last face in frame 10 it
    // still holds in 11 and 12 and is dropped in 13, so a face that has moved away can be found
    // again.
    if (mFrameIndex - mLastFaceFrame > 2) mSearchOptions[0] = FaceDetectorWithAlignmentInferOption();
  }
  int state = 0;
  mEyeCloseVerifier.GetState(&state);
  record.mAdditionalInfoSet["eye_close_state"] = state;
  mMouthOpenVerifier.GetState(&state);
  record.mAdditionalInfoSet["mouth_open_state"] = state;
  record.mAdditionalInfoSet["rec_quality"] = quality;
  try {
    if (keptColour) {
      // The swap makes the copy the last image without touching pixels and hands the older buffer
      // back for DetectFace to fill next time. It must come after the continuity checks, which
      // still need the previous image.
      std::swap(mLastImage, mNextImage);
    } else {
      mLastImage = colour;
    }
  } catch (const std::exception&) {
    return status::kObjectMissing;
  }
  FaceResult& slot = RingAt(mFrameIndex);
  slot = std::move(record);
  FacialActionVerificationResult result;
  ComputeActionResult(&result);
  // ComputeActionResult reads the current frame from the ring, so the record has to be stored
  // before it is called; the result is then added to the stored record.
  mResult.code = result.code;
  slot.mAdditionalInfoSet["facial_action_verify_result"] = mResult.code;
  return status::kOk;
}

// Hands one task to the detection worker and waits for its answer, so there is one task under way
// at a time. The task holds only pointers: the image, the option and the local record must stay
// valid until the answer has been taken. On a miss, record keeps everything except its enabled
// flag and its status.
int FacialActionVerifier::DetectFace(const ImageBaseCImg<unsigned char>& gray,
                                     const FaceDetectorWithAlignmentInferOption& option, FaceResult* record,
                                     const ImageBaseCImg<unsigned char>* keep, bool* kept) {
  FaceResult local;
  FaceDetectionTaskPtr task;
  task.image = &gray;
  task.face = &local;
  task.searchOption = &option;
  int code = mpDetectionIn->Push(task, nullptr);
  if (code != 0) return code;
  if (keep != nullptr && kept != nullptr) {
    // The frame's copy for the next frame's continuity checks is made while
    // the worker detects; the buffer of the copy before is reused.
    try {
      mNextImage = *keep;
      *kept = true;
    } catch (const std::exception&) {
      *kept = false;
    }
  }
  FaceResult* answer = nullptr;
  code = mpDetectionOut->Pop(&answer, nullptr);
  if (code != 0) return code;
  // The detector's own status is dropped here; 0 stands for a found face from now on and 5 for
  // none. IsQualifiedFrame compares the status with the previous frame's, so this has to come
  // first.
  local.mFaceDet.mDetStatus = 0;
  if (local.mFaceDet.mEnabled) local.mFaceDet.mEnabled = IsQualifiedFrame(local);
  if (local.mFaceDet.mEnabled) {
    *record = std::move(local);
  } else {
    record->mFaceDet.mEnabled = false;
    record->mFaceDet.mDetStatus = 5;
  }
  return status::kOk;
}

bool FacialActionVerifier::IsQualifiedFrame(const FaceResult& detected) {
  // A reported face ends the run of empty frames even if its score is then judged too low.
  mNoFaceCount = 0;
  const DetectedRect& det = detected.mFaceDet;
  if (mFrameIndex > 0 && !mFrameRing.empty()) {
    const FaceResult& previous = RingAt(mFrameIndex - 1);
    // A weak detection is given a second chance if it lies where the previous frame had a face.
    // The detection flag is tested besides the alignment because a placeholder inherits the
    // alignment. With limits of 3.0 and 1.0, for example, a score of 2.0 is accepted at the old
    // place and rejected elsewhere.
    if (previous.mFaceAlign.mEnabled && previous.mFaceDet.mEnabled &&
        previous.mFaceDet.mDetStatus == det.mDetStatus && det.mDetScore < mParam.mFrontalViewDetThre &&
        det.mDetRect.GetOverlapRatio(FaceBox(previous)) > mParam.mOverlapRatioThresholdOfContinuityFace) {
      return det.mDetScore >= mParam.mFrontalViewDetOfContFace;
    }
  }
  return det.mDetScore >= mParam.mFrontalViewDetThre;
}

int FacialActionVerifier::CheckFaceContinuity(const ImageBaseCImg<unsigned char>& colour, const FaceResult& record,
                                              Json::Value* info) {
  // Before the start the checks would have nothing to interrupt, and the first frame has no
  // predecessor.
  if (!Started() || mFrameIndex <= 0) return status::kOk;
  const FaceResult& previous = RingAt(mFrameIndex - 1);
  // Only the previous alignment is asked for, which a placeholder carries along, so the colour
  // comparison goes on through frames without a face, at the last known place.
  if (mParam.mEnableColorHistBasedContinuity && previous.mFaceAlign.mEnabled) {
    FaceContinuityResult result;
    const int code = mpColorHistContinuity->Classify(mLastImage, previous, colour, record, &result);
    if (code != 0) return code;
    mSimilarityHistory.push_front(result.score);
    // The newest score is at the front, so the oldest falls out at the back and the sum below
    // covers at most mMaxNumNonFaceContinuityFrame scores. The clamp keeps a negative limit from
    // becoming a huge size.
    while (mSimilarityHistory.size() > size_t(std::max(mParam.mMaxNumNonFaceContinuityFrame, 0))) {
      mSimilarityHistory.pop_back();
    }
    // One strong change is enough by itself. This flag is only ever raised here and falls at the
    // next restart, whereas the rectangle and pose flags are written anew by each check.
    if (result.score > mParam.mNonFaceContinuityThreshold) mColorDiscontinuity = true;
    double sum = 0.0;
    for (double d : mSimilarityHistory) sum += d;
    if (sum > mParam.mNonFaceContinuity3FramesThreshold) {
      // Several moderate changes add up to an interruption too: putting the count one above the
      // limit makes IsActionInterrupted answer yes. With a limit of 3, the count becomes 4.
      mNonContinuityCount = mParam.mMaxNumNonFaceContinuityFrame + 1;
    }
    // The detail is the classifier's and goes out of scope here: moved, not
    // copied.
    Json::Value entry(Json::objectValue);
    if (result.detail.isObject() && result.detail.isMember("face2")) {
      entry["color_hist"] = std::move(result.detail["face2"]);
    } else {
      entry["color_hist"] = Json::Value();
    }
    entry["similarity"] = result.score;
    entry["result"] = result.result;
    (*info)["color_histogram"] = std::move(entry);
  }
  if (mParam.mEnableFaceRectBasedContinuity) {
    FaceContinuityResult result;
    const int code = mpFaceRectContinuity->Classify(mLastImage, previous, colour, record, &result);
    if (code != 0) return code;
    mRectDiscontinuity = result.result == FaceContinuityResult::kDiscontinuous;
  }
  // A placeholder's pose is a copy of an older one, so comparing it would say nothing; both frames
  // need a real face here.
  if (mParam.mEnableFacePoseBasedContinuity && previous.mFaceDet.mEnabled && record.mFaceDet.mEnabled) {
    FaceContinuityResult result;
    const int code = mpFacePoseContinuity->Classify(mLastImage, previous, colour, record, &result);
    if (code != 0) return code;
    mPoseDiscontinuity = result.result == FaceContinuityResult::kDiscontinuous;
  }
  return status::kOk;
}

int FacialActionVerifier::UpdateQualityAndExpressions(const ImageBaseCImg<unsigned char>& gray,
                                                      const ImageBaseCImg<unsigned char>&, FaceResult* record,
                                                      double* poseScore, double* quality) {
  double p = 0.0;
  ComputePoseScore(*record, &p);
  mLastFramePoseScore = p;
  *poseScore = p;
  double q = p;
  *quality = q;
  // The classifiers needed for the quality run only when the pose score leaves room for a new
  // best, which saves work on most repetitive frames. Otherwise just those of the current action
  // run, and the quality reported is the bare pose score. The first face of an action qualifies,
  // as 0 already exceeds -1.
  const bool mayBeBest = p > mBestPoseScore || p > mBestRecQuality;
  const int code = ClassifyExpressions(gray, mayBeBest ? 0 : mActionType, record);
  if (code != 0) return code;
  if (!mayBeBest) return status::kOk;
  ComputeExpressionScore(*record, &q);
  *quality = q;
  // A better quality takes its own pose score along as the new pose best, even if that is lower
  // than before, so that both values describe the same frame.
  if (q > mBestRecQuality) {
    mBestRecQuality = q;
    mBestPoseScore = p;
    mHasNewFanpaiClsFrame = true;
  } else if (p > mBestPoseScore) {
    mBestPoseScore = p;
  }
  return status::kOk;
}

int FacialActionVerifier::ClassifyExpressions(const ImageBaseCImg<unsigned char>& gray, int actionType,
                                              FaceResult* record) {
  // Type 0 asks for all four classifiers, 3 for the eyes and 1 for the mouth. Types such as 50 or
  // 53 start none, and only the illumination check runs.
  const bool eyes = actionType == 0 || actionType == 3;
  const bool mouth = actionType < 2;
  struct Lane {
    bool run;
    ObjectBuffer2<FaceImageResultPtr>* in;
    ObjectBuffer2<AttributeClassificationResult>* out;
    const char* key;
  };
  const Lane lanes[4] = {{eyes, &mEyeOpenIn, &mEyeOpenOut, kEyeOpenResult},
                         {eyes, &mEyeCloseIn, &mEyeCloseOut, kEyeCloseResult},
                         {mouth, &mMouthOpenIn, &mMouthOpenOut, kMouthOpenResult},
                         {mouth, &mMouthCloseIn, &mMouthCloseOut, kMouthCloseResult}};
  FaceImageResultPtr item;
  item.image = &gray;
  item.face = record;
  bool pushed[4] = {false, false, false, false};
  int code = status::kOk;
  for (int i = 0; i < 4 && code == 0; ++i) {
    if (!lanes[i].run) continue;
    code = CatchFailures([&] { return lanes[i].in->Push(item, nullptr); });
    // Remembers which lanes owe an answer. If a later push fails, the earlier lanes are still
    // emptied below; an answer left behind would be taken for the next frame's.
    pushed[i] = code == 0;
  }
  // The dark-illumination classifier reads only the record's box: it runs
  // while the workers classify.
  // Nothing may throw before the answers are in: the workers read the
  // record.
  AttributeClassificationResult dark;
  const int darkCode =
      code == 0 ? CatchFailures([&] { return mDarkIlluminationClassifier.Classify(gray, *record, &dark); })
                : status::kOk;
  // Every pushed item is answered before the record changes: the workers
  // read it until then.
  AttributeClassificationResult answers[4];
  for (int i = 0; i < 4; ++i) {
    if (!pushed[i]) continue;
    const int popped = lanes[i].out->Pop(&answers[i], nullptr);
    // The first error is kept, but the loop goes on, so that no worker is still reading the record
    // when this returns.
    if (code == 0) code = popped;
  }
  if (code != 0) return code;
  for (int i = 0; i < 4; ++i) {
    if (!pushed[i]) continue;
    code = StoreResult(answers[i], lanes[i].key, record);
    if (code != 0) return code;
  }
  // The illumination error is reported last, after the expression results have been stored.
  if (darkCode != 0) return darkCode;
  return StoreResult(dark, kDarkKey, record);
}

// The regions share one area and differ in the face size they allow, relative to the last width.
// ProcessFrame tries the first and then the second on the next frame.
int FacialActionVerifier::UpdateSearchRegions(const FaceResult& record, const ImageBaseCImg<unsigned char>& colour) {
  constexpr double kMargin = 0.2;
  SetSearchRegion(colour, record, &mSearchOptions[0], kMargin, 0.9, 1.1);
  SetSearchRegion(colour, record, &mSearchOptions[1], kMargin, 0.7, 0.9);
  SetSearchRegion(colour, record, &mSearchOptions[2], kMargin, 1.1, 1.3);
  return status::kOk;
}

int FacialActionVerifier::SetSearchRegion(const ImageBaseCImg<unsigned char>& image, const FaceResult& face,
                                          FaceDetectorWithAlignmentInferOption* option, double f, double minRatio,
                                          double maxRatio) {
  const double width = double(image.GetWidth());
  const double height = double(image.GetHeight());
  if (option == nullptr || width <= 0.0 || height <= 0.0) return status::kInvalidInput;
  const Rect& box = face.mFaceDet.mDetRect;
  const double x = box.x, y = box.y, w = box.width;
  option->mUseSearchArea = true;
  // Limits are fractions of the image. A face 100 wide at x 200 in an image 640 wide, with f 0.2,
  // is searched from 180 / 640 = 0.281 to 321 / 640 = 0.502. Vertically the width is used as well,
  // and a face at the border can give limits below 0 or above 1.
  option->mSearchX1 = (x - f * w) / width;
  option->mSearchY1 = (y - f * w) / height;
  option->mSearchX2 = (x + (f + 1.01) * w) / width;
  option->mSearchY2 = (y + (f + 1.01) * w) / height;
  option->mUseSizeRatio = true;
  // The allowed sizes are fractions of the image width: for the same face and the factors 0.9 and
  // 1.1 they are 0.141 and 0.172.
  option->mMinSizeRatio = minRatio * w / width;
  option->mMaxSizeRatio = maxRatio * w / width;
  return status::kOk;
}

// Steadies the eye corners between frames. Nose and mouth corners show how far the whole face has
// moved since the reference; an eye corner whose vertical movement departs from that is put back
// to its reference position. Distances are measured against the reference's eye distance, which
// makes the limits independent of the face size.
int FacialActionVerifier::FixEyeAlignment(FaceResult* record) {
  const bool usable = record->mFaceDet.mEnabled && record->mFaceDet.mDetStatus == 0;
  if (mEyeRefFrame < 0) {
    // The action's first frontal face becomes the reference.
    if (usable) {
      mEyeRefFace = *record;
      mEyeRefFrame = mFrameIndex;
    }
    return status::kOk;
  }
  if (!usable || !mEyeRefFace.mFaceDet.mEnabled || mEyeRefFace.mFaceDet.mDetStatus != 0) return status::kOk;
  const FacialLandmarks& ref = mEyeRefFace.mFaceAlign.mLandmarks;
  FacialLandmarks& now = record->mFaceAlign.mLandmarks;
  double d = 0.0;
  if (ref.GetEyeDistance(&d, false) != 0) return status::kOk;
  static const char* const kAnchors[] = {"nose_left", "nose_right", "mouth_left", "mouth_right"};
  double sx = 0.0, sy = 0.0;
  for (const char* name : kAnchors) {
    Point2Df a, b;
    // The mean shift needs all four anchors, so one missing point ends the correction, while a
    // missing eye corner below is merely passed over.
    if (ref.GetPoint(name, &a) != 0 || now.GetPoint(name, &b) != 0) return status::kOk;
    sx += b.x - a.x;
    sy += b.y - a.y;
  }
  sx /= 4.0;
  sy /= 4.0;
  // After a shift of more than a twentieth of the eye distance, the reference positions no longer
  // fit the face, and the eye corners stay as detected. With an eye distance of 60 the limit is 3
  // pixels.
  if (std::sqrt(sx * sx + sy * sy) > 0.05 * d) {
    mEyeRefFrame = mFrameIndex;
    return status::kOk;
  }
  static const char* const kEyePoints[] = {"left_eye_left", "left_eye_right", "right_eye_left", "right_eye_right"};
  bool setBack = false;
  for (const char* name : kEyePoints) {
    Point2Df a, b;
    if (ref.GetPoint(name, &a) != 0 || now.GetPoint(name, &b) != 0) continue;
    // With an eye distance of 60 the tolerance is 1.8 pixels: if the face moved down by 1 and a
    // corner by 4, the difference of 3 puts the corner back.
    if (std::fabs((b.y - a.y) - sy) > 0.03 * d) {
      now.SetPoint(name, a);
      setBack = true;
    }
  }
  // Only a face that needed no correction becomes the new reference; otherwise corrected corners
  // would be used to judge later ones.
  if (!setBack) {
    mEyeRefFrame = mFrameIndex;
    mEyeRefFace = *record;
  }
  return status::kOk;
}

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
