// The face of every liveness frame: detection inside a search region on the
// verifier's detection thread, then alignment, head pose and the landmark
// face box on the calling thread. Not safe for concurrent calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/config/composite_model.h"
#include "common/config/composite_parameter.h"
#include "common/image/image_base_cimg.h"
#include "face/algorithm/detalign/face_detector_with_alignment.h"
#include "face/algorithm/face3d/face3d.h"
#include "face/common/face_result.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {

class FacePreprocessor4ActionVerifierParam : public CompositeParameter {
 public:
  // The composite part, then "is_3d_pose" (bool, default true; -10309 for
  // another type).
  int Load(const std::string& config) override;
  // "face_detector_with_alignment" and "face_normalizer"; any other null.
  Parameter* CreateParameter(const std::string& type) override;

  bool mIs3dPose = true;
};

class FacePreprocessor4ActionVerifierModel : public CompositeModel {
 public:
  Model* CreateModel(const std::string& type) override;
};

// The calls the preprocessor makes on its detector and pose estimator.
class IFacePreprocessorEngines {
 public:
  virtual ~IFacePreprocessorEngines() = default;
  virtual int DoDetectionOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& gray, std::vector<FaceResult>* out,
                                          const FaceDetectorWithAlignmentInferOption& option) = 0;
  virtual int DoAlignmentOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& image, FaceResult* face,
                                          bool reverseScan) = 0;
  virtual int InferenceThreadUnsafe(const ImageBaseCImg<unsigned char>& image, std::vector<FaceResult>* out,
                                    const FaceDetectorWithAlignmentInferOption& option) = 0;
  virtual int EstimatePose(const FacialLandmarks& landmarks, int width, int height,
                           std::vector<double>* angles) = 0;
};

// A FaceDetectorWithAlignment and a Face3DNormalizer behind that interface:
// what Init binds, and what a test can set up by hand.
class FaceDetectorAndPoseEngines : public IFacePreprocessorEngines {
 public:
  FaceDetectorWithAlignment& Detector() { return mDetector; }
  Face3DNormalizer& Normalizer() { return mNormalizer; }

  int DoDetectionOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& gray, std::vector<FaceResult>* out,
                                  const FaceDetectorWithAlignmentInferOption& option) override;
  int DoAlignmentOnlyThreadUnsafe(const ImageBaseCImg<unsigned char>& image, FaceResult* face,
                                  bool reverseScan) override;
  int InferenceThreadUnsafe(const ImageBaseCImg<unsigned char>& image, std::vector<FaceResult>* out,
                            const FaceDetectorWithAlignmentInferOption& option) override;
  int EstimatePose(const FacialLandmarks& landmarks, int width, int height, std::vector<double>* angles) override;

 private:
  FaceDetectorWithAlignment mDetector;
  Face3DNormalizer mNormalizer;
};

class FacePreprocessor4ActionVerifier {
 public:
  static constexpr char kModuleName[] = "face_preprocessor_4_action_verifier";

  // Works through its own detector and pose estimator, set up by Init.
  FacePreprocessor4ActionVerifier();
  // For tests: works through engines with the given parameter set (its
  // "is_3d_pose").
  FacePreprocessor4ActionVerifier(std::shared_ptr<IFacePreprocessorEngines> engines,
                                  const FacePreprocessor4ActionVerifierParam& param);
  virtual ~FacePreprocessor4ActionVerifier() = default;

  // Copies the parameter set (-10008 for another class), then sets up its
  // own detector ("face_detector_with_alignment" through the key maps) and
  // pose estimator ("face_normalizer" directly) and works through them from
  // then on. -10037 for a key absent from a key map, -10008 for a missing
  // member; the detector's and the estimator's codes.
  int Init(const CompositeModel* model, const CompositeParameter* param);

  // Detection only: out's detection becomes the highest-scoring face's (the
  // first among equal scores; a score that is not finite never counts),
  // enabled, or stays disabled when there is none; nothing else of out
  // changes. Always 0.
  int DetectBestFace(const ImageBaseCImg<unsigned char>& gray, FaceResult* out,
                     const FaceDetectorWithAlignmentInferOption& option);
  // A detected face: alignment on a grey copy, head pose (with "is_3d_pose")
  // and the landmark face box, in the profile modes 4 and 5 for faces turned
  // beyond 15 degrees or with detection status 2 and 1. No face: detection
  // with alignment of the whole image, the best face kept as above (-4600
  // for none),
  // pose and box. -10007 before Init; the engines' codes.
  int ProcessFace(const ImageBaseCImg<unsigned char>& image, FaceResult* face);

 private:
  FacePreprocessor4ActionVerifierParam mParam;
  std::shared_ptr<IFacePreprocessorEngines> mEngines;
  std::string mDetectorKey = "face_detector_with_alignment";
  std::string mNormalizerKey = "face_normalizer";
};

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
