// The per-frame liveness engine seen by the session manager: its interface,
// the per-action result and the in-action frame error codes; and the
// verifier itself, which judges every frame on five worker threads (face
// detection, eye closed, eye open, mouth open, mouth closed).
#pragma once

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/config/composite_model.h"
#include "common/config/composite_parameter.h"
#include "common/image/image_base_cimg.h"
#include "common/threading/returnable_thread.h"
#include "face/algorithm/attribute/attribute_classifier_if.h"
#include "face/algorithm/attribute/dark_illumination_classifier.h"
#include "face/algorithm/detalign/face_detector_with_alignment.h"
#include "face/common/face_result.h"
#include "face/module/facial_action/action_detector2/expression_verifiers.h"
#include "face/module/facial_action/action_detector2/face_preprocessor_4_action_verifier.h"
#include "face/module/facial_action/common/face_continuity/face_continuity_classifier.h"

namespace tavri {

namespace face {
namespace module {
namespace action_detector2 {

// Result of the current action. code: 1000 passed, 1001 failed, 1002 running,
// 1003 timed out. The confidence is always 0.0.
struct FacialActionVerificationResult {
  static constexpr int kPassed = 1000;
  static constexpr int kFailed = 1001;
  static constexpr int kRunning = 1002;
  static constexpr int kTimedOut = 1003;

  int code = 0;
  double normalizedConfidence = 0.0;
};

// Problems of the last appended frame, reported as an ascending set.
struct ErrorCodeOfInAction {
  enum ErrorCode : int {
    kNone = 0,             // stands for an empty set in the session state
    kNoFace = 10,
    kFaceTooSmall = 11,
    kFaceTooLarge = 12,
    kTooDark = 21,
    kYawTooLarge = 30,     // |angle_y| at or above the limit
    kPitchTooLow = 31,     // angle_x at or below minus the limit
    kPitchTooHigh = 32,    // angle_x at or above the limit
  };
};

class IFacialActionVerifier {
 public:
  virtual ~IFacialActionVerifier() = default;

  virtual int Init(const CompositeModel* model, const CompositeParameter* param) = 0;
  virtual int SetCurrentAction(const int* actionType) = 0;
  // Colour and grey image of the same size.
  virtual int AppendFrame(const ImageBaseCImg<unsigned char>& colour,
                          const ImageBaseCImg<unsigned char>& gray) = 0;
  virtual bool HasNewInActionFrame() = 0;
  virtual bool HasNewFanpaiClsFrame() = 0;
  virtual int GetFacialActionVerificationResult(FacialActionVerificationResult* out) = 0;
  virtual int GetLastAppendedFaceResult(FaceResult* out) = 0;
  virtual int UnsupportedOperation() = 0;
  virtual int GetErrorCodeOfInAction(std::set<ErrorCodeOfInAction::ErrorCode>* out) = 0;
  virtual double GetLastFramePoseScore() = 0;
  virtual int SetFaceLocation(int targetWidth, int targetHeight, float x, float y, float w,
                              float h) = 0;
  virtual double GetBestRecQuality() = 0;
};

class FacialActionVerifierParam : public CompositeParameter {
 public:
  // The own keys (all required: -10302, a wrong type -10309), then the
  // composite part. -10031 for "buffer_size" not above
  // "num_frames_wait_to_start" or above limits::kMaxFrameRing, or
  // "num_frames_wait_to_start" below 0; a refused own key changes nothing.
  int Load(const std::string& config) override;
  // The preprocessor, the two state machines, the three continuity
  // classifiers and the dark-illumination classifier; any other name null.
  Parameter* CreateParameter(const std::string& type) override;

  int mNumFramesWaitToStart = 0;
  int mMaxNumConsistentFramesWithoutFace = 0;
  int mMaxNumNonFaceContinuityFrame = 0;
  double mNonFaceContinuityThreshold = 0.0;
  double mNonFaceContinuity3FramesThreshold = 0.0;
  bool mIsFixEyeAlign = false;
  bool mEnableColorHistBasedContinuity = false;
  bool mEnableFaceRectBasedContinuity = false;
  bool mEnableFacePoseBasedContinuity = false;
  bool mEnableNoFaceContinuity = false;
  double mOverlapRatioThresholdOfContinuityFace = 0.0;
  int mBufferSize = 0;
  double mFrontalViewDetThre = 0.0;
  double mFrontalViewDetOfContFace = 0.0;
  double mMaxAllowedYPose = 0.0;
  double mMaxAllowedXPose = 0.0;
  // Face location, set by FacialActionVerifier::SetFaceLocation; -1 unset.
  int mMaxFaceWidth = -1;
  int mMinFaceWidth = -1;
  int mWindowRight = -1;
  int mWindowLeft = -1;
  int mWindowBottom = -1;
  int mWindowTop = -1;
};

class FacialActionVerifierModel : public CompositeModel {
 public:
  // The preprocessor and the two state machines; any other name null.
  Model* CreateModel(const std::string& type) override;
};

// Work items of the verifier's queues; they point into the caller's frame.
struct FaceDetectionTaskPtr {
  const ImageBaseCImg<unsigned char>* image = nullptr;
  FaceResult* face = nullptr;
  const FaceDetectorWithAlignmentInferOption* searchOption = nullptr;
};

struct FaceImageResultPtr {
  const ImageBaseCImg<unsigned char>* image = nullptr;
  FaceResult* face = nullptr;
};

// Every worker answers each item it takes, also when the work throws (with
// the default answer), and finishes its output when its run ends, however
// it ends, so that a waiting caller is answered 320 instead of waiting
// forever.
class DetectionThread {
 public:
  void SetPreprocessor(std::shared_ptr<FacePreprocessor4ActionVerifier> preprocessor);
  // Per task: the best face of the search region into the task's detection
  // (disabled when there is none or the search throws). 0 at the end of the
  // input; a queue's code.
  int Run(ObjectBuffer2<FaceDetectionTaskPtr>* in, ObjectBuffer2<FaceResult*>* out);

 private:
  std::shared_ptr<FacePreprocessor4ActionVerifier> mpPreprocessor;
};

// Classifies every face it is handed with its classifier; an item whose
// Classify throws is answered with a fresh result.
class ExpressionClassifierThread {
 public:
  void SetClassifier(std::shared_ptr<const AttributeClassifierIf> classifier);
  int Run(ObjectBuffer2<FaceImageResultPtr>* in, ObjectBuffer2<AttributeClassificationResult>* out);

 private:
  std::shared_ptr<const AttributeClassifierIf> mpClassifier;
};

class EyeExpressionClassifierThread : public ExpressionClassifierThread {};
class MouthExpressionClassifierThread : public ExpressionClassifierThread {};

// The objects the verifier works through: the preprocessor (initialised)
// and the four expression classifiers (initialised) of the worker threads.
struct FacialActionVerifierParts {
  std::shared_ptr<FacePreprocessor4ActionVerifier> preprocessor;
  std::shared_ptr<const AttributeClassifierIf> eyeClose;
  std::shared_ptr<const AttributeClassifierIf> eyeOpen;
  std::shared_ptr<const AttributeClassifierIf> mouthOpen;
  std::shared_ptr<const AttributeClassifierIf> mouthClose;
};

// One action at a time: SetCurrentAction, then SetFaceLocation and
// AppendFrame per frame and the queries. Driven by one thread.
class FacialActionVerifier : public IFacialActionVerifier {
 public:
  static constexpr char kModuleName[] = "facial_action_verifier";

  FacialActionVerifier();
  // Ends the worker inputs and joins the workers; never blocks on a worker
  // that was not started.
  ~FacialActionVerifier() override;
  FacialActionVerifier(const FacialActionVerifier&) = delete;
  FacialActionVerifier& operator=(const FacialActionVerifier&) = delete;

  // BuildParts, then Setup. -10007 for a second call.
  int Init(const CompositeModel* model, const CompositeParameter* param) override;

  // Starts the action: result 1002, every per-action field reset, the ring
  // sized to "buffer_size". -10000 for a null type.
  //
  // No int-returning operation of the verifier lets an exception out: an
  // allocation that fails answers -10008.
  int SetCurrentAction(const int* actionType) override;
  // One frame. -10007 before a successful Init or before the first
  // SetCurrentAction, -4600 before SetFaceLocation; 320 when a worker has
  // ended; the steps' codes.
  int AppendFrame(const ImageBaseCImg<unsigned char>& colour,
                  const ImageBaseCImg<unsigned char>& gray) override;
  bool HasNewInActionFrame() override { return mHasNewInActionFrame; }
  bool HasNewFanpaiClsFrame() override { return mHasNewFanpaiClsFrame; }
  int GetFacialActionVerificationResult(FacialActionVerificationResult* out) override;
  // -4600 before the action's first frame.
  int GetLastAppendedFaceResult(FaceResult* out) override;
  int UnsupportedOperation() override;
  int GetErrorCodeOfInAction(std::set<ErrorCodeOfInAction::ErrorCode>* out) override;
  double GetLastFramePoseScore() override { return mLastFramePoseScore; }
  // x, y, w, h are fractions of the target frame; the working image has a
  // margin of 100 pixels on the left.
  int SetFaceLocation(int targetWidth, int targetHeight, float x, float y, float w,
                      float h) override;
  double GetBestRecQuality() override { return mBestRecQuality; }

  // ---- action logic, on the current frame (mFrameIndex) and the ring ----
  bool IsFaceStableForActionStart();
  int ResetActionStart();
  bool IsActionInterrupted();
  int ComputeActionResult(FacialActionVerificationResult* out);
  int DetectHeadMovement();
  int SelectActionFrame(const ImageBaseCImg<unsigned char>& colour, const FaceResult& record, double poseScore);
  int ComputePoseScore(const FaceResult& record, double* score);
  // Adds the eye and mouth terms of record to *score, floored at 0.
  int ComputeExpressionScore(const FaceResult& record, double* score);
  // Search area and window sizes around face's detection box (margin f).
  static int SetSearchRegion(const ImageBaseCImg<unsigned char>& image, const FaceResult& face,
                             FaceDetectorWithAlignmentInferOption* option, double f, double minRatio,
                             double maxRatio);
  bool IsQualifiedFrame(const FaceResult& detected);

  // ---- for tests and the benchmark: Init in its two halves, so that scripted
  // parts can stand in, and the state the action logic leaves ----
  // The preprocessor and the four expression classifiers, initialised from
  // their members. -10008 for a missing member or a parameter set of another
  // class; the members' codes.
  static int BuildParts(const CompositeModel* model, const CompositeParameter* param,
                        FacialActionVerifierParts* out);
  // The rest of Init over the given parts: copies the parameter set, starts
  // the workers, initialises the state machines, the continuity and the
  // dark-illumination classifiers. Workers started before a failure keep
  // running until destruction. -10007 for a second call.
  int Setup(const CompositeModel* model, const CompositeParameter* param, const FacialActionVerifierParts& parts);
  const FacialActionVerifierParam& GetParam() const { return mParam; }
  const FaceDetectorWithAlignmentInferOption& GetSearchOption(int i) const { return mSearchOptions[i]; }
  int GetActionStartFrame() const { return mActionStartFrame; }
  int GetMovementType() const { return mMovementType; }

 private:
  // The bodies of the operations of the same names; their exceptions are
  // turned into -10008 by those.
  static int BuildPartsUnguarded(const CompositeModel* model, const CompositeParameter* param,
                                 FacialActionVerifierParts* out);
  int SetupUnguarded(const CompositeModel* model, const CompositeParameter* param,
                     const FacialActionVerifierParts& parts);
  int SelectActionFrameUnguarded(const ImageBaseCImg<unsigned char>& colour, const FaceResult& record,
                                 double poseScore);
  int CollectErrorCodes(std::set<ErrorCodeOfInAction::ErrorCode>* out) const;
  bool Started() const { return mActionStartFrame >= 0; }
  const FaceResult& RingAt(int frame) const;
  FaceResult& RingAt(int frame);
  // Steps of AppendFrame from the detection to the result; on failure the
  // frame is not stored.
  int ProcessFrame(const ImageBaseCImg<unsigned char>& colour, const ImageBaseCImg<unsigned char>& gray);
  // keep (may be null) is copied into mNextImage while the worker detects;
  // *kept tells whether that was done.
  int DetectFace(const ImageBaseCImg<unsigned char>& gray, const FaceDetectorWithAlignmentInferOption& option,
                 FaceResult* record, const ImageBaseCImg<unsigned char>* keep = nullptr, bool* kept = nullptr);
  int CheckFaceContinuity(const ImageBaseCImg<unsigned char>& colour, const FaceResult& record, Json::Value* info);
  int UpdateQualityAndExpressions(const ImageBaseCImg<unsigned char>& gray,
                                  const ImageBaseCImg<unsigned char>& colour, FaceResult* record, double* poseScore,
                                  double* quality);
  // The classifiers of actionType (0: all four), then the dark-illumination
  // classifier.
  int ClassifyExpressions(const ImageBaseCImg<unsigned char>& gray, int actionType, FaceResult* record);
  int UpdateSearchRegions(const FaceResult& record, const ImageBaseCImg<unsigned char>& colour);
  int FixEyeAlignment(FaceResult* record);

  FacialActionVerifierParam mParam;
  const CompositeModel* mpModel = nullptr;
  std::shared_ptr<FacePreprocessor4ActionVerifier> mpPreprocessor;
  DetectionThread mDetectionRunnable;
  ObjectBuffer2<FaceDetectionTaskPtr>* mpDetectionIn = nullptr;
  ObjectBuffer2<FaceResult*>* mpDetectionOut = nullptr;
  ObjectBuffer2<FaceDetectionTaskPtr> mDetectionIn;
  ObjectBuffer2<FaceResult*> mDetectionOut;
  ReturnableThread<DetectionThread> mDetectionThread;
  EyeCloseVerifier mEyeCloseVerifier;
  EyeExpressionClassifierThread mEyeCloseRunnable, mEyeOpenRunnable;
  ObjectBuffer2<FaceImageResultPtr> mEyeCloseIn, mEyeOpenIn;
  ObjectBuffer2<AttributeClassificationResult> mEyeCloseOut, mEyeOpenOut;
  ReturnableThread<EyeExpressionClassifierThread> mEyeCloseThread, mEyeOpenThread;
  MouthOpenVerifier mMouthOpenVerifier;
  MouthExpressionClassifierThread mMouthCloseRunnable, mMouthOpenRunnable;
  ObjectBuffer2<FaceImageResultPtr> mMouthCloseIn, mMouthOpenIn;
  ObjectBuffer2<AttributeClassificationResult> mMouthCloseOut, mMouthOpenOut;
  ReturnableThread<MouthExpressionClassifierThread> mMouthCloseThread, mMouthOpenThread;
  std::unique_ptr<ColorHistogramBasedFaceContinuity> mpColorHistContinuity;
  std::unique_ptr<FaceRectBasedFaceContinuityClassifier> mpFaceRectContinuity;
  std::unique_ptr<FacePoseBasedFaceContinuityClassifier> mpFacePoseContinuity;
  DarkIlluminationClassifier mDarkIlluminationClassifier;
  bool mInitCalled = false;
  bool mInitialized = false;

  int mActionType = 0;
  int mActionStartFrame = -1;
  int mFrameIndex = -1;
  bool mHasNewInActionFrame = false;
  bool mHasNewFanpaiClsFrame = false;
  std::vector<FaceResult> mFrameRing;
  int mLastFaceFrame = -1;
  int mMovementType = 0;
  bool mMovementDetected = false;
  FaceDetectorWithAlignmentInferOption mSearchOptions[3];
  double mBestRecQuality = -1.0;
  double mBestPoseScore = -1.0;
  FacialActionVerificationResult mResult{FacialActionVerificationResult::kRunning, 0.0};
  double mLastFramePoseScore = 0.0;
  double mBestActionScore = -100.0;
  FaceResult mEyeRefFace;
  int mEyeRefFrame = -1;
  ImageBaseCImg<unsigned char> mLastImage;
  // The current frame's colour image until it becomes mLastImage.
  ImageBaseCImg<unsigned char> mNextImage;
  int mNoFaceCount = 0;
  int mNonContinuityCount = 0;
  bool mColorDiscontinuity = false;
  bool mRectDiscontinuity = false;
  bool mPoseDiscontinuity = false;
  std::deque<double> mSimilarityHistory;
};

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
