// The card captor interface and the records that pass between the Android
// wrapper, the captors of the two card sides and their readers: the per-frame
// answer, the capture state, the recognition detail and the best frame, with
// the hint codes a captor answers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/config/composite_model.h"
#include "common/config/composite_parameter.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/geometry.h"
#include "face/common/face_result.h"

namespace tavri {
namespace face {
namespace module {

// Hint codes of CardCaptureResult::hintCode: the front's names here, the
// back's in hint::back. The numbers are shared by both sides.
namespace hint {
constexpr int kChecksPassed = 1;
constexpr int kWaiting = 2;             // start delay or no portrait
constexpr int kNotRead = 3;             // number not read
constexpr int kScoreTooLow = 4;
constexpr int kGlare = 5;               // on the number area
constexpr int kBlurred = 6;
constexpr int kCardMoved = 7;
constexpr int kLineTooShort = 8;        // number line
constexpr int kLineTooLong = 9;         // number line
constexpr int kFirstDigitMisplaced = 10;
constexpr int kLastDigitMisplaced = 11;

namespace back {
constexpr int kDatesValid = 1;
constexpr int kNotFound = 3;         // card back, dates or their position not found
constexpr int kGlare = 5;            // on the date area
constexpr int kMovedOrChanged = 6;   // card moved or dates changed since the last frame
constexpr int kDateLineTooShort = 8;
constexpr int kDateLineTooLong = 9;
constexpr int kInvalidPeriod = 12;
}  // namespace back
}  // namespace hint

// captureState values.
constexpr int kCaptured = 1;
constexpr int kNotCaptured = 2;

// The unset value of every recognition score.
constexpr double kNoScore = -1e10;

// The detected card back, in the coordinates of the image searched.
struct IdcardBacksideDetection {
  bool found = false;
  Rect box;
  double score = kNoScore;
  int32_t angle = 0;  // degrees clockwise
};

// The validity-period reading of the card back.
struct EffectiveDateResult {
  bool found = false;     // the date line was located and cut into characters
  bool longTerm = false;  // 8 start-date characters and one mark instead of 16 digits
  std::string startDate;  // "YYYYMMDD" or empty
  std::string endDate;    // "YYYYMMDD", the mark's text for a long-term card, or empty
  std::shared_ptr<std::vector<ImageBaseCImg<unsigned char>>> characterCrops;
  std::vector<Rect> characterBoxes;  // in the date crop's coordinates
  std::vector<double> characterScores;
  double score = kNoScore;
};

// The identity-number reading.
struct IdcardNumberResult {
  bool recognized = false;
  std::string text;               // one character per box, left to right
  std::vector<Rect> charBoxes;    // frame coordinates, left to right
  std::vector<double> charScores; // best classifier score per character
  double score = kNoScore;        // sum of charScores
};

struct IdcardOcrResult {
  int32_t resultKind = 2;  // 2 number reading; 1 date reading (back)
  IdcardNumberResult number;
  FaceResult portrait;  // frame coordinates of the resized card image
  // Written by the identity-number reader.
  bool neimengLayout = false;
  double colorScore = kNoScore;
  IdcardBacksideDetection backside;
  // Written by the back-side aligner: the text row above the date line.
  bool authFound = false;
  int32_t authHeight = 0;
  Point2Df authStart;
  Point2Df authEnd;
  std::shared_ptr<ImageBaseCImg<unsigned char>> authImage;
  EffectiveDateResult effectiveDate;
};

// A captor's answer for one frame.
struct CardCaptureResult {
  int32_t hintCode = 0;
  double score = 0.0;        // front: number recognition score
  double glareAmount = 0.0;  // front: glare pixels of the test that fired; back: glare rate
  double numberSpan = 0.0;   // front: x of the last digit box minus x of the first
  double sharpness = 0.0;    // front: mean digit sharpness
  std::string message;       // back: the frame's outcome
  int32_t glareType = 0;     // front: 0 none, 1 bright pixels, 2 local maxima
  IdcardOcrResult ocr;
  double backScore = 0.0;    // back: -1e10 when the card back or its dates are not found
};

// The capture state a captor keeps and copies out when a frame changes it.
struct CardCaptureStatus {
  int32_t stableFrameCount = 0;  // back: consecutive frames that passed every check
  int64_t lastTimestampMs = 0;
  int32_t captureState = kNotCaptured;
  int64_t firstTimestampMs = 0;  // front: first frame of the session
  FaceResult face;               // portrait of the last status change
  bool referenceSet = false;
  // Front: [0], [1] first and last digit box; back: [2], [3] first and last date box.
  std::array<Rect, 4> referenceBoxes{};
};

struct CardCaptureBestFrame {
  ImageBaseCImg<unsigned char> image;  // RGB
  FaceResult face;                     // default when no frame was kept
  double score = 0.0;
};

// A captor's own parameter keys are read by the side's derived set; the
// common part loads nothing and creates no members.
class CardCaptorParam : public CompositeParameter {
 public:
  int Load(const std::string& config) override;
  Parameter* CreateParameter(const std::string& type) override;
};

class CardCaptorModel : public CompositeModel {};

class CardCaptor {
 public:
  virtual ~CardCaptor() = default;
  virtual int Init(const CompositeModel* model, const CardCaptorParam* param) = 0;
  virtual int ProcessFrame(const ImageBaseCImg<unsigned char>& frame, int64_t* timestampMs,
                           CardCaptureResult* result, CardCaptureStatus* status) = 0;
  virtual CardCaptureBestFrame GetBestFrame() = 0;
  virtual int Reset() = 0;
};

}  // namespace module
}  // namespace face
}  // namespace tavri
