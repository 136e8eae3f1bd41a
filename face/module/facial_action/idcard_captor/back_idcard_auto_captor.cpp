/*
 * Decides, frame by frame, when the back of an identity card is held still with plausible validity
 * dates, and keeps the best-scoring accepted frame. The parameter object reads the thresholds and
 * holds the detector, aligner and recognizer, so its Load has to succeed before Init takes it
 * over, and Init has to succeed before frames are accepted. A frame is brought to the configured
 * card size and then passes five checks in a fixed order, each relying on what earlier ones wrote
 * into CardCaptureResult. mStatus and mReferenceResult carry state from one frame to the next, so
 * an object should follow a single stream, with Reset between streams.
 */
#include "face/module/facial_action/idcard_captor/back_idcard_auto_captor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/config/json_config_helper.h"
#include "common/utility/log_message.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"
#include "common/utility/string_utility.h"
#include "common/utility/time_utility.h"

namespace tavri {
namespace face {
namespace module {
namespace {

constexpr int kDateLength = 8;
constexpr int kMaxDateIndex = 8;  // the long-term layout has 9 boxes
// Written to backScore when the card back or its date characters could not be found.
constexpr double kNoBack = -1e10;
// Best score after a rejected frame. It lies above kResetScore, so once a frame has failed, a
// later one must score more than -100 to be stored as best.
constexpr double kNoFrameScore = -100.0;
constexpr double kResetScore = -10000.0;
// Stage 2 of the glare test reads every eighth ring direction.
constexpr size_t kReflectOffsetStep = 8;

// Shifts a box without changing its size. The sum is formed in 64 bits, so it cannot overflow
// before it is narrowed to int.
Rect Moved(const Rect& box, const Point2Di& by) {
  return Rect(ClampToInt(int64_t(box.x) + by.x), ClampToInt(int64_t(box.y) + by.y), box.width, box.height);
}

// %.17g: every digit needed to read the value back, no trailing zeros.
std::string Exact(double v) {
  // The longest finite output is 24 characters, such as a negative value with a three-digit
  // exponent, so 40 leaves room for the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

}  // namespace

// Reads the base settings first, then this class's own. Values go straight into the members and
// the first error returns at once, so after a failure the object may be partly filled and should
// not be given to Init.
int BackIdcardCaptorParam::Load(const std::string& config) {
  int code = CompositeParameter::Load(config);
  if (code != 0) return code;
  JsonConfigHelper json;
  if ((code = json.LoadFromString(config, true)) != 0) return code;
  return CatchJsonErrors([&] {
    int c;
    if ((c = json.GetString("common_path", &mCommonPath)) != 0) return c;
    // The shared path is written into the three sub-configurations before their Init calls read
    // them, and it replaces a common_path already given there.
    for (const char* part : {"detector", "align", "rec"}) json.GetMember(part)["common_path"] = mCommonPath;
    if ((c = mDetector.Init(json.GetRoot()["detector"])) != 0) return c;
    JsonConfigHelper align;
    align.SetRoot(json.GetRoot()["align"]);
    if ((c = mAligner.Init(align)) != 0) return c;
    if ((c = mRecognizer.Init(json.GetRoot()["rec"])) != 0) return c;
    if ((c = json.GetDoubleArray("effective_date_thres", &mEffectiveDateThres)) != 0) return c;
    if ((c = json.GetInt("stable_frame_num_thres", &mStableFrameNumThres)) != 0) return c;
    if ((c = json.GetDouble("still_distance", &mStillDistance)) != 0) return c;
    if ((c = json.GetInt("idcard_width", &mIdcardWidth)) != 0) return c;
    if ((c = json.GetInt("idcard_height", &mIdcardHeight)) != 0) return c;
    if ((c = json.GetDouble("reflect_threshold1", &mReflectThreshold1)) != 0) return c;
    if ((c = json.GetDouble("reflect_point_rate1", &mReflectPointRate1)) != 0) return c;
    if ((c = json.GetDouble("reflect_threshold2", &mReflectThreshold2)) != 0) return c;
    if ((c = json.GetDouble("reflect_point_rate2", &mReflectPointRate2)) != 0) return c;
    if ((c = json.GetDouble("reflect_gray_min_diff", &mReflectGrayMinDiff)) != 0) return c;
    if ((c = json.GetInt("reflect_rect_size", &mReflectRectSize)) != 0) return c;
    if ((c = json.GetBool("use_reflect_filter", &mUseReflectFilter)) != 0) return c;
    if ((c = json.GetDouble("image_qualify_thre", &mImageQualifyThre)) != 0) return c;
    if ((c = json.GetDouble("effective_date_first_rect_center_x", &mEffectiveDateFirstRectCenterX)) != 0) return c;
    if ((c = json.GetDouble("effective_date_first_rect_center_y", &mEffectiveDateFirstRectCenterY)) != 0) return c;
    if ((c = json.GetDouble("effective_date_length", &mEffectiveDateLength)) != 0) return c;
    if ((c = json.GetDouble("effective_date_x_range", &mEffectiveDateXRange)) != 0) return c;
    if ((c = json.GetDouble("effective_date_y_range", &mEffectiveDateYRange)) != 0) return c;
    // The only optional key. When it is absent the member keeps its earlier value, which the range
    // test below still covers.
    if (json.HasKey("last_date_number") && (c = json.GetInt("last_date_number", &mLastDateNumber)) != 0) return c;
    // Later code relies on these limits without testing again: CheckDatePair reads entries 0 and 1
    // of the thresholds and divides by the card width, and mLastDateNumber is converted to size_t
    // as an index, where a negative value would become huge.
    if (mEffectiveDateThres.size() < 2 || mLastDateNumber < 0 || mLastDateNumber > kMaxDateIndex ||
        mIdcardWidth < 1 || mIdcardHeight < 1 || mIdcardWidth > BackIdcardAutoCaptor::kMaxCardSide ||
        mIdcardHeight > BackIdcardAutoCaptor::kMaxCardSide) {
      TAVRI_LOG(kLogError) << "back captor configuration refused";
      return status::kInvalidValue;
    }
    return status::kOk;
  });
}

// There is no separate model to build: the detector, aligner and recognizer are initialized in
// BackIdcardCaptorParam::Load, and Init ignores its model argument.
Model* BackIdcardCaptorModel::CreateModel(const std::string& /*type*/) { return nullptr; }

BackIdcardAutoCaptor::BackIdcardAutoCaptor() { Reset(); }

// The cast yields null both for a null param and for a parameter object of another type, and both
// return kObjectMissing with the current setup untouched. The settings are assigned into mParam,
// so changing thresholds in the caller's object later needs a new Init. Tracking state is left
// alone; Reset handles that.
int BackIdcardAutoCaptor::Init(const CompositeModel* /*model*/, const CardCaptorParam* param) {
  const auto* own = dynamic_cast<const BackIdcardCaptorParam*>(param);
  if (own == nullptr) return status::kObjectMissing;
  mParam = *own;
  // Without clearing, a second Init would append another set of offsets to the first.
  mReflectOffsets.clear();
  // Walks the outline of the square from -1 to 1 in steps of 0.1, adding one point per side each
  // time: 21 steps give 84 offsets. They are unit directions, which IsReflectImage scales by
  // mReflectRectSize.
  double d = -1.0;
  for (int i = 0; i < 21; ++i) {
    mReflectOffsets.push_back({-1.0, d});
    mReflectOffsets.push_back({1.0, d});
    mReflectOffsets.push_back({d, -1.0});
    mReflectOffsets.push_back({d, 1.0});
    d += 0.1;
  }
  mInitialized = true;
  return status::kOk;
}

// The timestamp is only read through the pointer, so the caller's value stays as it was.
int BackIdcardAutoCaptor::ProcessFrame(const ImageBaseCImg<unsigned char>& frame, int64_t* timestampMs,
                                       CardCaptureResult* result, CardCaptureStatus* status) {
  if (timestampMs == nullptr) return status::kInvalidInput;
  return DoProcessFrame(frame, *timestampMs, result, status);
}

// A score of -100 does not mean the image is empty: a rejected frame lowers the score but leaves
// the stored image until a better one replaces it. After Reset the score is -10000 and the image
// is cleared.
CardCaptureBestFrame BackIdcardAutoCaptor::GetBestFrame() {
  CardCaptureBestFrame best;
  best.image = mBestImage;
  best.face = mBestFace;
  best.score = mBestScore;
  return best;
}

// Also run by the constructor, so the state is defined before Init. mReferenceResult need not be
// cleared, because with referenceSet false CheckShake overwrites it before comparing. Settings and
// the initialized flag survive, so frames can follow without another Init.
int BackIdcardAutoCaptor::Reset() {
  mBestFace.mFaceDet.mEnabled = false;
  mBestFace.mFaceAlign.mEnabled = false;
  mBestScore = kResetScore;
  mBestImage.Clear();
  mStatus.referenceSet = false;
  mStatus.firstTimestampMs = 0;
  mStatus.captureState = kNotCaptured;
  mStatus.stableFrameCount = 0;
  mStatus.lastTimestampMs = 0;
  return status::kOk;
}

// Common exit for a rejected frame. It returns kOk because rejection is a normal outcome; callers
// must look at hintCode, message and captureState. The count of still frames restarts at zero, so
// a single bad frame discards the progress made so far.
int BackIdcardAutoCaptor::SetFailure(int64_t t, int code, const FaceResult& face, const std::string& message,
                                     CardCaptureResult* result, CardCaptureStatus* status) {
  mStatus.referenceSet = false;
  mStatus.firstTimestampMs = 0;
  mStatus.captureState = kNotCaptured;
  mStatus.stableFrameCount = 0;
  mStatus.lastTimestampMs = t;
  mStatus.face = face;
  result->hintCode = code;
  // A moved card is still a usable card: CheckShake has just stored this frame's dates as the new
  // reference, and clearing them would make the next comparison fail. The best score is kept too.
  // Other causes drop both.
  if (code != hint::back::kMovedOrChanged) {
    mReferenceResult.ocr.effectiveDate.startDate.clear();
    mReferenceResult.ocr.effectiveDate.endDate.clear();
    mBestScore = kNoFrameScore;
  }
  result->message = message;
  *status = mStatus;
  return status::kOk;
}

// A nonzero return means a bad call or a processing error, and then the tracking state is not
// updated by this function. A rejected frame returns kOk instead.
int BackIdcardAutoCaptor::DoProcessFrame(const ImageBaseCImg<unsigned char>& frame, int64_t t,
                                         CardCaptureResult* result, CardCaptureStatus* status) {
  if (result == nullptr || status == nullptr) return status::kInvalidInput;
  if (!mInitialized) return status::kNotInitialized;
  result->message = "";
  *status = mStatus;
  ImageBaseCImg<unsigned char> card;
  // Box positions, the still distance and the position window are all in pixels of this fixed
  // size, so frames of another size are resized before measuring.
  const unsigned width = unsigned(mParam.mIdcardWidth), height = unsigned(mParam.mIdcardHeight);
  if (frame.GetWidth() == width && frame.GetHeight() == height) {
    card = frame;
  } else {
    const int code = frame.GetResized(width, height, &card, 1);
    if (code != 0) return code;
  }
  using Check = int (BackIdcardAutoCaptor::*)(const ImageBaseCImg<unsigned char>&, int64_t, CardCaptureResult*,
                                              CardCaptureStatus*, bool*);
  // The order matters: the card box from CheckBackside places the glare region and the date boxes,
  // and CheckEffectiveDate supplies the boxes and dates that the last two checks read. A check
  // that returns kOk without setting proceed ends the frame quietly, having already filled in the
  // result.
  for (const Check check : {&BackIdcardAutoCaptor::CheckBackside, &BackIdcardAutoCaptor::CheckReflection,
                            &BackIdcardAutoCaptor::CheckEffectiveDate, &BackIdcardAutoCaptor::CheckShake,
                            &BackIdcardAutoCaptor::CheckDatePosition}) {
    bool proceed = false;
    const int code = (this->*check)(card, t, result, status, &proceed);
    if (code != 0) return code;
    if (!proceed) return status::kOk;
  }
  // Strictly greater, so on a tie the earlier frame stays. Swapping avoids copying the pixels;
  // card is not used afterwards.
  if (result->score > mBestScore) {
    mBestScore = result->score;
    mBestImage.Swap(card);
  }
  mStatus.stableFrameCount += 1;
  // The first good frame only sets the reference and never reaches this point. With a threshold of
  // 3, frame 1 sets the reference, frames 2 and 3 report waiting and frame 4 reports success.
  // Further still frames keep reporting success.
  if (mStatus.stableFrameCount < mParam.mStableFrameNumThres) {
    mStatus.captureState = kNotCaptured;
    result->message = "waiting";
  } else {
    mStatus.captureState = kCaptured;
    result->message = "success";
  }
  mStatus.lastTimestampMs = t;
  *status = mStatus;
  return status::kOk;
}

// Finds the card and stores its box for the later checks. The final exit takes in a low score as
// well as any other detector error, so such errors show up as a hint with kOk and not as a return
// code.
int BackIdcardAutoCaptor::CheckBackside(const ImageBaseCImg<unsigned char>& card, int64_t t,
                                        CardCaptureResult* result, CardCaptureStatus* status, bool* proceed) {
  *proceed = false;
  int code;
  {
    ScopedTimer timer("DetectIdcardBackside");
    code = mParam.mDetector.DetectIdcardBackside(card, &result->ocr.backside, true, false);
  }
  if (code == status::kCardBackNotFound) {
    TAVRI_LOG(kLogWarning) << "no idcard backside detected";
    result->backScore = kNoBack;
    return SetFailure(t, hint::back::kNotFound, FaceResult(), "backside found error", result, status);
  }
  if (code == 0 && result->ocr.backside.found && result->ocr.backside.score >= mParam.mImageQualifyThre) {
    *proceed = true;
    return status::kOk;
  }
  result->backScore = kNoBack;
  return SetFailure(t, hint::back::kNotFound, FaceResult(), "backside found error2", result, status);
}

// With the filter switched off, glareAmount is not written. Otherwise it is set for passing frames
// too, and both glare types lead to the same hint.
int BackIdcardAutoCaptor::CheckReflection(const ImageBaseCImg<unsigned char>& card, int64_t t,
                                          CardCaptureResult* result, CardCaptureStatus* status, bool* proceed) {
  *proceed = false;
  if (!mParam.mUseReflectFilter) {
    *proceed = true;
    return status::kOk;
  }
  int type = 0;
  double rate = 0.0;
  int code;
  {
    ScopedTimer timer("IsReflectImage");
    code = IsReflectImage(card, result->ocr, &type, &rate);
  }
  if (code != 0) return code;
  result->glareAmount = rate;
  if (type == 0) {
    *proceed = true;
    return status::kOk;
  }
  return SetFailure(t, hint::back::kGlare, FaceResult(), "reflect", result, status);
}

// Top left corner of the date area, 10% across and 60% down the card box. A box at (100, 50) sized
// 400 by 250 gives (140, 200). The glare crop starts here and character boxes are taken as
// relative to this point, so changing the fractions affects glare, shake and position checks
// together.
Point2Di BackIdcardAutoCaptor::DateOrigin(const Rect& B) {
  return {TruncateToInt(B.x + 0.1 * B.width), TruncateToInt(B.y + 0.6 * B.height)};
}

// Looks for glare in the date area in two stages. Type 1 means too large a share of very bright
// pixels, type 2 too many spots that outshine their surroundings, and 0 means neither. The rate
// returned belongs to the stage that decided.
int BackIdcardAutoCaptor::IsReflectImage(const ImageBaseCImg<unsigned char>& card, const IdcardOcrResult& ocr,
                                         int* type, double* rate) const {
  if (type == nullptr || rate == nullptr) return status::kInvalidInput;
  const Rect& B = ocr.backside.box;
  const Point2Di origin = DateOrigin(B);
  // The width reaches the right edge of the card box (0.1 + 0.9), while the height runs 5% past
  // its bottom edge (0.6 + 0.45).
  const Rect region(origin.x, origin.y, TruncateToUnsigned(B.width * 0.9), TruncateToUnsigned(B.height * 0.45));
  ImageBaseCImg<unsigned char> grey;
  int code = card.GetCrop(&grey, region);
  if (code != 0) return code;
  if ((code = grey.ConvertToGray()) != 0) return code;
  const int w = int(grey.GetWidth()), h = int(grey.GetHeight());
  const unsigned char* g = grey.GetData();
  const double area = double(w) * double(h);
  *type = 0;
  *rate = 0.0;
  // An empty crop counts as free of glare; going on would divide by a zero area.
  if (w == 0 || h == 0) return status::kOk;
  {
    ScopedTimer timer("IsReflectImage1");
    int64_t bright = 0;
    for (int64_t i = 0; i < int64_t(w) * h; ++i) bright += g[i] > mParam.mReflectThreshold1;
    const double rate1 = double(bright) / area;
    if (rate1 > mParam.mReflectPointRate1) {
      *type = 1;
      *rate = rate1;
      return status::kOk;
    }
  }
  ScopedTimer timer("IsReflectImage2");
  std::vector<Point2Di> offsets;
  for (size_t i = 0; i < mReflectOffsets.size(); i += kReflectOffsetStep) {
    offsets.push_back({TruncateToInt(mReflectOffsets[i].x), TruncateToInt(mReflectOffsets[i].y)});
  }
  // Brightest pixel in the left and right columns, used as the surroundings for a pixel whose
  // sampled neighbours all fall outside the crop.
  int edgeMax = 0;
  for (int y = 0; y < h; ++y) edgeMax = std::max({edgeMax, int(g[size_t(y) * w]), int(g[size_t(y) * w + w - 1])});
  // Held in 64 bits so that the offset products below are computed without int overflow.
  const int64_t d = mParam.mReflectRectSize;
  int64_t count = 0;
  for (int y = 0; y < h; y += 2) {
    for (int x = 0; x < w; x += 2) {
      int ring = 0;
      bool any = false;
      for (const Point2Di& o : offsets) {
        const int64_t px = x + d * o.x, py = y + d * o.y;
        if (px < 0 || py < 0 || px >= w || py >= h) continue;
        ring = std::max(ring, int(g[size_t(py) * w + size_t(px)]));
        any = true;
      }
      if (!any) ring = edgeMax;
      const double v = g[size_t(y) * w + x];
      // The pixel must beat its brightest sampled neighbour, not the average, so an evenly bright
      // patch does not count. With a ring of 180 and a minimum difference of 30, 210 is not
      // counted but 211 is, provided it also exceeds the second threshold.
      count += v > mParam.mReflectThreshold2 && v > ring + mParam.mReflectGrayMinDiff;
    }
  }
  *rate = double(count) / area * 4;
  *type = *rate > mParam.mReflectPointRate2 ? 2 : 0;
  return status::kOk;
}

// Locates the date characters, reads them and then judges the dates. Missing or unreadable
// characters reject the frame with a hint. On success hintCode is left at kDatesValid.
int BackIdcardAutoCaptor::CheckEffectiveDate(const ImageBaseCImg<unsigned char>& card, int64_t t,
                                             CardCaptureResult* result, CardCaptureStatus* status, bool* proceed) {
  *proceed = false;
  IdcardOcrResult& ocr = result->ocr;
  ocr.resultKind = 1;
  int code;
  {
    ScopedTimer timer("Align");
    code = mParam.mAligner.Align(card, &ocr);
  }
  if (code == status::kDateCharsNotFound) {
    TAVRI_LOG(kLogWarning) << "no id card effective data is detected";
    result->backScore = kNoBack;
    return SetFailure(t, hint::back::kNotFound, FaceResult(), "effective data detected error", result, status);
  }
  {
    ScopedTimer timer("RecognizeEffectiveDate");
    code = mParam.mRecognizer.RecognizeEffectiveDate(card, &ocr.effectiveDate);
  }
  if (code == status::kDateCharsUnusable || code == status::kDateCharsNotFound) {
    TAVRI_LOG(kLogWarning) << "No idcard effective date is detected or recongnizer";
    result->backScore = kNoBack;
    return SetFailure(t, hint::back::kNotFound, FaceResult(), "effective data rec error", result, status);
  }
  const EffectiveDateResult& date = ocr.effectiveDate;
  if (!ocr.backside.found) {
    return SetFailure(t, hint::back::kNotFound, FaceResult(), "detected enabled error", result, status);
  }
  if (!date.found) return SetFailure(t, hint::back::kNotFound, FaceResult(), "effective enabled error", result, status);
  if (date.startDate.empty()) {
    return SetFailure(t, hint::back::kNotFound, FaceResult(), "effective rec from error", result, status);
  }
  // A long-term card has no end date to read, so an empty one is refused only for fixed-term
  // cards.
  if (!date.longTerm && date.endDate.empty()) {
    return SetFailure(t, hint::back::kNotFound, FaceResult(), "effective data rec long error2", result, status);
  }
  CheckDatePair(result);
  if (result->hintCode != hint::back::kDatesValid) {
    return SetFailure(t, result->hintCode, FaceResult(), "not pass", result, status);
  }
  *proceed = true;
  return status::kOk;
}

// Accepts YYYYMMDD with a year from 1950 to 2050 inclusive.
bool BackIdcardAutoCaptor::IsValidDate(const std::string& date) {
  if (date.size() != size_t(kDateLength)) return false;
  int year = 0, month = 0, day = 0;
  if (StringTo(date.substr(0, 4), &year) != 0 || StringTo(date.substr(4, 2), &month) != 0 ||
      StringTo(date.substr(6, 2), &day) != 0) {
    return false;
  }
  if (year < 1950 || year > 2050 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (day == 31 && (month == 2 || month == 4 || month == 6 || month == 9 || month == 11)) return false;
  // Dividing by 4 is enough within the accepted years: 2000 is a leap year, and the exceptions
  // 1900 and 2100 lie outside the range.
  if (month == 2) return day <= (year % 4 == 0 ? 29 : 28);
  return true;
}

// Guards indexing by mLastDateNumber. Since Load refuses a negative number, true also means the
// list is not empty, so its first and last entries can be read.
bool BackIdcardAutoCaptor::HasDateBoxes(const CardCaptureResult& result) const {
  return result.ocr.effectiveDate.characterBoxes.size() > size_t(mParam.mLastDateNumber);
}

// Writes a verdict to hintCode on every path, so an older value cannot leak through. Lengths are
// tested before the substr calls, which would throw on a string that is too short.
void BackIdcardAutoCaptor::CheckDatePair(CardCaptureResult* result) const {
  const EffectiveDateResult& date = result->ocr.effectiveDate;
  int& verdict = result->hintCode;
  if (date.startDate.size() != size_t(kDateLength)) {
    verdict = hint::back::kInvalidPeriod;
    return;
  }
  if (!date.longTerm) {
    if (date.endDate.size() != size_t(kDateLength)) {
      verdict = hint::back::kInvalidPeriod;
      return;
    }
    const std::string startDay = date.startDate.substr(4, 4), endDay = date.endDate.substr(4, 4);
    // Start and end must share month and day, except that a start on 29 February is let through
    // with any end day, since the end year may have no such date.
    if (startDay != endDay && startDay != "0229") {
      verdict = hint::back::kInvalidPeriod;
      return;
    }
    int startYear = 0, endYear = 0;
    if (StringTo(date.startDate.substr(0, 4), &startYear) != 0 || StringTo(date.endDate.substr(0, 4), &endYear) != 0) {
      verdict = hint::back::kInvalidPeriod;
      return;
    }
    const int span = endYear - startYear;
    // Only periods of 5, 10 or 20 years pass: 20150310 to 20350310 is accepted, 20150310 to
    // 20300310 is refused. This also rejects an end before the start.
    if (span != 20 && span != 10 && span != 5) {
      verdict = hint::back::kInvalidPeriod;
      return;
    }
  }
  if (!IsValidDate(date.startDate)) {
    verdict = hint::back::kInvalidPeriod;
    return;
  }
  if (!HasDateBoxes(*result)) {
    verdict = hint::back::kNotFound;
    return;
  }
  const std::vector<Rect>& B = date.characterBoxes;
  const double lo = mParam.mEffectiveDateThres[0], hi = mParam.mEffectiveDateThres[1];
  const double cardWidth = mParam.mIdcardWidth;
  // The distance between the left edges of the first and last boxes, as a fraction of card width,
  // must lie within the limits, ends included. This catches lines with characters lost or wrongly
  // added at the ends.
  if (!date.longTerm) {
    const double d = std::fabs((B[0].x - B.back().x) / cardWidth);
    if (d > hi) {
      verdict = hint::back::kDateLineTooLong;
      return;
    }
    if (d < lo) {
      verdict = hint::back::kDateLineTooShort;
      return;
    }
  } else {
    // A long-term line is shorter, so it is measured to the box at mLastDateNumber against limits
    // scaled by 0.48. Limits of 0.4 and 0.6 become 0.192 and 0.288.
    const double f = std::fabs((B[0].x - B[size_t(mParam.mLastDateNumber)].x) / cardWidth);
    if (f > 0.48 * hi) {
      verdict = hint::back::kDateLineTooLong;
      return;
    }
    if (f < 0.48 * lo) {
      verdict = hint::back::kDateLineTooShort;
      return;
    }
  }
  verdict = hint::back::kDatesValid;
}

// Compares this frame with the previous one. The first frame after a reset or a rejection only
// becomes the reference and ends there with kOk.
int BackIdcardAutoCaptor::CheckShake(const ImageBaseCImg<unsigned char>& /*card*/, int64_t t,
                                     CardCaptureResult* result, CardCaptureStatus* status, bool* proceed) {
  *proceed = false;
  if (!HasDateBoxes(*result)) return SetFailure(t, hint::back::kNotFound, FaceResult(), "not pass", result, status);
  const Point2Di origin = DateOrigin(result->ocr.backside.box);
  const std::vector<Rect>& boxes = result->ocr.effectiveDate.characterBoxes;
  // Boxes are moved into card image coordinates, so a shift of the whole card counts as movement
  // even when the characters stay put within the date area.
  const Rect F = Moved(boxes[0], origin), L = Moved(boxes[size_t(mParam.mLastDateNumber)], origin);
  if (!mStatus.referenceSet) {
    mStatus.referenceSet = true;
    mStatus.referenceBoxes[2] = F;
    mStatus.referenceBoxes[3] = L;
    mReferenceResult = *result;
    result->message = "start shake test";
    return status::kOk;
  }
  // The two distances are added: if both boxes move by (3, 4), each travels 5 pixels and d is 10.
  // mStillDistance therefore limits the sum, not one box's movement.
  const double d = mStatus.referenceBoxes[3].GetCenterF().GetDistance(L.GetCenterF()) +
                   mStatus.referenceBoxes[2].GetCenterF().GetDistance(F.GetCenterF());
  // The reference rolls forward with each compared frame, so slow drift is not summed up here;
  // CheckDatePosition bounds the absolute place.
  mStatus.referenceBoxes[2] = F;
  mStatus.referenceBoxes[3] = L;
  const EffectiveDateResult& date = result->ocr.effectiveDate;
  const EffectiveDateResult& reference = mReferenceResult.ocr.effectiveDate;
  // Differing dates count as movement even at zero distance, so a run of still frames always
  // agrees on what was read. The end date is ignored for long-term cards.
  if (d >= mParam.mStillDistance || date.startDate != reference.startDate ||
      (!date.longTerm && date.endDate != reference.endDate)) {
    mReferenceResult = *result;
    SetFailure(t, hint::back::kMovedOrChanged, result->ocr.portrait, "fuzzy or shake " + DoubleToString(2, false, d),
               result, status);
    // SetFailure has just cleared the flag. Setting it again lets the next frame be compared with
    // this one instead of being spent on a new reference.
    mStatus.referenceSet = true;
    return status::kOk;
  }
  mReferenceResult = *result;
  result->message = "shake test pass";
  *proceed = true;
  return status::kOk;
}

// Requires the date line to sit where the settings expect it. A miss goes through SetFailure, so
// the next frame must set a new reference before counting resumes.
int BackIdcardAutoCaptor::CheckDatePosition(const ImageBaseCImg<unsigned char>& /*card*/, int64_t t,
                                            CardCaptureResult* result, CardCaptureStatus* status, bool* proceed) {
  *proceed = false;
  if (!HasDateBoxes(*result)) return SetFailure(t, hint::back::kNotFound, FaceResult(), "not pass", result, status);
  const Point2Di origin = DateOrigin(result->ocr.backside.box);
  const std::vector<Rect>& boxes = result->ocr.effectiveDate.characterBoxes;
  const Point2Df first = boxes[0].GetCenterF(), last = boxes[size_t(mParam.mLastDateNumber)].GetCenterF();
  // Centres stay in floating point here, which keeps half pixels that matter at the edge of the
  // window.
  const double fx = first.x + origin.x, fy = first.y + origin.y;
  const double lx = last.x + origin.x, ly = last.y + origin.y;
  const double cx = mParam.mEffectiveDateFirstRectCenterX, cy = mParam.mEffectiveDateFirstRectCenterY;
  const double xr = mParam.mEffectiveDateXRange, yr = mParam.mEffectiveDateYRange;
  const double len = mParam.mEffectiveDateLength;
  // Both boxes share the vertical range, and the last box's horizontal range is the first one's
  // shifted by len. With cx 200, xr 20 and len 300, fx may be 180 to 220 and lx 480 to 520, ends
  // included.
  if (cx - xr <= fx && fx <= cx + xr && cy - yr <= fy && fy <= cy + yr && cx - xr + len <= lx &&
      lx <= cx + xr + len && cy - yr <= ly && ly <= cy + yr) {
    *proceed = true;
    return status::kOk;
  }
  // The message carries the measured positions, which helps when tuning the window settings.
  return SetFailure(t, hint::back::kNotFound, result->ocr.portrait, Exact(fx) + " " + Exact(lx) + " " + Exact(fy),
                    result, status);
}

}  // namespace module
}  // namespace face
}  // namespace tavri
