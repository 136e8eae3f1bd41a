#include "testsupport/verifier_test_support.h"

#include <random>
#include <stdexcept>
#include <thread>

#include "common/config/member_lookup.h"
#include "testsupport/detector_test_support.h"
#include "testsupport/face_record_builder.h"
#include "testsupport/scripted_face_engines.h"

namespace tavri {
namespace test {

int WriteVerifierConfig(const TempDir& dir, const Json::Value& ownKeys, const std::string& missing,
                        VerifierConfig* out) {
  return WriteVerifierConfig(dir.Path(), face::kFrontalFaceCascade, TAVRI_MODELS_DIR "/face3d", ownKeys, missing,
                             out);
}

// ---- scripted classifier ----

void ScriptedClassifier::Answer(int frame, bool positive, double confidence) {
  std::lock_guard<std::mutex> lock(mMutex);
  Reply& reply = mReplies[frame];
  reply.positive = positive;
  reply.confidence = confidence;
}

void ScriptedClassifier::SetDefault(bool positive, double confidence) {
  std::lock_guard<std::mutex> lock(mMutex);
  mDefault.positive = positive;
  mDefault.confidence = confidence;
}

void ScriptedClassifier::ThrowOn(int frame) {
  std::lock_guard<std::mutex> lock(mMutex);
  auto found = mReplies.find(frame);
  Reply reply = found != mReplies.end() ? found->second : mDefault;
  reply.throws = true;
  mReplies[frame] = reply;
}

void ScriptedClassifier::SetRandomDelay(std::chrono::microseconds maxDelay, unsigned seed) {
  std::lock_guard<std::mutex> lock(mMutex);
  mMaxDelay = maxDelay;
  mSeed = seed;
}

std::vector<int> ScriptedClassifier::CalledFrames() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mCalls;
}

int ScriptedClassifier::CallsOn(int frame) const {
  std::lock_guard<std::mutex> lock(mMutex);
  int n = 0;
  for (int f : mCalls) n += f == frame;
  return n;
}

int ScriptedClassifier::Classify(const ImageBaseCImg<unsigned char>& frame, const face::FaceResult& face,
                                 face::AttributeClassificationResult* result) const {
  const int number = ReadFrameNumber(frame);
  Reply reply;
  std::chrono::microseconds delay(0);
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.push_back(number);
    auto found = mReplies.find(number);
    reply = found != mReplies.end() ? found->second : mDefault;
    if (mMaxDelay.count() > 0) {
      std::minstd_rand engine(mSeed++);
      delay = std::chrono::microseconds(engine() % mMaxDelay.count());
    }
  }
  if (delay.count() > 0) {
    // Reads the whole record while the caller waits for the answer.
    const Json::Value whole = face.ToJson();
    if (whole.isNull()) return -1;
    std::this_thread::sleep_for(delay);
  }
  if (reply.throws) throw std::runtime_error("scripted classifier failure");
  face::ResetAttributeResult(mName, result);
  result->isPositive = reply.positive;
  result->confidence = reply.confidence;
  return 0;
}

// ---- real frames ----

int MakeCascadeFixtureEngines(const CompositeModel& model, const CompositeParameter& param,
                              std::shared_ptr<ScriptedFaceEngines>* out) {
  using namespace face::module::action_detector2;
  FacePreprocessor4ActionVerifierModel* preModel = nullptr;
  FacePreprocessor4ActionVerifierParam* preParam = nullptr;
  int code = FindPart(model, param, "face_preprocessor_4_action_verifier", &preModel, &preParam);
  if (code != 0) return code;
  face::FaceDetectorWithAlignmentModelAdapter* detectorModel = nullptr;
  face::FaceDetectorWithAlignmentParamAdapter* detectorParam = nullptr;
  code = FindPart(*preModel, *preParam, "face_detector_with_alignment", &detectorModel, &detectorParam);
  if (code != 0) return code;
  auto detection = std::make_shared<FaceDetectorAndPoseEngines>();
  code = detection->Detector().Init(detectorParam->mParam, &detectorModel->mModel);
  if (code != 0) return code;
  *out = std::make_shared<ScriptedFaceEngines>();
  (*out)->SetDetection(detection);
  return 0;
}

int MakeAstronautFrame(int shift, ImageBaseCImg<unsigned char>* colour, ImageBaseCImg<unsigned char>* gray) {
  ImageBaseCImg<unsigned char> photo, head, scaled;
  int code = photo.Load(std::string(TAVRI_TESTDATA_DIR) + "/astronaut.png");
  if (code == 0) code = photo.GetCrop(&head, 109, 0, 192, 192);
  if (code == 0) code = head.GetResized(480, 480, &scaled, 1);
  if (code != 0) return code;
  ImageBaseCImg<unsigned char> frame(640, 480, 3);
  unsigned char* to = frame.GetData();
  const unsigned char* from = scaled.GetData();
  for (size_t i = 0; i < size_t(640) * 480 * 3; ++i) to[i] = 0;
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned y = 0; y < 480; ++y) {
      for (unsigned x = 0; x < 480; ++x) {
        const int tx = 80 + shift + int(x);
        if (tx < 0 || tx >= 640) continue;
        to[size_t(c) * 640 * 480 + size_t(y) * 640 + size_t(tx)] = from[size_t(c) * 480 * 480 + size_t(y) * 480 + x];
      }
    }
  }
  *colour = frame;
  return colour->GetGray(gray);
}

// ---- rig ----

int ScriptedVerifierRig::Build(const VerifierConfig& config, std::shared_ptr<ScriptedFaceEngines> scripted) {
  using namespace face::module::action_detector2;
  verifier.reset();
  model.reset(new FacialActionVerifierModel);
  param.reset(new FacialActionVerifierParam);
  int code = model->Load(config.model);
  if (code == 0) code = param->Load(config.param);
  FacePreprocessor4ActionVerifierParam* preParam = nullptr;
  if (code == 0) code = GetParamAs(*param, "face_preprocessor_4_action_verifier", &preParam);
  if (code != 0) return code;
  engines = std::move(scripted);
  FacialActionVerifierParts parts;
  parts.preprocessor = std::make_shared<FacePreprocessor4ActionVerifier>(engines, *preParam);
  eyeOpen = std::make_shared<ScriptedClassifier>("eye_open");
  eyeClose = std::make_shared<ScriptedClassifier>("eye_close");
  mouthOpen = std::make_shared<ScriptedClassifier>("mouth_open");
  mouthClose = std::make_shared<ScriptedClassifier>("mouth_close");
  eyeOpen->SetDefault(true, 2.0);
  eyeClose->SetDefault(false, -1.0);
  mouthOpen->SetDefault(false, -1.0);
  mouthClose->SetDefault(true, 2.0);
  parts.eyeOpen = eyeOpen;
  parts.eyeClose = eyeClose;
  parts.mouthOpen = mouthOpen;
  parts.mouthClose = mouthClose;
  verifier.reset(new FacialActionVerifier);
  return verifier->Setup(model.get(), param.get(), parts);
}

}  // namespace test
}  // namespace tavri
