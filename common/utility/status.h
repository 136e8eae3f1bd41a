// Status codes returned by every operation of the library. 0 is success,
// negative values are errors, a few positive values are benign outcomes.
// Callers compare with != 0 and pass the first non-zero code up unchanged.
#pragma once

namespace tavri {
namespace status {

constexpr int kOk = 0;

constexpr int kInvalidInput = -10000;          // degenerate or inconsistent arguments
constexpr int kNotSupported = -10001;          // operation, form or configuration not supported
constexpr int kIndexOutOfRange = -10002;
constexpr int kModelFileOpenFailed = -10004;   // model, model list or landmark file
constexpr int kJsonWriteFailed = -10006;
constexpr int kNotInitialized = -10007;        // not initialised, not started, wrong state
constexpr int kObjectMissing = -10008;         // required object missing, or out of memory
constexpr int kDataMissing = -10009;
constexpr int kFileOpenFailed = -10012;        // whole-file read or write
constexpr int kShapeModelOpenFailed = -10013;
constexpr int kCreateDirectoryFailed = -10016;
constexpr int kListExhausted = -10023;         // or two lists of different sizes
constexpr int kInvalidValue = -10031;
constexpr int kActionOutOfOrder = -10036;
constexpr int kKeyNotFound = -10037;

constexpr int kJoinNotReady = -10102;
constexpr int kJoinNoValue = -10103;
constexpr int kJoinException = -10104;
constexpr int kJoinNoTask = -10106;
constexpr int kJoinInterrupted = -10107;

constexpr int kJsonParseFailed = -10300;
constexpr int kJsonKeyMissing = -10302;
constexpr int kJsonTypeError = -10309;
constexpr int kUnknownType = -10310;

constexpr int kVerifierNotReady = -4600;

constexpr int kIdNumberBoxNotPlaced = -6200;
constexpr int kIdNumberNotReadable = -6201;
constexpr int kIdNumberColourCheckFailed = -6206;
constexpr int kCardBackNotFound = -6250;
constexpr int kDateCharsNotFound = -6251;
constexpr int kDateCharsUnusable = -6252;

constexpr int kLandmarkNotPresent = -3403;
constexpr int kHogBinSizeNotDivisible = -3201;
constexpr int kHogEmptyGrid = -3202;
constexpr int kHaarSourceModesMismatch = -1005;
constexpr int kHaarSourceNamesMismatch = -1006;

constexpr int kQueueNoProducer = -321;
constexpr int kQueueAborted = -320;

constexpr int kImageTooNarrow = -115;
constexpr int kNormalizeBoundsInvalid = -110;
constexpr int kLbpParamInvalid = -106;
constexpr int kImageLoadFailed = -105;
constexpr int kImageSaveFailed = -104;
constexpr int kWrongChannelCount = -103;
constexpr int kCameraFrameMissing = -101;
constexpr int kSvmModelUnreadable = -14;

constexpr int kMatrixZeroColumns = 200;
constexpr int kMatrixZeroRows = 201;
constexpr int kQueueEndOfStream = 320;
constexpr int kQueueConsumersFinished = 321;
constexpr int kLandmarkSetSkipped = 10000;
constexpr int kJoinTimedOut = 10105;
constexpr int kResourceOverReleased = 10160;
constexpr int kColourHistogramAbsent = 10302;

}  // namespace status
}  // namespace tavri
