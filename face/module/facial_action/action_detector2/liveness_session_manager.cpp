#include "face/module/facial_action/action_detector2/liveness_session_manager.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <new>
#include <utility>

#include "common/utility/file_utility.h"
#include "common/utility/input_limits.h"
#include "common/utility/log_message.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"
#include "common/utility/time_utility.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

// Both scales widen a face rectangle so that the face covers 227 pixels of the resized crop. That
// leaves (300 - 227) / 2 = 36.5 pixels on each side here, and (500 - 227) / 2 = 136.5 in the
// larger crop. Scale and side must be changed together.
constexpr double kInActionScale = 300.0 / 227.0;
constexpr double kFanpaiScale = 500.0 / 227.0;
constexpr int kInActionSide = 300;
constexpr int kFanpaiSide = 500;
constexpr int kNearestNeighbour = 1;  // Resize's image library code

// Code 0, which stands for an action still in progress, is not among these, so such an action
// stays current.
bool IsActionOver(int code) {
  return code == FacialActionVerificationResult::kPassed ||
         code == FacialActionVerificationResult::kFailed ||
         code == FacialActionVerificationResult::kTimedOut;
}

// The midpoint of two named landmarks; the status of the second lookup.
int Midpoint(const FacialLandmarks& landmarks, const char* a, const char* b, Point2Df* out) {
  Point2Df p, q;
  landmarks.GetPoint(a, &p);
  const int rtn = landmarks.GetPoint(b, &q);
  *out = {(p.x + q.x) / 2.0, (p.y + q.y) / 2.0};
  return rtn;
}

// A face is never larger than the largest camera frame; a box beyond that
// would make its crop allocate without bound.
bool FaceBoxWithinLimits(const Rect& box) {
  return box.width <= unsigned(limits::kMaxPictureSide) &&
         box.height <= unsigned(limits::kMaxPictureSide) &&
         int64_t(box.width) * int64_t(box.height) <= limits::kMaxPicturePixels;
}

}  // namespace

// Null collaborators are accepted here; Init and StartSession turn them into a status.
LivenessSessionManagerImpl::LivenessSessionManagerImpl(IFacialActionVerifier* verifier,
                                                       IActionGenerator* generator,
                                                       ISessionValidator* validator)
    : mpVerifier(verifier), mpActionGenerator(generator), mpSessionValidator(validator) {
  mSessionState.sessionState = kSessionNotInitialized;
  // Ten is only reserved room: a longer session makes the vectors grow.
  mSessionState.actionTypes.reserve(10);
  mSessionState.actionResults.reserve(10);
}

// Keeps the configuration before starting, so that RestartSession can read it again. Running out
// of memory while storing it becomes a status code instead of an exception.
int LivenessSessionManagerImpl::Init(const Json::Value& config) {
  if (mpVerifier == nullptr || mpActionGenerator == nullptr || mpSessionValidator == nullptr) {
    return status::kObjectMissing;
  }
  try {
    mConfig.SetRoot(config);
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
  return RestartSession();
}

int LivenessSessionManagerImpl::RestartSession() {
  // Frames of the previous session never reach the pictures of this one.
  mInActionFrames.clear();
  mInActionInfos.clear();
  mFanpaiFrames.clear();
  mFanpaiInfos.clear();
  int rtn;
  try {
    rtn = StartSession();
  } catch (const std::bad_alloc&) {
    rtn = status::kObjectMissing;
  }
  // StartSession marks the session as running before it draws the first action, so a later failure
  // has to be undone here. Otherwise frames would be accepted with no action set up for them.
  if (rtn != 0) mSessionState.sessionState = kSessionNotInitialized;
  return rtn;
}

int LivenessSessionManagerImpl::StartSession() {
  if (mpVerifier == nullptr || mpActionGenerator == nullptr || mpSessionValidator == nullptr) {
    return status::kObjectMissing;
  }
  mActionIndex = 0;
  // Starting with true lets the first Update lower isActionChanged even if no frame has come yet.
  mFrameAppended = true;

  int rtn = CatchJsonErrors([&] {
    bool useFaceRect = true;
    bool continuityCheck = true;
    const char* flags[] = {"use_face_rect", "continuity_check"};
    bool* values[] = {&useFaceRect, &continuityCheck};
    for (int i = 0; i < 2; ++i) {
      if (!mConfig.HasKey(flags[i])) continue;
      const int code = mConfig.GetBool(flags[i], values[i]);
      if (code != 0) return code;
    }
    // Reset before the lookup, so a configuration without the key does not inherit the value of an
    // earlier session. The directory below is handled the same way.
    mSaveFrame = false;
    if (mConfig.HasKey("save_frame")) {
      const int code = mConfig.GetBool("save_frame", &mSaveFrame);
      if (code != 0) return code;
    }
    mSaveFrameDir.clear();
    if (mConfig.HasKey("save_frame_dir")) {
      const int code = mConfig.GetString("save_frame_dir", &mSaveFrameDir);
      if (code != 0) return code;
    }
    return status::kOk;
  });
  if (rtn != 0) return rtn;

  // The path is only put together here; WriteSummaryFiles creates the directory when the session
  // ends. A base directory that does not exist yields no new path.
  if (mSaveFrame && !mSaveFrameDir.empty() && IsDirectory(mSaveFrameDir)) {
    // "save_frame_dir" supplies its own trailing '/'.
    mSessionDir = mSaveFrameDir + TimeToString(std::time(nullptr), 8) + "/";
  }

  // Unlike the saving options, the generator and validator sections are compulsory. Both objects
  // are initialised before the first action is drawn below.
  if (!mConfig.HasKey("action_generator")) return status::kJsonKeyMissing;
  rtn = mpActionGenerator->Init(mConfig.GetRoot()["action_generator"]);
  if (rtn != 0) return rtn;
  if (!mConfig.HasKey("session_validator")) return status::kJsonKeyMissing;
  rtn = mpSessionValidator->Init(mConfig.GetRoot()["session_validator"]);
  if (rtn != 0) return rtn;

  mSessionState.sessionState = kSessionRunning;
  mSessionState.rtn = 0;
  mSessionState.isActionChanged = false;

  FacialActionType first = kActionNone;
  rtn = mpActionGenerator->GenerateAction(&first);
  if (rtn != 0) return rtn;
  // SetCurrentAction takes a pointer to int, so the enum value is copied into an int first.
  const int action = first;
  rtn = mpVerifier->SetCurrentAction(&action);
  if (rtn != 0) return rtn;

  // The two lists grow in step and their last entries belong to the current action. Assigning one
  // entry to each drops the previous session's actions and gives Update and AppendConvertedFrame a
  // valid back().
  mSessionState.actionTypes.assign(1, first);
  mSessionState.actionResults.assign(1, FacialActionVerificationResult{0, 0.0});
  mSessionState.remainTimeoutMilliSecond = 0;
  mSessionState.isActionChanged = true;
  mSessionState.currentActionIndex = 0;
  return status::kOk;
}

// Turns an allocation failure during conversion, judging or keeping into a status. The rest of the
// returned state is whatever had been reached by then.
LivenessSessionState LivenessSessionManagerImpl::AppendFrame(const char* data, int length,
                                                             const ImageForVerifyConf& conf) {
  try {
    return AppendConvertedFrame(data, length, conf);
  } catch (const std::bad_alloc&) {
    mSessionState.rtn = status::kObjectMissing;
    return mSessionState;
  }
}

LivenessSessionState LivenessSessionManagerImpl::AppendConvertedFrame(
    const char* data, int length, const ImageForVerifyConf& conf) {
  if (mMode == 2 && !mActionStarted) {
    mSessionState.rtn = 0;
    mSessionState.isActionChanged = false;
    mSessionState.remainTimeoutMilliSecond = mpSessionValidator->GetTimeoutMilliSecond();
    return mSessionState;
  }
  if (mSessionState.sessionState != kSessionRunning) {
    TAVRI_LOG(kLogWarning) << "Can't process this frame, session state: "
                           << mSessionState.sessionState;
    mSessionState.rtn = status::kNotInitialized;
    return mSessionState;
  }

  // A configuration that cannot be converted is refused before anything is
  // allocated or kept, and the session does not move.
  const int refused = CheckFrameConfiguration(conf);
  if (refused != 0) {
    mSessionState.rtn = refused;
    return mSessionState;
  }

  ImageBaseCImg<unsigned char> rgb;
  ImageBaseCImg<unsigned char> gray;
  const int converted = ConvertFrame(data, length, conf, &rgb, &gray);
  if (converted == 0) {
    if (mFirstConf.imgWidth < 1) mFirstConf = conf;

    const int appended = mpVerifier->AppendFrame(rgb, gray);
    if (appended != 0) {
      TAVRI_LOG(kLogError) << "mpVerifier->AppendFrame returns " << appended;
    }
    FacialActionVerificationResult result;
    const int got = mpVerifier->GetFacialActionVerificationResult(&result);
    if (got != 0) {
      TAVRI_LOG(kLogError) << "mpVerifier->GetFacialActionVerificationResult returns " << got;
    }
    if (result.code == FacialActionVerificationResult::kRunning) result.code = 0;

    // A frame the verifier could not judge is not kept.
    if (appended == 0) {
      if (mpVerifier->HasNewInActionFrame()) {
        KeepFrame(data, length, &mInActionFrames, &mInActionInfos);
      }
      if (mpVerifier->HasNewFanpaiClsFrame()) KeepFrame(data, length, &mFanpaiFrames, &mFanpaiInfos);
    }
    mSessionState.actionResults.back() = result;
  }
  mFrameAppended = true;

  LivenessSessionState state = Update();
  // A frame that could not be converted still lets the action's time run.
  if (converted != 0 && state.rtn == 0) {
    state.rtn = converted;
    mSessionState.rtn = converted;
  }
  return state;
}

// Opens a new slot while there are fewer slots than actions drawn so far, and otherwise overwrites
// the newest one. With one action and one slot, a second wanted frame replaces the first, so the
// list never outgrows the number of actions.
void LivenessSessionManagerImpl::KeepFrame(const char* data, int length, KeptFrames* frames,
                                           KeptInfos* infos) {
  if (frames->size() < mSessionState.actionResults.size()) {
    frames->push_back(std::make_shared<OriginImageStruct>());
    infos->push_back(std::make_shared<ImageInfo>());
    infos->back()->mActionType = mSessionState.actionTypes.back();
  }
  OriginImageStruct& frame = *frames->back();
  // Copies the camera bytes, because the pictures are built long after this call and the caller
  // may reuse its buffer.
  frame.mData.assign(data, data + length);
  frame.mLength = length;
  // This face is in preview coordinates and must belong to the bytes just copied, so KeepFrame has
  // to run before the verifier receives another frame.
  const int rtn = mpVerifier->GetLastAppendedFaceResult(&infos->back()->mFaceResult);
  if (rtn != 0) TAVRI_LOG(kLogError) << "mpVerifier->GetLastAppendedFaceResult returns " << rtn;
}

LivenessSessionState LivenessSessionManagerImpl::UpdateSession() {
  try {
    return Update();
  } catch (const std::bad_alloc&) {
    mSessionState.rtn = status::kObjectMissing;
    return mSessionState;
  }
}

// Advances the session by one step, with or without a new frame. The status is cleared first and
// set again at the end, so an early return reports 0.
LivenessSessionState LivenessSessionManagerImpl::Update() {
  mSessionState.rtn = 0;
  if (mpVerifier == nullptr || mpActionGenerator == nullptr || mpSessionValidator == nullptr) {
    return mSessionState;
  }
  // Error codes are refreshed before the state check, so a finished or waiting session still
  // reports them.
  std::set<ErrorCodeOfInAction::ErrorCode> errors;
  mpVerifier->GetErrorCodeOfInAction(&errors);
  CopyErrorCodes(errors, &mSessionState.errorCodeOfInAction);

  if (mSessionState.sessionState != kSessionRunning || (mMode == 2 && !mActionStarted)) {
    return mSessionState;
  }

  LivenessSessionState& s = mSessionState;
  // The validator receives pointers to the action's code and the session state and may change
  // either. The branches below therefore act on what it leaves there, not on the verifier's result
  // alone.
  int rtn = mpSessionValidator->ValidateAction(mActionIndex, s.actionTypes.back(),
                                               &s.actionResults.back().code, &s.sessionState);
  if (s.sessionState == kSessionRunning) {
    if (IsActionOver(s.actionResults.back().code)) {
      FacialActionType next = kActionNone;
      const int drawn = mpActionGenerator->GenerateAction(&next);
      if (drawn != 0) {
        // No action left: the session cannot be passed any more.
        TAVRI_LOG(kLogError) << "无法生成动作, rtn = " << drawn;
        // The state changes here, so the second running check below is skipped: the index and
        // remaining time keep their last values, and the summary can be written in this same call.
        s.sessionState = kSessionFailed;
        rtn = drawn;
      } else {
        // Keeps mActionIndex equal to the position of the last list entry: it is 0 with one
        // action, and becomes 1 as the second is appended.
        mActionIndex += 1;
        const int action = next;
        rtn = mpVerifier->SetCurrentAction(&action);
        s.actionTypes.push_back(next);
        s.actionResults.push_back(FacialActionVerificationResult{0, 0.0});
        s.isActionChanged = true;
        // The new action waits for its own StartAction call.
        if (mMode == 2) mActionStarted = false;
      }
    } else if (mFrameAppended) {
      // Lowers the flag only once a frame has arrived since the last update. UpdateSession calls
      // between frames thus leave it raised, and a caller polling that way does not miss the new
      // action.
      s.isActionChanged = false;
    }
    if (s.sessionState == kSessionRunning) {
      s.currentActionIndex = mActionIndex;
      s.remainTimeoutMilliSecond = TruncateToInt(mpSessionValidator->GetRemainTimeoutMilliSecond());
    }
  }
  // Reached with a stopped session only in the call that stopped it, since later calls return
  // above. The files are therefore written once per session.
  if (s.sessionState != kSessionRunning && mSaveFrame) WriteSummaryFiles();

  mFrameAppended = false;
  mpVerifier->GetLastAppendedFaceResult(&s.lastFaceResult);
  s.rtn = rtn;
  return mSessionState;
}

void LivenessSessionManagerImpl::WriteSummaryFiles() {
  // Without a session directory the files would land in the working directory.
  if (mSessionDir.empty()) return;
  CreateDirectories(mSessionDir, false);
  std::string summary;
  // If the summary cannot be built it is left out, but the configuration is still saved.
  if (WriteSessionResultJson(&summary) == 0) {
    WriteStringToFile(mSessionDir + "session_result.json", summary);
  }
  mConfig.SaveToFile(mSessionDir + "session_config.json");
}

int LivenessSessionManagerImpl::WriteSessionResultJson(std::string* out) {
  if (out == nullptr) return status::kInvalidInput;
  return CatchJsonErrors([&] {
    JsonConfigHelper helper;
    Json::Value& root = helper.GetRoot();
    root = Json::Value(Json::objectValue);
    root["sessionState"] = mSessionState.sessionState;
    root["actionCounts"] = int(mSessionState.actionResults.size());
    Json::Value& types = root["action_list"] = Json::Value(Json::arrayValue);
    Json::Value& codes = root["actionResult"] = Json::Value(Json::arrayValue);
    Json::Value& confidences = root["actionNormalizedConfidence"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < mSessionState.actionResults.size(); ++i) {
      const FacialActionVerificationResult& r = mSessionState.actionResults[i];
      types.append(i < mSessionState.actionTypes.size() ? int(mSessionState.actionTypes[i]) : 0);
      codes.append(r.code);
      confidences.append(ConfidenceJson(r.normalizedConfidence));
    }
    return helper.ToCompactString(out);
  });
}

int LivenessSessionManagerImpl::GetImageCount() { return 0; }

// Fails for every index, in line with the count of 0. Kept pictures are obtained through the two
// list methods.
int LivenessSessionManagerImpl::GetImage(int index, ImageBaseCImg<unsigned char>* /*image*/,
                                         FaceResult* /*face*/) {
  TAVRI_LOG(kLogError) << "LivenessSessionManager::GetImage ### " << index << ", " << 0 << ", " << 0;
  return status::kIndexOutOfRange;
}

// Values other than 1 and 2 count as 1. The mode is fixed once a session has started, because a
// restart refills the action list without emptying it; a later call is ignored silently.
void LivenessSessionManagerImpl::SetMode(int mode) {
  if (mode != 1 && mode != 2) mode = 1;
  if (mSessionState.actionTypes.empty()) mMode = mode;
}

// Lets Update and AppendFrame proceed in mode 2. It has to be called again for each following
// action, as Update lowers the flag when it draws one.
void LivenessSessionManagerImpl::StartAction() { mActionStarted = true; }

int LivenessSessionManagerImpl::GetInActionImageList(std::vector<ImageInfo>* out) {
  return BuildImageList(mInActionFrames, mInActionInfos, false, out);
}

int LivenessSessionManagerImpl::GetFanpaiClsImageList(std::vector<ImageInfo>* out) {
  const int rtn = BuildImageList(mFanpaiFrames, mFanpaiInfos, true, out);
  if (rtn != 0) return rtn;
  // Whole entries are swapped, so mIndex still tells the position before the move.
  MoveFirstEyeBlinkFrameToFront(out);
  return status::kOk;
}

// Decodes each kept frame afresh on every call. If one picture fails, the entries finished before
// it remain in out, so the status must be checked before the list is used. With no kept frames the
// result is an empty list and success.
int LivenessSessionManagerImpl::BuildImageList(const KeptFrames& frames, const KeptInfos& infos,
                                               bool fanpai, std::vector<ImageInfo>* out) {
  if (out == nullptr) return status::kInvalidInput;
  out->clear();
  try {
    const ImageForVerifyConf& c = mFirstConf;
    // A quarter turn swaps the sides: a 640 x 480 camera frame turned by 90 degrees is 480 wide
    // and 640 high.
    const bool quarterTurn = c.preRotationDegree == 90 || c.preRotationDegree == 270;
    const int width = quarterTurn ? c.imgHeight : c.imgWidth;
    const int height = quarterTurn ? c.imgWidth : c.imgHeight;
    for (size_t i = 0; i < frames.size() && i < infos.size(); ++i) {
      const ImageInfo& kept = *infos[i];
      ImageInfo info;
      int rtn = MapFaceResultToOriginal(kept.mFaceResult, width, height, c.targetWidth,
                                        c.targetHeight, c.horizontalMargin,
                                        &info.mOriginFaceResult, c.horizontalPercent,
                                        c.verticalOffset);
      if (rtn != 0) return rtn;
      // The whole frame at full resolution, turned and mirrored like the preview.
      ImageBaseCImg<unsigned char> full, gray;
      // The frame is produced at the same width and height that were given to the mapping above,
      // so the mapped rectangle can be used directly on its pixels.
      rtn = PrepareImageFromAndroidCameraToRGB(
          reinterpret_cast<const unsigned char*>(frames[i]->mData.data()), frames[i]->mLength,
          &full, &gray, c.imgWidth, c.imgHeight, width, height, 1.0f, 0.0f, c.preRotationDegree, 0,
          c.shouldFlip);
      if (rtn != 0) return rtn;
      if (fanpai) {
        rtn = CropFaceForFanpai(full, info.mOriginFaceResult, &info.mCropImage, &info.mCropRect);
      } else {
        rtn = CropFaceForInAction(full, info.mOriginFaceResult, &info.mCropImage);
      }
      if (rtn != 0) return rtn;
      // Moving empties full, so this has to follow the crop.
      if (fanpai) info.mFullImage = std::move(full);
      // The preview coordinates are kept next to the mapped ones in mOriginFaceResult.
      info.mFaceResult = kept.mFaceResult;
      info.mIndex = int(i) + 1;
      info.mActionType = kept.mActionType;
      out->push_back(std::move(info));
    }
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
  return status::kOk;
}

// Produces the preview on which the verifier finds the face. MapFaceResultToOriginal must get the
// same target size, margin, percentage and offset, or its coordinates will not fit the frame.
int ConvertFrame(const char* data, int length, const ImageForVerifyConf& conf,
                 ImageBaseCImg<unsigned char>* rgb, ImageBaseCImg<unsigned char>* gray) {
  return PrepareImageFromAndroidCameraToRGB(
      reinterpret_cast<const unsigned char*>(data), length, rgb, gray, conf.imgWidth,
      conf.imgHeight, conf.targetWidth, conf.targetHeight, conf.horizontalPercent,
      conf.verticalOffset, conf.preRotationDegree, conf.horizontalMargin, conf.shouldFlip);
}

namespace {

// MapFaceResultToOriginal over a checked geometry; the copy may throw.
int MapCheckedFace(const FaceResult& in, int frameWidth, int frameHeight, int targetWidth,
                   int targetHeight, int horizontalMargin, FaceResult* out,
                   float horizontalPercent, float verticalOffset) {
  *out = in;
  const float w = float(frameWidth);
  const float h = float(frameHeight);
  const float hp = std::min(horizontalPercent, 1.0f);
  const float vo = verticalOffset;
  const int offsetX = RoundHalfAwayFromZero(double(w * (1.0f - hp) * 0.5f));
  const int offsetY = RoundHalfAwayFromZero(double(h * vo));
  const double scaleX = double(w * hp / float(targetWidth));
  const double scaleY = double(h * (1.0f - vo) / float(targetHeight));

  if (out->mFaceDet.mEnabled) {
    Rect& r = out->mFaceDet.mDetRect;
    r.x = ClampToInt(int64_t(r.x) - horizontalMargin + offsetX);
    r.y = ClampToInt(int64_t(r.y) + offsetY);
    r.ScaleX(scaleX);
    r.ScaleY(scaleY);
  }
  if (out->mFaceAlign.mEnabled) {
    FacialLandmarks& landmarks = out->mFaceAlign.mLandmarks;
    std::vector<std::string> names;
    int rtn = landmarks.GetNames(&names);
    if (rtn != 0) return rtn;
    for (const std::string& name : names) {
      Point2Df p;
      rtn = landmarks.GetPoint(name, &p);
      if (rtn != 0) return rtn;
      p.x = (p.x - horizontalMargin + offsetX) * scaleX;
      p.y = (p.y + offsetY) * scaleY;
      rtn = landmarks.SetPoint(name, p);
      if (rtn != 0) return rtn;
    }
    rtn = landmarks.GetFaceRect(&landmarks.mFaceRect, 0);
    if (rtn != 0) return rtn;
  }
  return status::kOk;
}

}  // namespace

int MapFaceResultToOriginal(const FaceResult& in, int frameWidth, int frameHeight,
                            int targetWidth, int targetHeight, int horizontalMargin,
                            FaceResult* out, float horizontalPercent, float verticalOffset) {
  if (out == nullptr) return status::kInvalidInput;
  const int checked = CheckFrameGeometry(frameWidth, frameHeight, targetWidth, targetHeight,
                                         horizontalMargin, horizontalPercent, verticalOffset);
  if (checked != 0) return checked;
  try {
    return MapCheckedFace(in, frameWidth, frameHeight, targetWidth, targetHeight,
                          horizontalMargin, out, horizontalPercent, verticalOffset);
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  }
}

Json::Value ConfidenceJson(double confidence) {
  return std::isfinite(confidence) && confidence > 1e-20 ? Json::Value(confidence) : Json::Value(0);
}

int CropFaceForInAction(const ImageBaseCImg<unsigned char>& image, const FaceResult& face,
                        ImageBaseCImg<unsigned char>* crop) {
  if (crop == nullptr) return status::kInvalidInput;
  if (!FaceBoxWithinLimits(face.mFaceDet.mDetRect)) return status::kInvalidValue;
  Rect r = face.mFaceDet.mDetRect;
  int rtn = r.ScaleAroundCenter(kInActionScale);
  if (rtn != 0) return rtn;
  rtn = image.GetCrop(crop, r);
  if (rtn != 0) return rtn;
  return crop->Resize(kInActionSide, kInActionSide, kNearestNeighbour);
}

int CropFaceForFanpai(const ImageBaseCImg<unsigned char>& image, const FaceResult& face,
                      ImageBaseCImg<unsigned char>* crop, Rect* cropRect) {
  if (crop == nullptr || cropRect == nullptr) return status::kInvalidInput;
  const Rect& det = face.mFaceDet.mDetRect;
  if (det.width == 0 || det.height == 0) return status::kInvalidInput;
  if (!FaceBoxWithinLimits(det)) return status::kInvalidValue;
  Rect r = det;
  int rtn = r.ScaleAroundCenter(kFanpaiScale);
  if (rtn != 0) return rtn;
  rtn = image.GetCrop(crop, r);
  if (rtn != 0) return rtn;
  rtn = crop->Resize(kFanpaiSide, kFanpaiSide, kNearestNeighbour);
  if (rtn != 0) return rtn;

  const Rect c = r.GetIntersection(Rect(0, 0, image.GetWidth(), image.GetHeight()));
  // Signed 64-bit corners: the crop may end left of or above the face.
  const int64_t x = det.x, y = det.y, w = det.width, h = det.height;
  const int64_t cx = c.x, cy = c.y, cw = c.width, ch = c.height;
  const double sx = 227.0 / double(w);
  const double sy = 227.0 / double(h);
  const int64_t left = TruncateToInt(double(x - cx) * sx);
  const int64_t right = TruncateToInt(double(cx + cw - w - x) * sx);
  const int64_t top = TruncateToInt(double(y - cy) * sy);
  const int64_t bottom = TruncateToInt(double(cy + ch - h - y) * sy);
  *cropRect = Rect(ClampToInt(136 - left), ClampToInt(136 - top), ClampToUnsigned(left + 227 + right),
                   ClampToUnsigned(top + 227 + bottom));
  return status::kOk;
}

int GetEyeCenters(const FaceResult& face, std::vector<Point2Df>* centers) {
  if (centers == nullptr) return status::kInvalidInput;
  const FacialLandmarks& l = face.mFaceAlign.mLandmarks;
  // Entry 0 comes from the left_eye landmarks and entry 1 from the right_eye ones. Both entries
  // exist whatever the lookups return.
  centers->assign(2, Point2Df());
  Midpoint(l, "left_eye_left", "left_eye_right", &(*centers)[0]);
  return Midpoint(l, "right_eye_left", "right_eye_right", &(*centers)[1]);
}

int GetMouthCenter(const FaceResult& face, Point2Df* center) {
  if (center == nullptr) return status::kInvalidInput;
  return Midpoint(face.mFaceAlign.mLandmarks, "mouth_left", "mouth_right", center);
}

int GetChinPoint(const FaceResult& face, Point2Df* chin) {
  if (chin == nullptr) return status::kInvalidInput;
  return face.mFaceAlign.mLandmarks.GetPoint("chin", chin);
}

// The codes come out in the set's ascending order. An empty set becomes a single kNone, so readers
// of the vector find at least one entry.
void CopyErrorCodes(const std::set<ErrorCodeOfInAction::ErrorCode>& codes,
                    std::vector<ErrorCodeOfInAction::ErrorCode>* out) {
  if (out == nullptr) return;
  out->assign(codes.begin(), codes.end());
  if (out->empty()) out->push_back(ErrorCodeOfInAction::kNone);
}

// Swaps instead of shifting, so the displaced picture takes the blink's place: first, second,
// blink becomes blink, second, first. Lists with fewer than two entries are left as they are.
void MoveFirstEyeBlinkFrameToFront(std::vector<ImageInfo>* list) {
  if (list == nullptr) return;
  for (size_t i = 1; i < list->size(); ++i) {
    if ((*list)[i].mActionType == kActionBlink) {
      std::swap((*list)[0], (*list)[i]);
      return;
    }
  }
}

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
