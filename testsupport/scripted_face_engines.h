// A detector and pose estimator whose answers the test scripts per frame,
// for the preprocessor and the verifier tests. The frame number is stamped
// into the first pixels of a frame (StampFrameNumber), so every call on a
// frame, both detection attempts included, gets the same answer.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/image/image_base_cimg.h"
#include "common/utility/geometry.h"
#include "face/module/facial_action/action_detector2/face_preprocessor_4_action_verifier.h"

namespace tavri {
namespace test {

// Writes frame into pixels 0..3 of the first row of every channel (big-endian
// bytes, the same in every channel so that grey conversion keeps them).
// The image must be at least 4 pixels wide.
void StampFrameNumber(ImageBaseCImg<unsigned char>* image, int frame);
// The stamped number; -1 for an image narrower than 4 pixels.
int ReadFrameNumber(const ImageBaseCImg<unsigned char>& image);

struct ScriptedDetection {
  Rect box;
  double score = 1.0;
  int status = 0;
};

struct ScriptedFrame {
  // Found by every detection call on the frame, in this order.
  std::vector<ScriptedDetection> detections;
  // The alignment's landmarks; by default the landmark fixture placed in the
  // aligned face's detection box (face_record_builder.h).
  std::optional<face::FacialLandmarks> landmarks;
  // The pose, answered for the frame last aligned or detected with alignment.
  double angleX = 0.0, angleY = 0.0, angleZ = 0.0;
};

enum class ScriptedCall { kDetection, kAlignment, kInference, kPose };

// Unscripted frames have no face and angles 0. Safe to call from several
// threads.
class ScriptedFaceEngines : public face::module::action_detector2::IFacePreprocessorEngines {
 public:
  struct DetectionCall {
    ScriptedCall call;  // kDetection or kInference
    int frame;
    face::FaceDetectorWithAlignmentInferOption option;
  };

  void Script(int frame, const ScriptedFrame& answer);
  // Detection-only calls on frames without a script are answered by
  // detection (for example a real detector on real frames), recorded all
  // the same.
  void SetDetection(std::shared_ptr<face::module::action_detector2::IFacePreprocessorEngines> detection);
  // Calls of this kind on frame answer code and change nothing.
  void Fail(ScriptedCall call, int frame, int code);

  // Every detection and inference call, in call order.
  std::vector<DetectionCall> DetectionCalls() const;
  int CallCount(ScriptedCall call) const;

  int DoDetectionOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& gray, std::vector<face::FaceResult>* out,
                                  const face::FaceDetectorWithAlignmentInferOption& option) override;
  // Landmarks, alignment confidence 1.0 and the alignment enabled.
  int DoAlignmentOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& image, face::FaceResult* face,
                                  bool reverseScan) override;
  // The detections, each aligned.
  int InferenceThreadUnsafe(const ImageBaseCImg<unsigned char>& image, std::vector<face::FaceResult>* out,
                            const face::FaceDetectorWithAlignmentInferOption& option) override;
  int EstimatePose(const face::FacialLandmarks& landmarks, int width, int height,
                   std::vector<double>* angles) override;

 private:
  // With mMutex held: the failure code of call on frame, or 0; counts it.
  int Enter(ScriptedCall call, int frame);
  ScriptedFrame FrameAnswer(int frame) const;
  void Align(const ScriptedFrame& answer, face::FaceResult* face) const;
  std::vector<face::FaceResult> Detections(const ScriptedFrame& answer) const;

  mutable std::mutex mMutex;
  std::map<int, ScriptedFrame> mFrames;
  std::shared_ptr<face::module::action_detector2::IFacePreprocessorEngines> mDetection;
  std::map<std::pair<ScriptedCall, int>, int> mFailures;
  std::map<ScriptedCall, int> mCounts;
  std::vector<DetectionCall> mDetectionCalls;
  int mLastAlignedFrame = -1;
};

}  // namespace test
}  // namespace tavri
