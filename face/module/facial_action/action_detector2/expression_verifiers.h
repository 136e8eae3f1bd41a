// The state machines of the blink and mouth-open actions. They read the
// expression results the verifier stored in a frame's "additional_info_set"
// ("eye_open_result", "eye_close_result", "mouth_open_result",
// "mouth_close_result"; an absent result reads negative) and never classify
// themselves; each still initialises its own pair of expression classifiers.
#pragma once

#include <string>

#include "common/config/composite_model.h"
#include "common/config/composite_parameter.h"
#include "common/image/image_base_cimg.h"
#include "face/algorithm/attribute/eye_expression_classifier.h"
#include "face/algorithm/attribute/mouth_expression_classifier.h"
#include "face/common/face_result.h"

namespace tavri {
namespace face {
namespace module {

// The positive flag of the attribute result stored under key; false when it
// is absent or unreadable.
bool IsResultPositive(const FaceResult& face, const std::string& key);

class EyeCloseVerifierParam : public CompositeParameter {
 public:
  // The composite part, then "angle_x_threshold", "angle_y_threshold",
  // "min_detect_rect_overlap", "num_frames_wait_to_start",
  // "num_frames_wait_to_pass", all required (-10302; wrong type -10309);
  // -10031 for a frame count below 1.
  int Load(const std::string& config) override;
  // "eye_close_expression", "eye_open_expression" and
  // "pen_vs_eye_close_classifier"; any other name null.
  Parameter* CreateParameter(const std::string& type) override;

  double mAngleXThreshold = 0.0;
  double mAngleYThreshold = 0.0;
  double mMinDetectRectOverlap = 0.0;  // no effect: the overlap limit is 0.9
  int mNumFramesWaitToStart = 1;
  int mNumFramesWaitToPass = 1;
};

class EyeCloseVerifierModel : public CompositeModel {
 public:
  Model* CreateModel(const std::string& type) override;
};

class MouthOpenVerifierParam : public CompositeParameter {
 public:
  // The composite part, then "angle_x_threshold", "angle_y_threshold",
  // "min_mouth_open_frame", "min_mouth_close_frame",
  // "min_detect_rect_overlap", "num_frames_wait_to_start", all required;
  // -10031 for a frame count below 1.
  int Load(const std::string& config) override;
  // "mouth_close_expression" and "mouth_open_expression"; any other name null.
  Parameter* CreateParameter(const std::string& type) override;

  double mAngleXThreshold = 0.0;
  double mAngleYThreshold = 0.0;
  int mMinMouthOpenFrame = 0;   // no effect
  int mMinMouthCloseFrame = 0;  // no effect
  double mMinDetectRectOverlap = 0.0;  // no effect: the overlap limit is 0.9
  int mNumFramesWaitToStart = 1;
};

class MouthOpenVerifierModel : public CompositeModel {
 public:
  Model* CreateModel(const std::string& type) override;
};

// States: 0 waiting for open eyes, 1 open eyes steadying, 2 waiting for
// closed eyes, 4 eyes closed (counting), 3 passed.
class EyeCloseVerifier {
 public:
  static constexpr int kWaitingForOpen = 0;
  static constexpr int kSteadying = 1;
  static constexpr int kWaitingForClose = 2;
  static constexpr int kPassed = 3;
  static constexpr int kCounting = 4;

  // The model is kept, not owned. -10008 for a parameter set of another
  // class or a missing "eye_open_expression" or "eye_close_expression"
  // member; the classifiers' codes.
  int Init(const CompositeModel* model, const CompositeParameter* param);
  // One step; frames turned beyond the angle limits change nothing. -10000
  // for a state outside the table.
  int Verify(const ImageBaseCImg<unsigned char>& colour, const FaceResult& face);
  int Reset();
  int GetState(int* out) const;

 private:
  const CompositeModel* mpModel = nullptr;
  EyeCloseVerifierParam mParam;
  EyeExpressionClassifier mCloseClassifier;
  EyeExpressionClassifier mOpenClassifier;
  int mState = kWaitingForOpen;
  int mCounter = 0;
  FaceResult mReference;
};

// States: 0 waiting for a closed mouth, 1 closed mouth steadying, 2 waiting
// for an open mouth, 3 passed.
class MouthOpenVerifier {
 public:
  static constexpr int kWaitingForClosed = 0;
  static constexpr int kSteadying = 1;
  static constexpr int kWaitingForOpen = 2;
  static constexpr int kPassed = 3;

  // As EyeCloseVerifier::Init with "mouth_open_expression" and
  // "mouth_close_expression".
  int Init(const CompositeModel* model, const CompositeParameter* param);
  int Verify(const ImageBaseCImg<unsigned char>& colour, const FaceResult& face);
  int Reset();
  int GetState(int* out) const;

 private:
  const CompositeModel* mpModel = nullptr;
  MouthOpenVerifierParam mParam;
  MouthExpressionClassifier mCloseClassifier;
  MouthExpressionClassifier mOpenClassifier;
  int mState = kWaitingForClosed;
  int mCounter = 0;
  FaceResult mReference;
};

}  // namespace module
}  // namespace face
}  // namespace tavri
