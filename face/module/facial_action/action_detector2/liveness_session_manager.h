// One liveness session: a sequence of facial actions judged frame by frame.
// The manager converts each camera frame, lets the verifier judge it, keeps
// raw copies of the frames worth keeping, lets the validator turn the
// verifier's result into the session state and draws the next action when
// one ends. On request it rebuilds face crops from the kept frames.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/image/image_helper.h"
#include "common/utility/geometry.h"
#include "face/common/face_result.h"
#include "face/module/facial_action/action_detector2/action_generator.h"
#include "face/module/facial_action/action_detector2/facial_action_type.h"
#include "face/module/facial_action/action_detector2/facial_action_verifier.h"
#include "face/module/facial_action/action_detector2/session_validator.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {

struct LivenessSessionState {
  int rtn = 0;
  int sessionState = kSessionNotInitialized;
  bool isActionChanged = false;
  int currentActionIndex = 0;
  // The actions drawn so far; the last is the current one.
  std::vector<FacialActionType> actionTypes;
  // One per action: code 0 while running, else 1000, 1001 or 1003.
  std::vector<FacialActionVerificationResult> actionResults;
  int remainTimeoutMilliSecond = 0;
  // The last frame's in-action errors, ascending; a single 0 when none.
  std::vector<ErrorCodeOfInAction::ErrorCode> errorCodeOfInAction;
  // In the pixel grid of the converted frame.
  FaceResult lastFaceResult;
};

// The raw camera bytes of one kept frame.
struct OriginImageStruct {
  std::vector<char> mData;
  int mLength = 0;
};

// One kept frame and the pictures built from it.
struct ImageInfo {
  ImageBaseCImg<unsigned char> mCropImage;  // 300 x 300 in-action, 500 x 500 fanpai
  ImageBaseCImg<unsigned char> mFullImage;  // fanpai only: the whole re-converted frame
  FaceResult mFaceResult;                   // in the converted frame's grid
  FaceResult mOriginFaceResult;             // in the camera frame's grid (turned)
  int mIndex = 0;                           // 1-based position when the list was built
  int mActionType = 0;
  Rect mCropRect;  // fanpai only: the crop's extent in the ideal 500 x 500 face frame
};

class ILivenessSessionManager {
 public:
  virtual ~ILivenessSessionManager() = default;

  virtual int Init(const Json::Value& config) = 0;
  virtual int RestartSession() = 0;
  virtual LivenessSessionState AppendFrame(const char* data, int length,
                                           const ImageForVerifyConf& conf) = 0;
  virtual LivenessSessionState UpdateSession() = 0;
  virtual int GetImageCount() = 0;
  virtual int GetImage(int index, ImageBaseCImg<unsigned char>* image, FaceResult* face) = 0;
  virtual void SetMode(int mode) = 0;
  virtual void StartAction() = 0;
  virtual int GetInActionImageList(std::vector<ImageInfo>* out) = 0;
  virtual int GetFanpaiClsImageList(std::vector<ImageInfo>* out) = 0;
};

class LivenessSessionManagerImpl : public ILivenessSessionManager {
 public:
  // The collaborators belong to the caller and must outlive the manager.
  LivenessSessionManagerImpl(IFacialActionVerifier* verifier, IActionGenerator* generator,
                             ISessionValidator* validator);

  // -10008 when a collaborator is missing; else the status of RestartSession.
  int Init(const Json::Value& config) override;
  // Starts a new session: reads the manager's settings, initialises generator
  // and validator, draws the first action. The kept frames of the previous
  // session are dropped. A failure leaves the session not initialised.
  int RestartSession() override;
  LivenessSessionState AppendFrame(const char* data, int length,
                                   const ImageForVerifyConf& conf) override;
  LivenessSessionState UpdateSession() override;
  // 0: the manager keeps no general picture list.
  int GetImageCount() override;
  // -10002 for every index.
  int GetImage(int index, ImageBaseCImg<unsigned char>* image, FaceResult* face) override;
  // 1 continuous, 2 each action waits for StartAction; taken only before Init.
  void SetMode(int mode) override;
  void StartAction() override;
  // The kept frames as 300 x 300 face crops, one per action that had one.
  int GetInActionImageList(std::vector<ImageInfo>* out) override;
  // The kept frames as 500 x 500 crops with their full frames; the first
  // blink frame is moved to the front.
  int GetFanpaiClsImageList(std::vector<ImageInfo>* out) override;

  // The session summary as a compact JSON text.
  int WriteSessionResultJson(std::string* out);

 private:
  using KeptFrames = std::vector<std::shared_ptr<OriginImageStruct>>;
  using KeptInfos = std::vector<std::shared_ptr<ImageInfo>>;

  int StartSession();
  LivenessSessionState AppendConvertedFrame(const char* data, int length,
                                            const ImageForVerifyConf& conf);
  LivenessSessionState Update();
  void KeepFrame(const char* data, int length, KeptFrames* frames, KeptInfos* infos);
  void WriteSummaryFiles();
  int BuildImageList(const KeptFrames& frames, const KeptInfos& infos, bool fanpai,
                     std::vector<ImageInfo>* out);

  IFacialActionVerifier* mpVerifier;
  IActionGenerator* mpActionGenerator;
  ISessionValidator* mpSessionValidator;
  LivenessSessionState mSessionState;
  int mActionIndex = 0;
  bool mFrameAppended = false;
  JsonConfigHelper mConfig;
  bool mSaveFrame = false;
  std::string mSaveFrameDir;
  std::string mSessionDir;
  int mMode = 1;
  bool mActionStarted = true;
  ImageForVerifyConf mFirstConf;
  KeptFrames mInActionFrames;
  KeptInfos mInActionInfos;
  KeptFrames mFanpaiFrames;
  KeptInfos mFanpaiInfos;
};

// The camera frame converted by conf's nine values into an RGB and a grey
// image (PrepareImageFromAndroidCameraToRGB).
int ConvertFrame(const char* data, int length, const ImageForVerifyConf& conf,
                 ImageBaseCImg<unsigned char>* rgb, ImageBaseCImg<unsigned char>* gray);

// Maps a face found in the converted frame to the turned camera frame of
// frameWidth x frameHeight, in single precision: offsets added first, then
// scaled. A horizontal percent above 1 counts as 1, as in the conversion.
// -10031 for a geometry CheckFrameGeometry refuses; landmark failures are
// returned; -10008 when memory runs out.
int MapFaceResultToOriginal(const FaceResult& in, int frameWidth, int frameHeight,
                            int targetWidth, int targetHeight, int horizontalMargin,
                            FaceResult* out, float horizontalPercent, float verticalOffset);

// A confidence as the session texts write it: the number when it is finite
// and exceeds 1e-20, else the integer 0.
Json::Value ConfidenceJson(double confidence);

// The face box widened by 300/227 about its centre, cut out (outside pixels
// 0) and resized to 300 x 300 by nearest neighbour. Both crops refuse (-10031)
// a face box larger than the largest camera frame (limits::kMaxPictureSide,
// limits::kMaxPicturePixels), before anything is allocated.
int CropFaceForInAction(const ImageBaseCImg<unsigned char>& image, const FaceResult& face,
                        ImageBaseCImg<unsigned char>* crop);

// The face box widened by 500/227, cut out and resized to 500 x 500; cropRect
// is the part of the ideal 500 x 500 face frame (face at (136, 136), size
// 227 x 227) that lies inside the image. -10000 for an empty face box.
int CropFaceForFanpai(const ImageBaseCImg<unsigned char>& image, const FaceResult& face,
                      ImageBaseCImg<unsigned char>* crop, Rect* cropRect);

// Midpoints of the eye corners (left eye first), of the mouth corners, and
// the chin. An absent landmark counts as (0, 0); the status of the last
// lookup is returned.
int GetEyeCenters(const FaceResult& face, std::vector<Point2Df>* centers);
int GetMouthCenter(const FaceResult& face, Point2Df* center);
int GetChinPoint(const FaceResult& face, Point2Df* chin);

// The set in ascending order, or the single value 0 when it is empty.
void CopyErrorCodes(const std::set<ErrorCodeOfInAction::ErrorCode>& codes,
                    std::vector<ErrorCodeOfInAction::ErrorCode>* out);

// Swaps the first blink entry from position 1 on with entry 0.
void MoveFirstEyeBlinkFrameToFront(std::vector<ImageInfo>* list);

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
