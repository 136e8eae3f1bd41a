/*
 * Decides frame by frame whether the front of a card has been captured. Load reads and checks the
 * settings, Init connects them with the models, and each frame is then brought to card size and
 * put through four checks in a fixed order: portrait and number, glare, sharpness, stillness.
 * Later checks use what earlier ones stored in the result, above all the digit boxes, so the order
 * cannot be changed freely. The first check that is not satisfied ends the frame with a hint and
 * return code 0; other codes mean a real error. mStatus and the best frame live on between calls
 * until Reset.
 */
#include "face/module/facial_action/idcard_captor/front_idcard_auto_captor.h"

#include <algorithm>
#include <cmath>

#include "common/config/json_config_helper.h"
#include "common/config/member_lookup.h"
#include "common/utility/status.h"
#include "common/utility/time_utility.h"

namespace tavri {
namespace face {
namespace module {
namespace {

// Tells a missing key apart from a malformed rectangle: without the test, a missing key would
// reach FromJson as a null value and be reported as whatever that makes of it.
int GetRect(const JsonConfigHelper& json, const char* key, Rect* out) {
  if (!json.HasKey(key)) return status::kJsonKeyMissing;
  return out->FromJson(json.GetRoot()[key]);
}

// The portrait of a frame without one: detection and alignment flags false.
FaceResult NoFace() { return FaceResult(); }

}  // namespace

// The base class reads its part first, then the same text is parsed again for the captor's own
// keys. Every key read here is required, and the first bad one stops the reading, so after a
// failure the object holds a mix of new and old values and should not be passed to Init.
int FrontIdcardCaptorParam::Load(const std::string& config) {
  int code = CompositeParameter::Load(config);
  if (code != 0) return code;
  return CatchJsonErrors([&] {
    JsonConfigHelper json;
    int code = json.LoadFromString(config, true);
    if (code != 0) return code;
    if ((code = json.GetBool("image_test", &mImageTest)) != 0) return code;
    if ((code = json.GetInt("idcard_width", &mIdcardWidth)) != 0) return code;
    if ((code = json.GetInt("idcard_height", &mIdcardHeight)) != 0) return code;
    if ((code = json.GetDouble("id_num_threshold", &mIdNumThreshold)) != 0) return code;
    if ((code = json.GetDouble("reflect_threshold1", &mReflectThreshold1)) != 0) return code;
    if ((code = json.GetDouble("reflect_threshold2", &mReflectThreshold2)) != 0) return code;
    if ((code = json.GetInt("reflect_point_num1", &mReflectPointNum1)) != 0) return code;
    if ((code = json.GetInt("reflect_point_num2", &mReflectPointNum2)) != 0) return code;
    if ((code = json.GetInt("reflect_rect_size", &mReflectRectSize)) != 0) return code;
    if ((code = json.GetDouble("reflect_gray_min_diff", &mReflectGrayMinDiff)) != 0) return code;
    if ((code = json.GetInt("reflect_neimeng_id_num_location", &mReflectNeimengIdNumLocation)) != 0) return code;
    if ((code = json.GetInt("reflect_id_num_location", &mReflectIdNumLocation)) != 0) return code;
    if ((code = json.GetDouble("reflect_x_ratio", &mReflectXRatio)) != 0) return code;
    if ((code = json.GetDouble("reflect_y_ratio", &mReflectYRatio)) != 0) return code;
    if ((code = GetRect(json, "reflect_rect", &mReflectRect)) != 0) return code;
    if ((code = json.GetInt("start_time", &mStartTime)) != 0) return code;
    if ((code = GetRect(json, "id_num_first_rect", &mIdNumFirstRect)) != 0) return code;
    if ((code = GetRect(json, "id_num_last_rect", &mIdNumLastRect)) != 0) return code;
    if ((code = GetRect(json, "id_neimeng_num_first_rect", &mIdNeimengNumFirstRect)) != 0) return code;
    if ((code = GetRect(json, "id_neimeng_num_last_rect", &mIdNeimengNumLastRect)) != 0) return code;
    if ((code = GetRect(json, "detect_rect", &mDetectRect)) != 0) return code;
    if ((code = json.GetDoubleArray("id_num_dis_thres", &mIdNumDisThres)) != 0) return code;
    if ((code = json.GetDouble("still_distance", &mStillDistance)) != 0) return code;
    if ((code = json.GetInt("still_threshold", &mStillThreshold)) != 0) return code;
    if ((code = json.GetString("fuzzy_config", &mFuzzyConfig)) != 0) return code;
    if ((code = json.GetString("common_path", &mCommonPath)) != 0) return code;
    // Values the captor indexes or divides by.
    const auto isDigitIndex = [](int32_t i) { return i >= 0 && i < FrontIdcardAutoCaptor::kDigitCount; };
    // IsReflectImage uses the two locations as indexes into the digit boxes, of which only
    // kDigitCount are guaranteed. RecIdcardNum reads entries 0 and 1 of the span limits. The card
    // size is converted to unsigned later, where -1 would become 4294967295.
    if (!isDigitIndex(mReflectIdNumLocation) || !isDigitIndex(mReflectNeimengIdNumLocation) ||
        mIdNumDisThres.size() < 2 || mIdcardWidth < 1 || mIdcardHeight < 1) {
      // The casts give every return of the lambda the type int, since a deduced return type must
      // be the same at each return.
      return int(status::kInvalidValue);
    }
    return int(status::kOk);
  });
}

// Returns a new object, or null for an unknown type. The type names must stay the same as in
// CreateModel below, because Init looks for a model and a parameter set under each key.
Parameter* FrontIdcardCaptorParam::CreateParameter(const std::string& type) {
  if (type == "face_detector_with_alignment") return new FaceDetectorWithAlignmentParamAdapter;
  if (type == "idcard_ocr_normalize") return new IdcardNormalizerParam;
  return nullptr;
}

Model* FrontIdcardCaptorModel::CreateModel(const std::string& type) {
  if (type == "face_detector_with_alignment") return new FaceDetectorWithAlignmentModelAdapter;
  if (type == "idcard_ocr_normalize") return new IdcardNormalizerModel;
  return nullptr;
}

// Reset supplies the starting values, such as the best score of -10000, so the state is defined
// before the first Init. Init itself does not touch that state.
FrontIdcardAutoCaptor::FrontIdcardAutoCaptor() { Reset(); }

int FrontIdcardAutoCaptor::Init(const CompositeModel* model, const CardCaptorParam* param) {
  // Cleared first and set again on the last step, so a failure anywhere in between leaves a captor
  // that refuses frames, even if an earlier Init had succeeded.
  mInitialised = false;
  // The cast gives null both for a null pointer and for the parameters of another card side, so
  // the one test below covers both.
  const FrontIdcardCaptorParam* front = dynamic_cast<const FrontIdcardCaptorParam*>(param);
  if (model == nullptr || front == nullptr) return status::kObjectMissing;
  mParam = *front;

  FaceDetectorWithAlignmentModelAdapter* detectorModel = nullptr;
  FaceDetectorWithAlignmentParamAdapter* detectorParam = nullptr;
  int code = FindPart(*model, mParam, mFaceDetectorKey, &detectorModel, &detectorParam);
  if (code != 0) return code;
  if ((code = mFaceDetector.Init(detectorParam->mParam, &detectorModel->mModel)) != 0) return code;

  IdcardNormalizerModel* normalizerModel = nullptr;
  IdcardNormalizerParam* normalizerParam = nullptr;
  if ((code = FindPart(*model, mParam, mNormalizerKey, &normalizerModel, &normalizerParam)) != 0) return code;
  if ((code = mNormalizer.Init(*normalizerParam, normalizerModel)) != 0) return code;

  // Without this a second Init would append another 84 points to the ring.
  mReflectOffsets.clear();
  double d = -1.0;
  // Each step adds one point to each side of the square from -1 to 1, which makes 4 * 21 = 84
  // points.
  for (int n = 0; n < 21; ++n) {
    mReflectOffsets.push_back({-1.0, d});
    mReflectOffsets.push_back({1.0, d});
    mReflectOffsets.push_back({d, -1.0});
    mReflectOffsets.push_back({d, 1.0});
    // The rounding error of the repeated addition is part of the result: the last d is
    // 0.9999999999999998, which an integer conversion cuts to 0. Computing d from n would give 1.0
    // and change such a direction.
    d += 0.1;
  }

  JsonConfigHelper fuzzy;
  // The two strings are joined as they are, so a separator has to be part of one of them.
  if ((code = fuzzy.LoadFromFile(mParam.mCommonPath + mParam.mFuzzyConfig)) != 0) return code;
  // Replaces whatever the file says, so the classifier works with the same common path as this
  // captor. It has to happen before InitFromJson reads the tree.
  fuzzy.GetMember("common_path") = mParam.mCommonPath;
  if ((code = mFuzzyClassifier.InitFromJson(fuzzy.GetRoot())) != 0) return code;
  mInitialised = true;
  return status::kOk;
}

int FrontIdcardAutoCaptor::ProcessFrame(const ImageBaseCImg<unsigned char>& frame, int64_t* timestampMs,
                                        CardCaptureResult* result, CardCaptureStatus* status) {
  if (!mInitialised) return status::kNotInitialized;
  if (timestampMs == nullptr || result == nullptr || status == nullptr) return status::kInvalidInput;
  return DoProcessFrame(frame, *timestampMs, result, status);
}

int FrontIdcardAutoCaptor::DoProcessFrame(const ImageBaseCImg<unsigned char>& frame, int64_t t,
                                          CardCaptureResult* result, CardCaptureStatus* status) {
  if (!mParam.mImageTest) {
    // 0 stands for "no frame yet", so the first frame with another time starts the clock. With
    // start_time 500 and a first frame at 1000, frames up to 1499 are answered with the waiting
    // hint and the one at 1500 is the first to be checked.
    if (mStatus.firstTimestampMs == 0) mStatus.firstTimestampMs = t;
    if (t < mStatus.firstTimestampMs + mParam.mStartTime) {
      result->hintCode = hint::kWaiting;
      mStatus.lastTimestampMs = t;
      return status::kOk;
    }
  }
  const unsigned w = unsigned(mParam.mIdcardWidth), h = unsigned(mParam.mIdcardHeight);
  int code = 0;
  if (frame.GetWidth() == w && frame.GetHeight() == h) {
    mCard = frame;
  } else if ((code = frame.GetResized(w, h, &mCard, 1)) != 0) {
    return code;
  }
  bool proceed = false;
  // An error code and a check that is not satisfied both leave here; in the second case code is 0,
  // and the caller finds the reason in hintCode.
  if ((code = CheckFaceAndNumber(mCard, t, result, status, &proceed)) != 0 || !proceed) return code;
  if ((code = CheckReflection(mCard, t, result, status, &proceed)) != 0 || !proceed) return code;
  // Runs after the glare check but before sharpness and stillness, so a frame that is later turned
  // down as blurred or moved can still be the best one. Equal scores keep the earlier frame. The
  // image stored is the frame as it came in, not the resized card.
  if (result->ocr.number.score > mBestScore) {
    mBestScore = result->ocr.number.score;
    mBestImage = frame;
    mBestFace = result->ocr.portrait;
  }
  if ((code = CheckFuzzy(mCard, t, result, status, &proceed)) != 0 || !proceed) return code;
  if ((code = CheckStill(mCard, t, result, status, &proceed)) != 0 || !proceed) return code;
  result->hintCode = hint::kChecksPassed;
  mStatus.captureState = kCaptured;
  *status = mStatus;
  return status::kOk;
}

void FrontIdcardAutoCaptor::FailCheck(int code, int64_t t, CardCaptureResult* result, CardCaptureStatus* status,
                                      bool* proceed) {
  // Dropping the reference makes the stillness test start over: the next frame that gets that far
  // becomes the new reference. mStatus is completed before it is copied out, so the caller sees
  // the state after the failure.
  mStatus.referenceSet = false;
  result->hintCode = code;
  mStatus.lastTimestampMs = t;
  mStatus.face = NoFace();
  *status = mStatus;
  *proceed = false;
}

int FrontIdcardAutoCaptor::CheckFaceAndNumber(const ImageBaseCImg<unsigned char>& card, int64_t t,
                                              CardCaptureResult* result, CardCaptureStatus* status,
                                              bool* proceed) {
  StartTimer("detectIdcardFace");
  int code = detectIdcardFace(card, &result->ocr.portrait);
  // Stopped before the code is looked at, so an error cannot leave the timer running. The other
  // timers follow the same order.
  StopTimer("detectIdcardFace");
  if (code != 0) return code;
  if (!result->ocr.portrait.mFaceDet.mEnabled) {
    FailCheck(hint::kWaiting, t, result, status, proceed);
    return status::kOk;
  }
  int verdict = 0;
  StartTimer("RecIdcardNum");
  code = RecIdcardNum(card, result, &verdict);
  StopTimer("RecIdcardNum");
  if (code != 0) return code;
  if (verdict != hint::kChecksPassed) {
    FailCheck(verdict, t, result, status, proceed);
    return status::kOk;
  }
  *proceed = true;
  return status::kOk;
}

// Searches only the configured area and converts the result back to card coordinates, which the
// number reading relies on. An empty list is not an error: the portrait is overwritten with a
// disabled one, and that is what CheckFaceAndNumber tests. With several faces the first in the
// detector's order is taken.
int FrontIdcardAutoCaptor::detectIdcardFace(const ImageBaseCImg<unsigned char>& card, FaceResult* portrait) {
  const Rect& area = mParam.mDetectRect;
  int code = card.GetCrop(&mCrop, area);
  if (code != 0) return code;
  std::vector<FaceResult> faces;
  if ((code = mFaceDetector.InferenceThreadUnsafe(mCrop, &faces, FaceDetectorWithAlignmentInferOption())) != 0)
    return code;
  if (faces.empty()) {
    *portrait = NoFace();
    return status::kOk;
  }
  *portrait = faces.front();
  if ((code = portrait->mFaceAlign.mLandmarks.ShiftOrigin({-double(area.x), -double(area.y)})) != 0) return code;
  Rect& box = portrait->mFaceDet.mDetRect;
  // Adds the corner of the area: a box at x 30 in a crop starting at 400 lies at 430 on the card.
  // The sum is formed in 64 bits because two large 32-bit values could overflow before the clamp.
  box.x = ClampToInt(int64_t(box.x) + area.x);
  box.y = ClampToInt(int64_t(box.y) + area.y);
  return status::kOk;
}

int FrontIdcardAutoCaptor::RecIdcardNum(const ImageBaseCImg<unsigned char>& card, CardCaptureResult* result,
                                        int* verdict) {
  IdcardNumberResult& number = result->ocr.number;
  // A failed reading becomes a verdict and not an error, so the next frame simply tries again. The
  // box count has to be tested after Normalize has run, and it protects every later access to box
  // 0 and box kDigitCount - 1, here and in the following checks.
  if (mNormalizer.Normalize(card, result->ocr.portrait, &number, &result->ocr, false, false) != 0 ||
      number.charBoxes.size() < size_t(kDigitCount)) {
    *verdict = hint::kNotRead;
    return status::kOk;
  }
  number.recognized = true;
  result->score = number.score;
  const Rect& first = number.charBoxes[0];
  const Rect& last = number.charBoxes[kDigitCount - 1];
  const double span = double(last.x) - double(first.x);
  result->numberSpan = span;
  const bool neimeng = result->ocr.neimengLayout;
  // The first rule that fails gives the verdict, so a wrong span hides a low score. Both span
  // limits are exclusive: with limits 400 and 480, a span of 400 is too short, 401 to 479 pass and
  // 480 is too long. A score equal to its threshold passes.
  if (span <= mParam.mIdNumDisThres[0]) {
    *verdict = hint::kLineTooShort;
  } else if (span >= mParam.mIdNumDisThres[1]) {
    *verdict = hint::kLineTooLong;
  } else if (number.score < mParam.mIdNumThreshold) {
    *verdict = hint::kScoreTooLow;
  } else if (!first.IsInside(neimeng ? mParam.mIdNeimengNumFirstRect : mParam.mIdNumFirstRect)) {
    *verdict = hint::kFirstDigitMisplaced;
  } else if (!last.IsInside(neimeng ? mParam.mIdNeimengNumLastRect : mParam.mIdNumLastRect)) {
    *verdict = hint::kLastDigitMisplaced;
  } else {
    *verdict = hint::kChecksPassed;
  }
  return status::kOk;
}

int FrontIdcardAutoCaptor::CheckReflection(const ImageBaseCImg<unsigned char>& card, int64_t t,
                                           CardCaptureResult* result, CardCaptureStatus* status, bool* proceed) {
  StartTimer("IsReflectImage");
  // On a pass glareType is 0, but glareAmount still holds the count of the second stage.
  const int code = IsReflectImage(card, result->ocr, &result->glareType, &result->glareAmount);
  StopTimer("IsReflectImage");
  if (code != 0) return code;
  if (result->glareType != 0) {
    FailCheck(hint::kGlare, t, result, status, proceed);
    return status::kOk;
  }
  *proceed = true;
  return status::kOk;
}

// Looks for glare in two stages: first the number of very bright pixels, then, if that stays
// within its limit, the number of points that stand out from the ring around them. Amounts are
// plain counts here, not shares of the area.
int FrontIdcardAutoCaptor::IsReflectImage(const ImageBaseCImg<unsigned char>& card, const IdcardOcrResult& ocr,
                                          int32_t* glareType, double* glareAmount) {
  const IdcardNumberResult& number = ocr.number;
  if (number.charBoxes.size() < size_t(kDigitCount) || glareType == nullptr || glareAmount == nullptr)
    return status::kInvalidInput;
  int code = card.GetCrop(&mReflectCrop, mParam.mReflectRect);
  if (code != 0) return code;
  if ((code = mReflectCrop.ConvertToGray()) != 0) return code;
  // Size and data pointer are taken after the conversion to grey, which changes the image they
  // describe.
  const unsigned w = mReflectCrop.GetWidth(), h = mReflectCrop.GetHeight();
  const unsigned char* grey = mReflectCrop.GetData();
  const size_t ref = size_t(ocr.neimengLayout ? mParam.mReflectNeimengIdNumLocation : mParam.mReflectIdNumLocation);
  // The digit boxes are in card coordinates while the pixels belong to the crop, so the area needs
  // the crop's place on the card. Width and height come from the image actually cut out.
  const Rect crop(mParam.mReflectRect.x, mParam.mReflectRect.y, w, h);
  const GlareArea area = MakeGlareArea(crop, number.charBoxes[0], number.charBoxes[kDigitCount - 1],
                                       number.charBoxes[ref], mParam.mReflectXRatio, mParam.mReflectYRatio);
  const int64_t count1 = CountBrightPixels(grey, w, area, mParam.mReflectThreshold1);
  // The limit itself is still allowed: with reflect_point_num1 at 100, 100 pixels go on to the
  // second stage and 101 are glare.
  if (count1 > mParam.mReflectPointNum1) {
    *glareType = 1;
    *glareAmount = double(count1);
    return status::kOk;
  }
  // The ring is prepared for the size of this crop, so this has to come before the count on every
  // frame.
  mRing.Prepare(mReflectOffsets, mParam.mReflectRectSize, w, h);
  const int64_t count2 = mRing.CountGlarePoints(grey, area, mParam.mReflectThreshold2, mParam.mReflectGrayMinDiff);
  *glareAmount = double(count2);
  *glareType = count2 > mParam.mReflectPointNum2 ? 2 : 0;
  return status::kOk;
}

int FrontIdcardAutoCaptor::CheckFuzzy(const ImageBaseCImg<unsigned char>& card, int64_t t,
                                      CardCaptureResult* result, CardCaptureStatus* status, bool* proceed) {
  DigitSharpnessResult sharpness;
  const int code = mFuzzyClassifier.Classify(card, result->ocr.number, &sharpness);
  if (code != 0) return code;
  // Stored before the verdict, so a blurred frame also tells the caller how sharp it was.
  result->sharpness = sharpness.meanScore;
  if (!sharpness.isSharp) {
    FailCheck(hint::kBlurred, t, result, status, proceed);
    return status::kOk;
  }
  *proceed = true;
  return status::kOk;
}

// Compares the first and last digit box with a reference frame and lets the frame through once
// they have stayed put for still_threshold milliseconds. It clears proceed itself, because the
// earlier checks left it true and the waiting paths here do not go through FailCheck.
int FrontIdcardAutoCaptor::CheckStill(const ImageBaseCImg<unsigned char>&, int64_t t, CardCaptureResult* result,
                                      CardCaptureStatus* status, bool* proceed) {
  *proceed = false;
  // In this mode a single image has to be enough, so there is nothing to compare with and no time
  // to wait.
  if (mParam.mImageTest) {
    *proceed = true;
    return status::kOk;
  }
  const Rect& b0 = result->ocr.number.charBoxes[0];
  const Rect& b17 = result->ocr.number.charBoxes[kDigitCount - 1];
  if (!mStatus.referenceSet) {
    mStatus.referenceBoxes[0] = b0;
    mStatus.referenceBoxes[1] = b17;
    result->hintCode = hint::kChecksPassed;
    // The waiting time is measured from here. Still frames do not move it: with still_threshold
    // 300 and a reference at 1000, a frame at 1200 waits and one at 1300 passes.
    mStatus.lastTimestampMs = t;
    mStatus.face = result->ocr.portrait;
    *status = mStatus;
    // Set after the copy, so the status handed out for this frame still shows no reference.
    mStatus.referenceSet = true;
    return status::kOk;
  }
  // Adds the distances of both centres, so a shift of 3 pixels counts as 6. The comparison is with
  // the reference and not with the previous frame, so a slow drift adds up until it is noticed. A
  // sum equal to still_distance counts as still.
  const double moved = mStatus.referenceBoxes[1].GetCenterF().GetDistance(b17.GetCenterF()) +
                       mStatus.referenceBoxes[0].GetCenterF().GetDistance(b0.GetCenterF());
  if (moved > mParam.mStillDistance) {
    // The moved frame does not become the reference itself; the next frame that passes the earlier
    // checks does.
    mStatus.referenceSet = false;
    result->hintCode = hint::kCardMoved;
    mStatus.lastTimestampMs = t;
  } else if (t - mStatus.lastTimestampMs >= mParam.mStillThreshold) {
    *proceed = true;
    return status::kOk;
  } else {
    // A captured frame carries the same hint, so captureState is what tells waiting from done.
    result->hintCode = hint::kChecksPassed;
  }
  mStatus.face = result->ocr.portrait;
  *status = mStatus;
  return status::kOk;
}

// Before any frame got past the glare check, the image is empty and the score is -10000.
CardCaptureBestFrame FrontIdcardAutoCaptor::GetBestFrame() {
  CardCaptureBestFrame best;
  best.image = mBestImage;
  best.face = mBestFace;
  best.score = mBestScore;
  return best;
}

// Starts a new card without another Init, as parameters and models are left alone. A first
// timestamp of 0 also makes the start_time delay run again. The old reference boxes may stay,
// since they are overwritten before referenceSet becomes true.
int FrontIdcardAutoCaptor::Reset() {
  mBestFace.mFaceDet.mEnabled = false;
  mBestFace.mFaceAlign.mEnabled = false;
  mBestScore = -10000.0;
  mBestImage.Clear();
  mStatus.referenceSet = false;
  mStatus.firstTimestampMs = 0;
  mStatus.captureState = kNotCaptured;
  mStatus.stableFrameCount = 0;
  mStatus.lastTimestampMs = 0;
  return status::kOk;
}

}  // namespace module
}  // namespace face
}  // namespace tavri
