// Test support of the facial action verifier: its small complete
// configuration in a test directory, and expression classifiers whose
// answers the test scripts per frame.
#pragma once

#include <memory>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "face/algorithm/attribute/attribute_classifier_if.h"
#include "face/module/facial_action/action_detector2/facial_action_verifier.h"
#include "testsupport/scripted_face_engines.h"
#include "testsupport/temp_dir.h"
#include "testsupport/verifier_config_writer.h"

namespace tavri {
namespace test {

// WriteVerifierConfig below dir over the frontal cascade of opencv-data and
// the committed pose model.
int WriteVerifierConfig(const TempDir& dir, const Json::Value& ownKeys, const std::string& missing,
                        VerifierConfig* out);

// Answers per frame number (StampFrameNumber); unscripted frames answer the
// default. Safe on several threads.
class ScriptedClassifier : public face::AttributeClassifierIf {
 public:
  explicit ScriptedClassifier(std::string name) : mName(std::move(name)) {}

  void Answer(int frame, bool positive, double confidence);
  void SetDefault(bool positive, double confidence);
  // Classify throws on frame.
  void ThrowOn(int frame);
  // Every call sleeps a random time up to maxDelay and reads the whole face
  // record first.
  void SetRandomDelay(std::chrono::microseconds maxDelay, unsigned seed);

  // The frame numbers of the calls, in call order.
  std::vector<int> CalledFrames() const;
  int CallsOn(int frame) const;

  int Init(const Json::Value&) override { return 0; }
  int Classify(const ImageBaseCImg<unsigned char>& frame, const face::FaceResult& face,
               face::AttributeClassificationResult* result) const override;

 private:
  struct Reply {
    bool positive = false;
    double confidence = 0.0;
    bool throws = false;
  };
  std::string mName;
  mutable std::mutex mMutex;
  std::map<int, Reply> mReplies;
  Reply mDefault;
  std::chrono::microseconds mMaxDelay{0};
  mutable unsigned mSeed = 1;
  mutable std::vector<int> mCalls;
};

// Scripted engines whose unscripted frames are detected by the
// configuration's "face_detector_with_alignment" member of the preprocessor
// (model and param are the verifier's and must outlive the engines); the
// alignment answers the landmark fixture placed in the detected box, the
// pose 0.
int MakeCascadeFixtureEngines(const CompositeModel& model, const CompositeParameter& param,
                              std::shared_ptr<ScriptedFaceEngines>* out);

// The head of astronaut.png (the 192 x 192 square at (109, 0)) scaled to
// 480 x 480, so that the face is about 160 pixels wide, and placed in a
// black 640 x 480 frame with its left edge at 80 + shift; colour and grey.
int MakeAstronautFrame(int shift, ImageBaseCImg<unsigned char>* colour, ImageBaseCImg<unsigned char>* gray);

// The verifier over scripted engines and four scripted classifiers (eyes
// open, mouth closed by default), all else real, set up through Setup.
struct ScriptedVerifierRig {
  // Loads config afresh and builds a new verifier; the previous one is
  // destroyed first.
  int Build(const VerifierConfig& config, std::shared_ptr<ScriptedFaceEngines> engines);

  std::unique_ptr<face::module::action_detector2::FacialActionVerifierModel> model;
  std::unique_ptr<face::module::action_detector2::FacialActionVerifierParam> param;
  std::shared_ptr<ScriptedFaceEngines> engines;
  std::shared_ptr<ScriptedClassifier> eyeOpen, eyeClose, mouthOpen, mouthClose;
  std::unique_ptr<face::module::action_detector2::FacialActionVerifier> verifier;
};

}  // namespace test
}  // namespace tavri
