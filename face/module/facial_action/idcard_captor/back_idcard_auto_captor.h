// The card-back captor: per frame it detects the card back, rejects glare on
// the date area, reads and checks the validity dates, makes sure the card and
// its reading stay put and the date line sits where expected, and declares
// the card captured after enough consecutive good frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "face/algorithm/idcard_ocr_for_client/integration/effective_date_recognizer.h"
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_backside_aligner.h"
#include "face/algorithm/idcard_ocr_for_client/integration/idcard_backside_detector.h"
#include "face/module/facial_action/idcard_captor/idcard_captor.h"

namespace tavri {
namespace face {
namespace module {

class BackIdcardCaptorParam : public CardCaptorParam {
 public:
  // The composite part, then the captor's keys with its detector, aligner
  // and recogniser. -10302 / -10309; -10031 for "effective_date_thres" with
  // fewer than two values, "last_date_number" outside 0..8 or a card size
  // outside 1..4096; the first failing Init of the three objects.
  int Load(const std::string& config) override;

  std::string mCommonPath;
  std::vector<double> mEffectiveDateThres;
  double mReflectThreshold1 = 0.0;
  double mReflectPointRate1 = 0.0;
  double mReflectThreshold2 = 0.0;
  double mReflectPointRate2 = 0.0;
  double mReflectGrayMinDiff = 0.0;
  double mImageQualifyThre = 0.0;
  int32_t mStableFrameNumThres = 0;
  double mStillDistance = 0.0;
  double mEffectiveDateFirstRectCenterX = 0.0;
  double mEffectiveDateFirstRectCenterY = 0.0;
  double mEffectiveDateXRange = 0.0;
  double mEffectiveDateYRange = 0.0;
  double mEffectiveDateLength = 0.0;
  int32_t mReflectRectSize = 0;
  int32_t mIdcardWidth = 0;
  int32_t mIdcardHeight = 0;
  bool mUseReflectFilter = false;
  int32_t mLastDateNumber = 7;
  IdcardBacksideDetector mDetector;
  IdcardBacksideAligner mAligner;
  EffectiveDateRecognizer mRecognizer;
};

class BackIdcardCaptorModel : public CardCaptorModel {
 public:
  Model* CreateModel(const std::string& type) override;
};

class BackIdcardAutoCaptor : public CardCaptor {
 public:
  // The largest card image side the configuration may ask for.
  static constexpr int kMaxCardSide = 4096;

  BackIdcardAutoCaptor();

  // 0; -10008 without a parameter set of this side.
  int Init(const CompositeModel* model, const CardCaptorParam* param) override;
  int ProcessFrame(const ImageBaseCImg<unsigned char>& frame, int64_t* timestampMs, CardCaptureResult* result,
                   CardCaptureStatus* status) override;
  CardCaptureBestFrame GetBestFrame() override;
  int Reset() override;

  int DoProcessFrame(const ImageBaseCImg<unsigned char>& frame, int64_t timestampMs, CardCaptureResult* result,
                     CardCaptureStatus* status);

  // The checks in call order; each ends the frame (proceed false) or lets it go on.
  int CheckBackside(const ImageBaseCImg<unsigned char>& card, int64_t t, CardCaptureResult* result,
                    CardCaptureStatus* status, bool* proceed);
  int CheckReflection(const ImageBaseCImg<unsigned char>& card, int64_t t, CardCaptureResult* result,
                      CardCaptureStatus* status, bool* proceed);
  int CheckEffectiveDate(const ImageBaseCImg<unsigned char>& card, int64_t t, CardCaptureResult* result,
                         CardCaptureStatus* status, bool* proceed);
  int CheckShake(const ImageBaseCImg<unsigned char>& card, int64_t t, CardCaptureResult* result,
                 CardCaptureStatus* status, bool* proceed);
  int CheckDatePosition(const ImageBaseCImg<unsigned char>& card, int64_t t, CardCaptureResult* result,
                        CardCaptureStatus* status, bool* proceed);

  // Glare on the date area: type 0 none, 1 bright pixels, 2 local maxima.
  int IsReflectImage(const ImageBaseCImg<unsigned char>& card, const IdcardOcrResult& ocr, int* type,
                     double* rate) const;
  static bool IsValidDate(const std::string& date);
  // Writes 1 or the failing hint code into result->hintCode.
  void CheckDatePair(CardCaptureResult* result) const;
  int SetFailure(int64_t t, int code, const FaceResult& face, const std::string& message, CardCaptureResult* result,
                 CardCaptureStatus* status);

  // ---- for tests: the glare ring and the shake test's reference ----
  const std::vector<Point2Df>& GetReflectOffsets() const { return mReflectOffsets; }
  const CardCaptureResult& GetReferenceResult() const { return mReferenceResult; }

 private:
  // Origin of the date crop in the card image.
  static Point2Di DateOrigin(const Rect& card);
  // Whether the date result has the boxes the position checks read.
  bool HasDateBoxes(const CardCaptureResult& result) const;

  std::vector<Point2Df> mReflectOffsets;
  BackIdcardCaptorParam mParam;
  ImageBaseCImg<unsigned char> mBestImage;
  FaceResult mBestFace;
  double mBestScore = -10000.0;
  CardCaptureStatus mStatus;
  CardCaptureResult mReferenceResult;
  bool mInitialized = false;
};

}  // namespace module
}  // namespace face
}  // namespace tavri
