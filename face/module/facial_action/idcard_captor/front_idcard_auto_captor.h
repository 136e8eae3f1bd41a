// The front-side card captor: after a start delay it finds the card
// portrait, reads the 18-digit identity number, rejects frames with glare on
// the number area or with blurred digits, keeps the best frame by number
// score and captures the card once it has been held still long enough.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/image/image_base_cimg.h"
#include "common/utility/geometry.h"
#include "face/algorithm/detalign/face_detector_with_alignment.h"
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_normalizer.h"
#include "face/algorithm/idcard_ocr_for_client/sharpness/face_idcard_fuzzy_classifier.h"
#include "face/common/face_result.h"
#include "face/module/facial_action/idcard_captor/idcard_captor.h"
#include "face/module/facial_action/idcard_captor/idcard_glare.h"

namespace tavri {
namespace face {
namespace module {

class FrontIdcardCaptorParam : public CardCaptorParam {
 public:
  // The composite part, then the captor's keys (all required): -10302 for a
  // missing key, -10309 for a wrong type, -10031 for a digit index outside
  // 0..17, fewer than two span bounds or a card side below 1.
  int Load(const std::string& config) override;
  Parameter* CreateParameter(const std::string& type) override;

  bool mImageTest = false;
  int32_t mIdcardWidth = 0;
  int32_t mIdcardHeight = 0;
  double mIdNumThreshold = 0.0;
  double mReflectThreshold1 = 0.0;
  double mReflectThreshold2 = 0.0;
  int32_t mReflectPointNum1 = 0;
  int32_t mReflectPointNum2 = 0;
  int32_t mReflectRectSize = 0;
  double mReflectGrayMinDiff = 0.0;
  int32_t mReflectNeimengIdNumLocation = 0;
  int32_t mReflectIdNumLocation = 0;
  double mReflectXRatio = 0.0;
  double mReflectYRatio = 0.0;
  Rect mReflectRect;
  int32_t mStartTime = 0;
  Rect mIdNumFirstRect;
  Rect mIdNumLastRect;
  Rect mIdNeimengNumFirstRect;
  Rect mIdNeimengNumLastRect;
  Rect mDetectRect;
  std::vector<double> mIdNumDisThres;
  double mStillDistance = 0.0;
  int32_t mStillThreshold = 0;
  std::string mFuzzyConfig;
  std::string mCommonPath;
};

class FrontIdcardCaptorModel : public CardCaptorModel {
 public:
  Model* CreateModel(const std::string& type) override;
};

class FrontIdcardAutoCaptor : public CardCaptor {
 public:
  static constexpr int kDigitCount = 18;

  FrontIdcardAutoCaptor();
  ~FrontIdcardAutoCaptor() override = default;

  // The first failing code: -10037 / -10008 for a missing part, a part's
  // Init, the sharpness configuration's load or InitFromJson. Until an Init
  // succeeds ProcessFrame answers -10007.
  int Init(const CompositeModel* model, const CardCaptorParam* param) override;
  int ProcessFrame(const ImageBaseCImg<unsigned char>& frame, int64_t* timestampMs, CardCaptureResult* result,
                   CardCaptureStatus* status) override;
  CardCaptureBestFrame GetBestFrame() override;
  int Reset() override;

  // The steps of a frame on the resized card image.
  int CheckFaceAndNumber(const ImageBaseCImg<unsigned char>& card, int64_t t, CardCaptureResult* result,
                         CardCaptureStatus* status, bool* proceed);
  int CheckReflection(const ImageBaseCImg<unsigned char>& card, int64_t t, CardCaptureResult* result,
                      CardCaptureStatus* status, bool* proceed);
  int CheckFuzzy(const ImageBaseCImg<unsigned char>& card, int64_t t, CardCaptureResult* result,
                 CardCaptureStatus* status, bool* proceed);
  int CheckStill(const ImageBaseCImg<unsigned char>& card, int64_t t, CardCaptureResult* result,
                 CardCaptureStatus* status, bool* proceed);

  int detectIdcardFace(const ImageBaseCImg<unsigned char>& card, FaceResult* portrait);
  // *verdict: 1 read and placed, else the hint code of the failure.
  int RecIdcardNum(const ImageBaseCImg<unsigned char>& card, CardCaptureResult* result, int* verdict);
  // The glare test over "reflect_rect"; ocr holds a number of 18 boxes.
  int IsReflectImage(const ImageBaseCImg<unsigned char>& card, const IdcardOcrResult& ocr, int32_t* glareType,
                     double* glareAmount);

  // ---- for tests and the benchmark: the glare ring and the parameter set in use ----
  const std::vector<Point2Df>& GetReflectOffsets() const { return mReflectOffsets; }
  const FrontIdcardCaptorParam& GetParam() const { return mParam; }

 private:
  int DoProcessFrame(const ImageBaseCImg<unsigned char>& frame, int64_t t, CardCaptureResult* result,
                     CardCaptureStatus* status);
  void FailCheck(int code, int64_t t, CardCaptureResult* result, CardCaptureStatus* status, bool* proceed);

  FaceIdcardFuzzyClassifier mFuzzyClassifier;
  std::vector<Point2Df> mReflectOffsets;
  FrontIdcardCaptorParam mParam;
  FaceDetectorWithAlignment mFaceDetector;
  IdcardNormalizer mNormalizer;
  std::string mFaceDetectorKey = "idcard_ocr_face_detector_with_alignment";
  std::string mNormalizerKey = "idcard_ocr_normalize";
  ImageBaseCImg<unsigned char> mBestImage;
  FaceResult mBestFace;
  double mBestScore = -10000.0;
  CardCaptureStatus mStatus;
  bool mInitialised = false;

  // Frame buffers and the glare test's ring maps, kept across frames.
  ImageBaseCImg<unsigned char> mCard, mCrop, mReflectCrop;
  GlareRing mRing;
};

}  // namespace module
}  // namespace face
}  // namespace tavri
