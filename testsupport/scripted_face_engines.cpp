/*
 * Answers detection, alignment and pose calls from a table that a test fills per frame. Each image
 * call reads its frame number from the stamped pixels, counts itself and looks for a scripted
 * failure before it answers. Pose calls carry no image, so they answer for the frame of the last
 * successful alignment or inference, which therefore has to come first. One mutex guards the
 * shared state, and Enter and FrameAnswer rely on their caller holding it.
 */
#include "testsupport/scripted_face_engines.h"

#include "common/utility/status.h"
#include "testsupport/face_record_builder.h"

namespace tavri {
namespace test {

void StampFrameNumber(ImageBaseCImg<unsigned char>* image, int frame) {
  const unsigned w = image->GetWidth();
  const unsigned h = image->GetHeight();
  if (w < 4 || h < 1) return;
  // Most significant byte first: frame 258 gives the pixel values 0, 0, 1, 2. The unsigned copy
  // keeps the shifts well defined for negative numbers too.
  const uint32_t value = uint32_t(frame);
  for (unsigned c = 0; c < image->GetChannels(); ++c) {
    for (unsigned i = 0; i < 4; ++i) image->SetPixel(i, 0, c, (unsigned char)(value >> (8 * (3 - i))));
  }
}

int ReadFrameNumber(const ImageBaseCImg<unsigned char>& image) {
  if (image.GetWidth() < 4 || image.GetHeight() < 1) return -1;
  uint32_t value = 0;
  for (unsigned i = 0; i < 4; ++i) value = (value << 8) | image.GetPixel(i, 0, 0);
  return int(value);
}

void ScriptedFaceEngines::Script(int frame, const ScriptedFrame& answer) {
  std::lock_guard<std::mutex> lock(mMutex);
  mFrames[frame] = answer;
}

void ScriptedFaceEngines::SetDetection(
    std::shared_ptr<face::module::action_detector2::IFacePreprocessorEngines> detection) {
  std::lock_guard<std::mutex> lock(mMutex);
  mDetection = std::move(detection);
}

void ScriptedFaceEngines::Fail(ScriptedCall call, int frame, int code) {
  std::lock_guard<std::mutex> lock(mMutex);
  // The entry stays in force for every later call of this kind on the frame; setting code 0 lifts
  // it.
  mFailures[{call, frame}] = code;
}

std::vector<ScriptedFaceEngines::DetectionCall> ScriptedFaceEngines::DetectionCalls() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mDetectionCalls;
}

int ScriptedFaceEngines::CallCount(ScriptedCall call) const {
  std::lock_guard<std::mutex> lock(mMutex);
  const auto it = mCounts.find(call);
  return it == mCounts.end() ? 0 : it->second;
}

int ScriptedFaceEngines::Enter(ScriptedCall call, int frame) {
  // Counted before the failure look-up, so failed calls are part of CallCount.
  ++mCounts[call];
  const auto it = mFailures.find({call, frame});
  return it == mFailures.end() ? 0 : it->second;
}

ScriptedFrame ScriptedFaceEngines::FrameAnswer(int frame) const {
  const auto it = mFrames.find(frame);
  return it == mFrames.end() ? ScriptedFrame() : it->second;
}

void ScriptedFaceEngines::Align(const ScriptedFrame& answer, face::FaceResult* face) const {
  // Without scripted landmarks they are derived from the detection box, so mDetRect has to be
  // filled before this runs.
  face->mFaceAlign.mLandmarks = answer.landmarks ? *answer.landmarks : LandmarkFixture(face->mFaceDet.mDetRect);
  face->mFaceAlign.mAlignConfidence = 1.0;
  face->mFaceAlign.mEnabled = true;
}

std::vector<face::FaceResult> ScriptedFaceEngines::Detections(const ScriptedFrame& answer) const {
  std::vector<face::FaceResult> faces;
  for (const ScriptedDetection& d : answer.detections) {
    face::FaceResult face;
    face.mFaceDet.mEnabled = true;
    face.mFaceDet.mDetRect = d.box;
    face.mFaceDet.mDetScore = d.score;
    face.mFaceDet.mDetStatus = d.status;
    faces.push_back(face);
  }
  return faces;
}

int ScriptedFaceEngines::DoDetectionOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& gray,
                                                     std::vector<face::FaceResult>* out,
                                                     const face::FaceDetectorWithAlignmentInferOption& option) {
  const int frame = ReadFrameNumber(gray);
  std::shared_ptr<face::module::action_detector2::IFacePreprocessorEngines> detection;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mDetectionCalls.push_back({ScriptedCall::kDetection, frame, option});
    const int code = Enter(ScriptedCall::kDetection, frame);
    if (code != 0) return code;
    // A script wins over the set detector even when it lists no detections; an unscripted frame
    // with no detector gets an empty list.
    if (!mDetection || mFrames.count(frame) != 0) {
      *out = Detections(FrameAnswer(frame));
      return status::kOk;
    }
    // The detector is called outside the lock, so a slow one does not hold up other threads; the
    // copied shared_ptr keeps it alive if SetDetection replaces it meanwhile.
    detection = mDetection;
  }
  return detection->DoDetectionOnlyThreadUnsafe(gray, out, option);
}

int ScriptedFaceEngines::DoAlignmentOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& image,
                                                     face::FaceResult* face, bool /*reverseScan*/) {
  const int frame = ReadFrameNumber(image);
  std::lock_guard<std::mutex> lock(mMutex);
  const int code = Enter(ScriptedCall::kAlignment, frame);
  if (code != 0) return code;
  // Set only on success: after a failed alignment a pose call still answers for the earlier frame.
  mLastAlignedFrame = frame;
  Align(FrameAnswer(frame), face);
  return status::kOk;
}

int ScriptedFaceEngines::InferenceThreadUnsafe(const ImageBaseCImg<unsigned char>& image,
                                               std::vector<face::FaceResult>* out,
                                               const face::FaceDetectorWithAlignmentInferOption& option) {
  const int frame = ReadFrameNumber(image);
  std::lock_guard<std::mutex> lock(mMutex);
  mDetectionCalls.push_back({ScriptedCall::kInference, frame, option});
  const int code = Enter(ScriptedCall::kInference, frame);
  if (code != 0) return code;
  // Set even when the frame has no faces. The detector given to SetDetection is not asked here, so
  // unscripted frames yield none.
  mLastAlignedFrame = frame;
  const ScriptedFrame answer = FrameAnswer(frame);
  *out = Detections(answer);
  for (face::FaceResult& face : *out) Align(answer, &face);
  return status::kOk;
}

int ScriptedFaceEngines::EstimatePose(const face::FacialLandmarks& /*landmarks*/, int /*width*/, int /*height*/,
                                      std::vector<double>* angles) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Before any successful alignment or inference the frame is -1, so a failure for such a pose
  // call has to be scripted for frame -1.
  const int code = Enter(ScriptedCall::kPose, mLastAlignedFrame);
  if (code != 0) return code;
  const ScriptedFrame answer = FrameAnswer(mLastAlignedFrame);
  *angles = {answer.angleX, answer.angleY, answer.angleZ};
  return status::kOk;
}

}  // namespace test
}  // namespace tavri
