// The card-back detector: a sliding window over HOG cells of a scale
// pyramid, one linear SVM per card orientation, with a second machine per
// orientation consulted for windows the first one rejects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/image/hog_feature_extractor.h"
#include "common/image/image_base_cimg.h"
#include "common/machine_learning/svm/svm_predictor_android.h"
#include "common/utility/geometry.h"
#include "face/module/facial_action/idcard_captor/idcard_captor.h"

namespace tavri {

using face::module::IdcardBacksideDetection;

struct IdcardBacksideDetectorParam {
  int32_t hogBinSize = 0;
  uint32_t scanRectWidth = 0;
  uint32_t scanRectHeight = 0;
  int32_t maxScaleImageWidth = 0;
  int32_t scanStep = 0;
  double scaleStep = 0.0;
  int32_t scaleNumLimit = 0;
  double secondModelScale = 0.0;
  double detectionThreshold = 0.0;
  double secondModelDetectionThreshold = 0.0;
  double earlyTerminationThreshold = 0.0;
};

class IdcardBacksideDetector {
 public:
  using MachinePtr = std::shared_ptr<SVMPredictor>;

  // The "detector" object with "common_path". 0; -10302 / -10309 for a
  // missing key or a wrong type; -10031 for a set the scan cannot run with
  // ("hog_bin_size" < 1, a scan side under three cells, "scan_step" < 1,
  // "scale_step" <= 1, "second_model_scale" not finite and positive, fewer
  // model paths than orientations); -14 for an unreadable machine or one
  // whose length does not fit the window.
  int Init(const Json::Value& config);

  // 0 with found; -6250 (found false) when no window qualifies; -10000 for
  // an empty image; a failing step's code.
  int DetectIdcardBackside(const ImageBaseCImg<unsigned char>& image, IdcardBacksideDetection* out,
                           bool limitScaleWidth, bool scanAllAngles);
  // Every qualifying window of one level, in scan order, in the level's
  // coordinates. An empty wanted list scans every orientation.
  int ScanOneScale(const ImageBaseCImg<unsigned char>& scaled, std::vector<Rect>* boxes,
                   std::vector<double>* scores, std::vector<int>* angles, const std::vector<int>& wanted);

  const IdcardBacksideDetectorParam& GetParam() const { return mParam; }
  const std::vector<int>& GetAngles() const { return mAngles; }

 private:
  // The machine's decision value towards the card class for the window.
  int WindowScore(const Rect& window, const SVMPredictor& machine, double* score) const;
  // Main and secondary raw scores (w . x) of the windows of one orientation
  // starting at the given cells, each summed in GetWindowScore's order.
  void RawScores(const int* cellX, int count, int cellY, int cellsAcross, int cellsDown, const SVMPredictor& main,
                 const SVMPredictor& secondary, double* mainRaw, double* secondaryRaw) const;

  IdcardBacksideDetectorParam mParam;
  std::vector<int> mAngles;
  std::vector<MachinePtr> mMainMachines;
  std::vector<MachinePtr> mSecondaryMachines;

  // Working storage reused across levels and frames.
  HogFeatureExtractor<double> mHog;
  ImageBaseCImg<unsigned char> mLevel;
  std::vector<Rect> mLevelBoxes;
  std::vector<double> mLevelScores;
  std::vector<int> mLevelAngles;
  std::vector<Rect> mBoxes;
  std::vector<double> mScores;
  std::vector<int> mCandidateAngles;
  std::vector<int> mScanAngles;
  std::vector<size_t> mScanMachines;
  std::vector<int> mRowCells;
  std::vector<int> mRowX;
  std::vector<double> mRowMain;
  std::vector<double> mRowSecondary;
  std::vector<double> mMainRaw;
  std::vector<double> mSecondaryRaw;
};

}  // namespace tavri
