// The per-frame liveness engine seen by the session manager: its interface,
// the per-action result and the in-action frame error codes.
#pragma once

#include <set>

#include "common/image/image_base_cimg.h"
#include "face/common/face_result.h"

namespace tavri {

class CompositeModel;
class CompositeParameter;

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

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
