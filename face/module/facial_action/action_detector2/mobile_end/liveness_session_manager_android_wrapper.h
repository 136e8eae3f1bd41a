// The object a Java application holds for one liveness service: it builds
// the action generator, the session validator, the facial action verifier
// and the session manager from the initialisation JSON, passes camera frames
// through, answers the session-state JSON and hands out the kept pictures and
// the verification package. Every method but GetImageCount and
// SetFaceLocation runs in a crash guard: a fatal signal inside gives the
// method's default result and "**FATAL ERROR: <message>" on standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/image/image_base_cimg.h"
#include "common/image/image_helper.h"
#include "face/module/facial_action/action_detector2/action_generator.h"
#include "face/module/facial_action/action_detector2/facial_action_verifier.h"
#include "face/module/facial_action/action_detector2/liveness_session_manager.h"
#include "face/module/facial_action/action_detector2/session_validator.h"
#include "face/module/verification_package/liveness_encrypt_impl.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {

// A picture handed to Java: width x height ARGB ints (ConvertImageToBGRA),
// row by row. The pixel array is new[]-allocated and belongs to whoever
// receives the record; copies of a record share it.
struct FacialActionCapturedFrame {
  double recQuality = 0.0;
  int width = 0;
  int height = 0;
  int32_t* pPixels = nullptr;
  int faceRectX = 0;
  int faceRectY = 0;
  int faceRectW = 0;
  int faceRectH = 0;
};

// Makes and initialises the verifier from the completed "facial_action_verifier"
// object ("model_path", "action_config_path", "action_model_config_path",
// "action_runtime_config_path"); a non-zero status refuses it.
using FacialActionVerifierFactory =
    std::function<int(const Json::Value& config, std::shared_ptr<IFacialActionVerifier>* verifier)>;

// Makes the session manager over the three collaborators (not yet
// initialised); the wrapper owns the collaborators and outlives the manager.
using LivenessSessionManagerFactory = std::function<std::shared_ptr<ILivenessSessionManager>(
    IFacialActionVerifier* verifier, IActionGenerator* generator, ISessionValidator* validator)>;

class LivenessSessionManagerAndroidWrapper {
 public:
  // Verifiers come from InitFacialActionVerifier, managers are
  // LivenessSessionManagerImpl; for tests, from the given factories.
  LivenessSessionManagerAndroidWrapper();
  explicit LivenessSessionManagerAndroidWrapper(FacialActionVerifierFactory factory);
  LivenessSessionManagerAndroidWrapper(FacialActionVerifierFactory factory,
                                       LivenessSessionManagerFactory managerFactory);
  virtual ~LivenessSessionManagerAndroidWrapper();
  LivenessSessionManagerAndroidWrapper(const LivenessSessionManagerAndroidWrapper&) = delete;
  LivenessSessionManagerAndroidWrapper& operator=(const LivenessSessionManagerAndroidWrapper&) =
      delete;

  // Builds a new set of collaborators and starts a session. The new set
  // replaces the running one only when every step succeeded; a failure
  // (status returned) keeps the earlier set and storage directory.
  virtual int Init(const std::string& text);
  virtual int RestartSession();
  // The session-state JSON after the frame; "rtn" -10007 before Init, -10031
  // for a configuration CheckFrameConfiguration refuses (neither kept for the
  // positions nor handed to the verifier).
  virtual std::string AppendFrame(const char* data, int length, ImageForVerifyConf conf,
                                  int frameIndex, int64_t timestampMs, int unused, bool saveFrame);
  // The converted frame's R, G and B planes below dir1/dir2 of the dump
  // directory (the configuration's margin taken as 0); the conversion's
  // status; -10008 when memory runs out.
  virtual int SaveFrame(const char* data, int length, const ImageForVerifyConf& conf,
                        int frameIndex, int64_t timestampMs, const std::string& dir1,
                        const std::string& dir2);
  virtual int SaveRaw(const char* data, int length, int frameIndex, int64_t timestampMs,
                      const std::string& dir1, const std::string& dir2,
                      const std::string& extension);
  virtual std::string GetLivenessResult();
  virtual int GetImageCount();
  virtual FacialActionCapturedFrame GetImage(int index);
  virtual std::vector<FacialActionCapturedFrame> GetFanpaiClsImageList(int maxCount);
  virtual std::vector<FacialActionCapturedFrame> GetInActionImageList();
  // Base64 of the version's package; empty when a JSON text is unusable.
  virtual std::string GetVerificationPackage(const std::string& sessionId, const std::string& info,
                                             const std::string& inActionJson,
                                             const std::string& fanpaiJson, int version);
  virtual void SetFaceLocation(float x, float y, float w, float h);
  virtual std::string SessionStateToJson(const LivenessSessionState& state);

  int SaveBytes(const char* data, int length, const std::string& dir, const std::string& name);
  // -10002 for an index outside the last GetFanpaiClsImageList.
  int SaveFanpaiClsFaceResult(int index, const std::string& dir);

  // The default factory: reads the verifier's configuration files, merges
  // the runtime override over them when it exists (logged as a warning),
  // sets "common_path" to the model directory, loads the parameter and model
  // sets and initialises a FacialActionVerifier. *verifier is set only on
  // success; a failure returns the failing step's status.
  static int InitFacialActionVerifier(const Json::Value& config,
                                      std::shared_ptr<IFacialActionVerifier>* verifier);

 private:
  int InitBody(const std::string& text, volatile int* reached);
  std::string AppendFrameBody(const char* data, int length, const ImageForVerifyConf& conf,
                              int frameIndex, int64_t timestampMs, bool saveFrame);
  void WriteStateJson(const LivenessSessionState& state, Json::Value* root);
  void DumpFaceResult(const LivenessSessionState& state, int frameIndex, int64_t timestampMs);
  int SaveFrameBody(const char* data, int length, const ImageForVerifyConf& conf, int frameIndex,
                    int64_t timestampMs, const std::string& dir1, const std::string& dir2);
  int SaveFanpaiBody(int index, const std::string& dir);
  void PackageBody(const std::string& sessionId, const std::string& info,
                   const std::string& inActionJson, const std::string& fanpaiJson, int version,
                   std::string* out);
  // The dump directory of this wrapper, ending in '/'.
  std::string DumpRoot() const;
  // The state of a wrapper without a session: not initialised, "rtn" -10007.
  LivenessSessionState NoSessionState() const;

  FacialActionVerifierFactory mFactory;
  LivenessSessionManagerFactory mManagerFactory;
  std::string mSdcardPath;
  std::string mSessionName;
  std::string mActionDirName;
  int mLastActionResult = 0;
  std::shared_ptr<IFacialActionVerifier> mVerifier;
  std::shared_ptr<IActionGenerator> mActionGenerator;
  std::shared_ptr<ImageForVerifyConf> mImageConf;
  std::shared_ptr<ISessionValidator> mSessionValidator;
  std::shared_ptr<ILivenessSessionManager> mSessionManager;
  std::vector<ImageInfo> mFanpaiImageList;
  LivenessEncrypt_Impl mEncrypt;
  float mFaceLocationX = -1.0f;
  float mFaceLocationY = -1.0f;
  float mFaceLocationW = -1.0f;
  float mFaceLocationH = -1.0f;
};

// The picture record of an image: its size and a new array of its pixels.
FacialActionCapturedFrame MakeCapturedFrame(const ImageBaseCImg<unsigned char>& image);

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
