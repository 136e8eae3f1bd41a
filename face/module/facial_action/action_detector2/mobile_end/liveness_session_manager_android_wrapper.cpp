#include "face/module/facial_action/action_detector2/mobile_end/liveness_session_manager_android_wrapper.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <new>
#include <utility>

#include "common/config/json_config_helper.h"
#include "common/platform/crash_guard.h"
#include "common/utility/dump_file.h"
#include "common/utility/file_utility.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"
#include "common/utility/string_utility.h"
#include "common/utility/time_utility.h"

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

using platform::CrashGuard;

constexpr int kStoredNothing = status::kInvalidInput;  // a crash before any status

// A caught crash: the message on standard error, and in the log for the
// methods that hand out pictures.
void ReportCrash(const CrashGuard& guard, bool pictureMethod) {
  const std::string message = guard.Message();
  std::fprintf(stderr, "**FATAL ERROR: %s\n", message.c_str());
  if (pictureMethod) TAVRI_LOG(kLogError) << "NATIVE ERROR: " << message;
}

// A crash must not look like success. The stored status is 0 when nothing was stored yet and also
// when the last finished step succeeded, so 0 becomes kStoredNothing; a non-zero status is passed
// on unchanged.
int CrashStatus(int reached) { return reached != 0 ? reached : kStoredNothing; }

// Fills the three file paths of the "facial_action_verifier" object with
// their defaults and writes them back under the keys the verifier reads.
int CompleteVerifierConfig(const Json::Value& in, Json::Value* out) {
  JsonConfigHelper config;
  config.SetRoot(in);
  std::string modelPath;
  // model_path has no default, because the three fallbacks are built from it; its error ends the
  // whole completion.
  int rtn = config.GetString("model_path", &modelPath);
  if (rtn != 0) return rtn;
  // The runtime path is read under "action_config_runtime_path" but written under
  // "action_runtime_config_path", the key InitFacialActionVerifier asks for; the other two use one
  // name for both. With model_path "/m" and no other keys, the runtime fallback is
  // "/m/../temp/action_set_runtime_config_android.json", beside the model directory and not inside
  // it.
  struct Path {
    const char* readKey;
    const char* writeKey;
    std::string fallback;
    std::string value;
  } paths[] = {
      {"action_config_path", "action_config_path", modelPath + "/action_set_config_android.json", ""},
      {"action_config_runtime_path", "action_runtime_config_path",
       modelPath + "/" + "../temp/action_set_runtime_config_android.json", ""},
      {"action_model_config_path", "action_model_config_path",
       modelPath + "/action_set_model_config_android.json", ""},
  };
  for (Path& p : paths) {
    // A missing key is fine and leaves value empty, but a key that is present and cannot be read
    // as a string is an error rather than a reason for the default.
    if (config.HasKey(p.readKey)) {
      rtn = config.GetString(p.readKey, &p.value);
      if (rtn != 0) return rtn;
    }
    // An empty string in the configuration counts as not given, so it gets the fallback too.
    if (p.value.empty()) p.value = p.fallback;
  }
  *out = in;
  // The paths go into a copy of the whole object, so its other members reach the verifier
  // untouched. On the error returns above, out has not been written.
  for (const Path& p : paths) (*out)[p.writeKey] = p.value;
  return status::kOk;
}

// Whether the "action_generator" object names a fixed action list.
bool HasFixedActionList(const Json::Value& root) {
  // The object test comes first because JsonCpp raises an error when isMember is called on a value
  // that is neither an object nor null.
  if (!root.isObject() || !root.isMember("action_generator")) return false;
  const Json::Value& generator = root["action_generator"];
  return generator.isObject() && generator.isMember("action_list");
}

// The "jpeg_list" of a package request, checked against the pictures kept.
bool JpegList(const Json::Value& root, size_t kept, const char* which, std::vector<std::string>* out) {
  const Json::Value& list = root["jpeg_list"];
  if (!list.isArray()) {
    TAVRI_LOG(kLogError) << which << " jpeg_list is not an array";
    return false;
  }
  // Entry i belongs to picture i, so there may be fewer entries than pictures but not more. With 5
  // pictures kept, 3 entries select pictures 0 to 2 and 6 entries are refused. PackageBody relies
  // on this when it indexes its picture lists without a further check.
  if (list.size() > kept) {
    TAVRI_LOG(kLogError) << which << " jpeg_list holds " << list.size() << " entries for " << kept
                         << " pictures";
    return false;
  }
  out->clear();
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    // A wrong entry rejects the whole list; out may then hold the entries before it, so a caller
    // must not use it after false.
    if (!list[i].isString()) {
      TAVRI_LOG(kLogError) << which << " jpeg_list entry " << i << " is not a string";
      return false;
    }
    out->push_back(list[i].asString());
  }
  return true;
}

}  // namespace

// Copies the picture into a new array with one int32_t per pixel, its four bytes being the BGRA
// channels. The array comes from new[] and leaves as a raw pointer in the frame, so whoever
// receives the frame has to release it with delete[].
FacialActionCapturedFrame MakeCapturedFrame(const ImageBaseCImg<unsigned char>& image) {
  FacialActionCapturedFrame frame;
  frame.width = int(image.GetWidth());
  frame.height = int(image.GetHeight());
  // The trailing parentheses zero the pixels. For an empty picture this is a zero-length array,
  // whose pointer is still not null, and the conversion below is skipped.
  frame.pPixels = new int32_t[size_t(frame.width) * size_t(frame.height)]();
  if (frame.width > 0 && frame.height > 0) {
    ConvertImageToBGRA(image, 0, reinterpret_cast<unsigned char*>(frame.pPixels));
  }
  return frame;
}

LivenessSessionManagerAndroidWrapper::LivenessSessionManagerAndroidWrapper()
    : LivenessSessionManagerAndroidWrapper(&InitFacialActionVerifier) {}

// Supplies the standard manager implementation; the constructor below takes both factories, so
// either the verifier or the manager can be replaced.
LivenessSessionManagerAndroidWrapper::LivenessSessionManagerAndroidWrapper(
    FacialActionVerifierFactory factory)
    : LivenessSessionManagerAndroidWrapper(
          std::move(factory), [](IFacialActionVerifier* verifier, IActionGenerator* generator,
                                 ISessionValidator* validator) -> std::shared_ptr<ILivenessSessionManager> {
            return std::make_shared<LivenessSessionManagerImpl>(verifier, generator, validator);
          }) {}

// The session name is taken from the clock once, here, so the dumps of one wrapper share a
// directory name across RestartSession and repeated Init calls.
LivenessSessionManagerAndroidWrapper::LivenessSessionManagerAndroidWrapper(
    FacialActionVerifierFactory factory, LivenessSessionManagerFactory managerFactory)
    : mFactory(std::move(factory)),
      mManagerFactory(std::move(managerFactory)),
      mSessionName(TimeToString(time_t(GetCurrentTimeInSeconds()), 8)) {}

LivenessSessionManagerAndroidWrapper::~LivenessSessionManagerAndroidWrapper() {
  // The manager holds plain pointers to the other three.
  mSessionManager.reset();
  mVerifier.reset();
  mActionGenerator.reset();
  mSessionValidator.reset();
  mImageConf.reset();
}

int LivenessSessionManagerAndroidWrapper::Init(const std::string& text) {
  // Lives in this frame and is volatile so that the last status InitBody stored can still be read
  // after a crash has abandoned that body.
  volatile int reached = 0;
  CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) return InitBody(text, &reached);
  ReportCrash(guard, false);
  return CrashStatus(reached);
}

// Builds the complete new set in local variables and touches the members only at the end, so a
// failed Init leaves an earlier session usable. Each step stores its status in reached before
// testing it, which gives Init something to report if a later step crashes.
int LivenessSessionManagerAndroidWrapper::InitBody(const std::string& text, volatile int* reached) {
  try {
    JsonConfigHelper config;
    // A text that does not parse has no "sdcard_path".
    config.LoadFromString(text, true);
    std::string sdcardPath;
    int rtn = CatchJsonErrors([&] { return config.GetString("sdcard_path", &sdcardPath); });
    if ((*reached = rtn) != 0) return rtn;

    Json::Value verifierConfig;
    bool hasVerifierConfig = false;
    rtn = CatchJsonErrors([&] {
      // A missing verifier object is not reported here; it becomes kJsonKeyMissing further down,
      // after the action generator has been chosen.
      if (!config.HasKey("facial_action_verifier")) return 0;
      hasVerifierConfig = true;
      Json::Value& member = config.GetRoot()["facial_action_verifier"];
      const int completed = CompleteVerifierConfig(member, &verifierConfig);
      // The completed object goes back into the root, so manager->Init sees the same filled-in
      // paths as the verifier factory.
      if (completed == 0) member = verifierConfig;
      return completed;
    });
    if ((*reached = rtn) != 0) return rtn;

    std::shared_ptr<IActionGenerator> generator;
    rtn = CatchJsonErrors([&] {
      Json::Value& root = config.GetRoot();
      const std::string serialList = sdcardPath + "/" + "serialList.json";
      // The order decides which source wins: a fixed list in the given text, then serialList.json
      // in sdcard_path, then the ordinary generator. The file is therefore not looked at when the
      // text already names an action_list.
      if (HasFixedActionList(root)) {
        generator = std::make_shared<ActionGeneratorImplFixed>();
      } else if (FileExists(serialList)) {
        JsonConfigHelper list;
        list.LoadFromFile(serialList);
        // Replaces the whole action_generator object instead of merging, so nothing else the text
        // said about the generator remains. The manager receives the list through this root.
        root["action_generator"] = list.GetRoot();
        TAVRI_LOG(kLogWarning) << "fixed action list from " << serialList
                               << " replaces the action generator";
        generator = std::make_shared<ActionGeneratorImplFixed>();
      } else {
        generator = std::make_shared<ActionGeneratorImpl>();
      }
      return 0;
    });
    if ((*reached = rtn) != 0) return rtn;
    auto validator = std::make_shared<SessionValidatorImpl>();

    std::shared_ptr<IFacialActionVerifier> verifier;
    rtn = hasVerifierConfig ? mFactory(verifierConfig, &verifier) : status::kJsonKeyMissing;
    // A factory that reports 0 without delivering an object counts as a failure, since the manager
    // and AppendFrameBody use the verifier without testing it.
    if (rtn == 0 && verifier == nullptr) rtn = status::kObjectMissing;
    if ((*reached = rtn) != 0) return rtn;

    // The manager gets plain pointers and owns none of the three. It is declared last, so on an
    // early return it is destroyed before them; on success, moving the shared pointers into the
    // members leaves the objects at the same addresses.
    std::shared_ptr<ILivenessSessionManager> manager =
        mManagerFactory(verifier.get(), generator.get(), validator.get());
    rtn = manager != nullptr ? manager->Init(config.GetRoot()) : status::kObjectMissing;
    if ((*reached = rtn) != 0) return rtn;

    // Everything worked: the new set replaces the old, whose manager goes
    // first since it points at the old collaborators.
    mSessionManager.reset();
    mVerifier = std::move(verifier);
    mActionGenerator = std::move(generator);
    mSessionValidator = std::move(validator);
    mSessionManager = std::move(manager);
    mSdcardPath = std::move(sdcardPath);
    return status::kOk;
  } catch (const std::bad_alloc&) {
    return *reached = status::kObjectMissing;
  }
}

// The default verifier factory. It reads four paths, loads the parameter and model files, adjusts
// both JSON trees, and passes them as text to the parameter and model sets that initialise the
// verifier. The first failing step returns its status, and the output pointer is assigned only
// after everything has succeeded.
int LivenessSessionManagerAndroidWrapper::InitFacialActionVerifier(
    const Json::Value& config, std::shared_ptr<IFacialActionVerifier>* verifier) {
  if (verifier == nullptr) return status::kInvalidInput;
  std::string modelPath, paramPath, modelConfigPath, runtimePath;
  JsonConfigHelper verifierConfig;
  int rtn = CatchJsonErrors([&] {
    verifierConfig.SetRoot(config);
    const std::pair<const char*, std::string*> keys[] = {
        {"model_path", &modelPath},
        {"action_config_path", &paramPath},
        {"action_model_config_path", &modelConfigPath},
        {"action_runtime_config_path", &runtimePath}};
    for (const auto& key : keys) {
      // All four keys are required here; CompleteVerifierConfig has already filled in the three
      // that may be left out.
      const int got = verifierConfig.GetString(key.first, key.second);
      if (got != 0) return got;
    }
    return 0;
  });
  if (rtn != 0) return rtn;
  JsonConfigHelper param, model;
  rtn = param.LoadFromFile(paramPath);
  if (rtn != 0) return rtn;
  rtn = model.LoadFromFile(modelConfigPath);
  if (rtn != 0) return rtn;
  rtn = CatchJsonErrors([&] {
    JsonConfigHelper runtime;
    // The runtime file is optional: if it does not exist or does not load, the parameters are used
    // as they are and no error results. It is merged into the parameters only, not into the model
    // configuration.
    if (FileExists(runtimePath) && runtime.LoadFromFile(runtimePath) == 0) {
      TAVRI_LOG(kLogWarning) << "runtime override " << runtimePath
                             << " merged over the action configuration";
      JsonConfigHelper::Merge(param.GetRoot(), runtime.GetRoot());
    }
    // Set after the merge, so a common_path in the runtime file has no effect. The slash is added
    // because model_path is taken without one: "/m" becomes "/m/".
    param.GetRoot()["common_path"] = modelPath + "/";
    model.GetRoot()["common_path"] = modelPath + "/";
    return 0;
  });
  if (rtn != 0) return rtn;
  std::string paramText, modelText;
  if ((rtn = param.ToCompactString(&paramText)) != 0) return rtn;
  if ((rtn = model.ToCompactString(&modelText)) != 0) return rtn;
  // Both sets live for this call only: the verifier copies the parameters
  // and the models stay in the model map.
  FacialActionVerifierParam paramSet;
  if ((rtn = paramSet.Load(paramText)) != 0) return rtn;
  FacialActionVerifierModel modelSet;
  if ((rtn = modelSet.Load(modelText)) != 0) return rtn;
  auto made = std::make_shared<FacialActionVerifier>();
  if ((rtn = made->Init(&modelSet, &paramSet)) != 0) return rtn;
  *verifier = std::move(made);
  return status::kOk;
}

int LivenessSessionManagerAndroidWrapper::RestartSession() {
  CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) {
    if (mSessionManager == nullptr) return status::kNotInitialized;
    return mSessionManager->RestartSession();
  }
  ReportCrash(guard, false);
  return kStoredNothing;
}

// Only stores the values; AppendFrameBody passes them to the verifier with every frame. It can
// thus be called before Init, and a location stays in force until the next call.
void LivenessSessionManagerAndroidWrapper::SetFaceLocation(float x, float y, float w, float h) {
  mFaceLocationX = x;
  mFaceLocationY = y;
  mFaceLocationW = w;
  mFaceLocationH = h;
}

LivenessSessionState LivenessSessionManagerAndroidWrapper::NoSessionState() const {
  LivenessSessionState state;
  state.rtn = status::kNotInitialized;
  state.sessionState = kSessionNotInitialized;
  return state;
}

// The base of all dump paths, ending in a slash so that callers can append directly. With
// sdcard_path "/sd" and session name "S" it is "/sd/appdata/verifier/S/". The first part is known
// only after a successful Init.
std::string LivenessSessionManagerAndroidWrapper::DumpRoot() const {
  return mSdcardPath + "/appdata/verifier/" + mSessionName + "/";
}

// An empty string means a caught crash, while a missing session still yields JSON text, with rtn
// set to kNotInitialized.
std::string LivenessSessionManagerAndroidWrapper::AppendFrame(const char* data, int length,
                                                              ImageForVerifyConf conf,
                                                              int frameIndex, int64_t timestampMs,
                                                              int /*unused*/, bool saveFrame) {
  CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) {
    return AppendFrameBody(data, length, conf, frameIndex, timestampMs, saveFrame);
  }
  ReportCrash(guard, false);
  return std::string();
}

std::string LivenessSessionManagerAndroidWrapper::AppendFrameBody(const char* data, int length,
                                                                  const ImageForVerifyConf& conf,
                                                                  int frameIndex,
                                                                  int64_t timestampMs,
                                                                  bool saveFrame) {
  if (mSessionManager == nullptr) return SessionStateToJson(NoSessionState());
  // A configuration the conversion refuses is neither kept nor handed to the
  // verifier; the manager answers its status.
  if (CheckFrameConfiguration(conf) == 0) {
    if (mImageConf == nullptr) mImageConf = std::make_shared<ImageForVerifyConf>(conf);
    mVerifier->SetFaceLocation(conf.targetWidth, conf.targetHeight, mFaceLocationX,
                               mFaceLocationY, mFaceLocationW, mFaceLocationH);
  }
  const LivenessSessionState state = mSessionManager->AppendFrame(data, length, conf);
  std::string text = SessionStateToJson(state);
  if (saveFrame) DumpFaceResult(state, frameIndex, timestampMs);
  return text;
}

// Writes the verifier's last face result as JSON and sorts the files into one directory per
// stretch of equal result codes. The path is built before the name is updated, so the frame on
// which the code changes still goes to the directory in use until then.
void LivenessSessionManagerAndroidWrapper::DumpFaceResult(const LivenessSessionState& state,
                                                          int frameIndex, int64_t timestampMs) {
  const int code = state.actionResults.empty() ? 0 : state.actionResults.back().code;
  const std::string dir = DumpRoot() + mActionDirName + "/";
  FaceResult face;
  mVerifier->GetLastAppendedFaceResult(&face);
  CreateDirectories(dir, false);
  WriteStringToFile(dir + FrameDumpName(frameIndex, timestampMs) + ".json",
                    face.ToText(JsonTextLayout::kStyled));
  if (mActionDirName.empty() || code != mLastActionResult) {
    // Passed, failed and timed out end an action and keep the current directory, but the code is
    // still remembered. After a pass at index 0, a following code 0 at index 1 differs from the
    // remembered one and starts "2_normal_" plus the time. Any other non-zero code puts the last
    // action type in place of "normal".
    if (code != FacialActionVerificationResult::kPassed &&
        code != FacialActionVerificationResult::kFailed &&
        code != FacialActionVerificationResult::kTimedOut) {
      const int lastType = state.actionTypes.empty() ? 0 : int(state.actionTypes.back());
      mActionDirName = std::to_string(state.currentActionIndex + 1) + "_" +
                       (code == 0 ? std::string("normal") : std::to_string(lastType)) + "_" +
                       TimeToString(time_t(GetCurrentTimeInSeconds()), 8);
    }
    mLastActionResult = code;
  }
}

// Asks the manager to update the session without a new frame. As with AppendFrame, an empty string
// means a caught crash.
std::string LivenessSessionManagerAndroidWrapper::GetLivenessResult() {
  CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) {
    if (mSessionManager == nullptr) return SessionStateToJson(NoSessionState());
    return SessionStateToJson(mSessionManager->UpdateSession());
  }
  ReportCrash(guard, false);
  return std::string();
}

std::string LivenessSessionManagerAndroidWrapper::SessionStateToJson(
    const LivenessSessionState& state) {
  JsonConfigHelper text;
  text.GetRoot() = Json::Value(Json::objectValue);
  {
    // A guard of its own inside the caller's: a crash while the fields are written keeps what was
    // written before it, and the text is still produced. With the outer guard alone the caller
    // would get an empty string.
    CrashGuard guard;
    if (TAVRI_CRASH_GUARD_ENTER(guard)) {
      WriteStateJson(state, &text.GetRoot());
    } else {
      ReportCrash(guard, false);
    }
  }
  std::string out;
  text.ToCompactString(&out);
  return out;
}

void LivenessSessionManagerAndroidWrapper::WriteStateJson(const LivenessSessionState& state,
                                                          Json::Value* root) {
  Json::Value& r = *root;
  r["rtn"] = state.rtn;
  r["sessionState"] = state.sessionState;
  r["isActionChanged"] = state.isActionChanged;
  r["currentActionIndex"] = state.currentActionIndex;
  for (ErrorCodeOfInAction::ErrorCode code : state.errorCodeOfInAction) {
    r["errorCodeOfInAction"].append(int(code));
  }
  for (FacialActionType type : state.actionTypes) r["actionTypes"].append(int(type));
  for (const FacialActionVerificationResult& result : state.actionResults) {
    Json::Value entry(Json::objectValue);
    entry["state"] = result.code;
    entry["normalizedConfidence"] = ConfidenceJson(result.normalizedConfidence);
    r["actionResults"].append(entry);
  }
  r["remainTimeoutMilliSecond"] = state.remainTimeoutMilliSecond;

  // Positions in the camera frame taken as turned by a quarter turn. Without
  // a stored configuration (no frame yet) there is no frame size: all 0.
  std::vector<Point2Df> eyes(2);
  Point2Df mouth, chin;
  double w = 0.0, h = 0.0;
  if (mImageConf != nullptr && mImageConf->imgWidth != 0 && mImageConf->imgHeight != 0) {
    const ImageForVerifyConf& c = *mImageConf;
    w = c.imgHeight;
    h = c.imgWidth;
    FaceResult mapped;
    MapFaceResultToOriginal(state.lastFaceResult, c.imgHeight, c.imgWidth, c.targetWidth,
                            c.targetHeight, c.horizontalMargin, &mapped, c.horizontalPercent,
                            c.verticalOffset);
    GetEyeCenters(mapped, &eyes);
    GetMouthCenter(mapped, &mouth);
    GetChinPoint(mapped, &chin);
  }
  // A position that is not finite (a landmark the verifier could not place)
  // is written as 0 (JsonTextWriter), beside the frame's "rtn".
  auto position = [w, h](const Point2Df& p) {
    Json::Value v(Json::objectValue);
    v["x"] = w != 0.0 ? p.x / w : 0.0;
    v["y"] = h != 0.0 ? p.y / h : 0.0;
    return v;
  };
  r["eyePosition"]["leftEye"] = position(eyes[0]);
  r["eyePosition"]["rightEye"] = position(eyes[1]);
  r["mouthPosition"] = position(mouth);
  r["chinPosition"] = position(chin);
}

int LivenessSessionManagerAndroidWrapper::SaveFrame(const char* data, int length,
                                                    const ImageForVerifyConf& conf, int frameIndex,
                                                    int64_t timestampMs, const std::string& dir1,
                                                    const std::string& dir2) {
  CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) {
    try {
      return SaveFrameBody(data, length, conf, frameIndex, timestampMs, dir1, dir2);
    } catch (const std::bad_alloc&) {
      return status::kObjectMissing;
    }
  }
  ReportCrash(guard, false);
  return kStoredNothing;
}

// Converts the camera data with the configuration passed in, not the stored one, and writes the
// resulting RGB pixels. The gray picture is an output of the conversion that is not saved.
int LivenessSessionManagerAndroidWrapper::SaveFrameBody(const char* data, int length,
                                                        const ImageForVerifyConf& conf,
                                                        int frameIndex, int64_t timestampMs,
                                                        const std::string& dir1,
                                                        const std::string& dir2) {
  if (mSessionManager == nullptr) return status::kNotInitialized;
  // Both names become parts of a path below DumpRoot, so they are checked before any conversion or
  // directory work is done.
  if (!IsSafeDumpDirectory(dir1) || !IsSafeDumpDirectory(dir2)) return status::kInvalidValue;
  ImageBaseCImg<unsigned char> rgb, gray;
  int rtn = PrepareImageFromAndroidCameraToRGB(
      reinterpret_cast<const unsigned char*>(data), length, &rgb, &gray, conf.imgWidth,
      conf.imgHeight, conf.targetWidth, conf.targetHeight, conf.horizontalPercent,
      conf.verticalOffset, conf.preRotationDegree, 0, conf.shouldFlip);
  if (rtn != 0) return rtn;
  const std::string dir = DumpRoot() + dir1 + "/" + dir2 + "/";
  rtn = CreateDirectories(dir, false);
  if (rtn != 0) return rtn;
  // Three bytes per pixel: 112 by 112 gives 37632 bytes. The cast comes first so that the product
  // is computed as size_t. The file holds pixels only, so its reader must know the picture size
  // from elsewhere.
  const size_t bytes = size_t(rgb.GetWidth()) * rgb.GetHeight() * 3;
  WriteStringToFile(dir + FrameDumpName(frameIndex, timestampMs) + ".rgb",
                    std::string(reinterpret_cast<const char*>(rgb.GetData()), bytes));
  return status::kOk;
}

namespace {

// Creates dir and writes the bytes to dir + name; the directory's status.
int WriteDump(const std::string& dir, const std::string& name, const char* data, int length) {
  const int rtn = CreateDirectories(dir, false);
  if (rtn != 0) return rtn;
  // Null data or a length of zero or less writes an empty file instead of failing; a std::string
  // must not be built from a null pointer or a negative length.
  WriteStringToFile(dir + name, data != nullptr && length > 0 ? std::string(data, size_t(length))
                                                              : std::string());
  return status::kOk;
}

}  // namespace

int LivenessSessionManagerAndroidWrapper::SaveRaw(const char* data, int length, int frameIndex,
                                                  int64_t timestampMs, const std::string& dir1,
                                                  const std::string& dir2,
                                                  const std::string& extension) {
  CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) {
    if (mSessionManager == nullptr) return status::kNotInitialized;
    // The extension is checked as well because it becomes the end of the file name, after the
    // frame name and a dot.
    if (!IsSafeDumpDirectory(dir1) || !IsSafeDumpDirectory(dir2) || !IsSafeDumpName(extension)) {
      return status::kInvalidValue;
    }
    return WriteDump(DumpRoot() + dir1 + "/" + dir2 + "/",
                     FrameDumpName(frameIndex, timestampMs) + "." + extension, data, length);
  }
  ReportCrash(guard, false);
  return kStoredNothing;
}

// Unlike SaveRaw, this takes the complete file name from the caller and uses one directory level.
int LivenessSessionManagerAndroidWrapper::SaveBytes(const char* data, int length,
                                                    const std::string& dir,
                                                    const std::string& name) {
  CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) {
    if (mSessionManager == nullptr) return status::kNotInitialized;
    if (!IsSafeDumpDirectory(dir) || !IsSafeDumpName(name)) return status::kInvalidValue;
    return WriteDump(DumpRoot() + dir + "/", name, data, length);
  }
  ReportCrash(guard, false);
  return kStoredNothing;
}

int LivenessSessionManagerAndroidWrapper::SaveFanpaiClsFaceResult(int index,
                                                                  const std::string& dir) {
  CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) return SaveFanpaiBody(index, dir);
  ReportCrash(guard, false);
  return kStoredNothing;
}

// The index refers to mFanpaiImageList, which GetFanpaiClsImageList fills, so that call has to
// come first; with the list still empty every index gives kIndexOutOfRange. The two file names do
// not depend on the index, so results of different entries need different directories.
int LivenessSessionManagerAndroidWrapper::SaveFanpaiBody(int index, const std::string& dir) {
  if (mSessionManager == nullptr) return status::kNotInitialized;
  if (!IsSafeDumpDirectory(dir)) return status::kInvalidValue;
  if (index < 0 || size_t(index) >= mFanpaiImageList.size()) return status::kIndexOutOfRange;
  const std::string path = DumpRoot() + dir + "/";
  const int rtn = CreateDirectories(path, false);
  if (rtn != 0) return rtn;
  const ImageInfo& info = mFanpaiImageList[size_t(index)];
  WriteStringToFile(path + "origin_face_result.json",
                    info.mOriginFaceResult.ToText(JsonTextLayout::kStyled));
  WriteStringToFile(path + "face_result.json", info.mFaceResult.ToText(JsonTextLayout::kStyled));
  return status::kOk;
}

int LivenessSessionManagerAndroidWrapper::GetImageCount() {
  return mSessionManager != nullptr ? mSessionManager->GetImageCount() : 0;
}

FacialActionCapturedFrame LivenessSessionManagerAndroidWrapper::GetImage(int index) {
  FacialActionCapturedFrame frame;
  CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) {
    // Stays empty when there is no session, and the caller then gets a frame of width and height
    // 0.
    ImageBaseCImg<unsigned char> image;
    if (mSessionManager != nullptr) {
      FaceResult face;
      mSessionManager->GetImage(index, &image, &face);
    }
    frame = MakeCapturedFrame(image);
  } else {
    ReportCrash(guard, true);
  }
  return frame;
}

std::vector<FacialActionCapturedFrame> LivenessSessionManagerAndroidWrapper::GetFanpaiClsImageList(
    int maxCount) {
  std::vector<FacialActionCapturedFrame> frames;
  CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) {
    if (mSessionManager != nullptr) {
      // The list goes into the member and not a local, because SaveFanpaiClsFaceResult looks up
      // its index there later.
      mSessionManager->GetFanpaiClsImageList(&mFanpaiImageList);
      // A negative maxCount is raised to 0 before the cast, which would otherwise turn -1 into a
      // huge count. The limit affects only the returned frames: with 5 entries and maxCount 3,
      // three frames come back but indexes 0 to 4 can still be saved.
      const size_t count = std::min(size_t(std::max(maxCount, 0)), mFanpaiImageList.size());
      for (size_t i = 0; i < count; ++i) {
        frames.push_back(MakeCapturedFrame(mFanpaiImageList[i].mCropImage));
      }
    }
  } else {
    ReportCrash(guard, true);
  }
  return frames;
}

std::vector<FacialActionCapturedFrame> LivenessSessionManagerAndroidWrapper::GetInActionImageList() {
  std::vector<FacialActionCapturedFrame> frames;
  CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) {
    if (mSessionManager != nullptr) {
      std::vector<ImageInfo> list;
      mSessionManager->GetInActionImageList(&list);
      for (const ImageInfo& info : list) frames.push_back(MakeCapturedFrame(info.mCropImage));
    }
  } else {
    ReportCrash(guard, true);
  }
  return frames;
}

// An empty string is how the caller learns of a crash, a missing session or unusable picture
// lists; the reason appears at most in the log.
std::string LivenessSessionManagerAndroidWrapper::GetVerificationPackage(
    const std::string& sessionId, const std::string& info, const std::string& inActionJson,
    const std::string& fanpaiJson, int version) {
  std::string package;
  CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) {
    PackageBody(sessionId, info, inActionJson, fanpaiJson, version, &package);
  } else {
    ReportCrash(guard, true);
    package.clear();
  }
  return package;
}

// Pairs the JPEG strings from the two JSON texts with the pictures the manager holds, then
// encrypts both groups into one package. All checks come before the first picture is moved, and a
// failed one leaves out empty.
void LivenessSessionManagerAndroidWrapper::PackageBody(const std::string& sessionId,
                                                       const std::string& info,
                                                       const std::string& inActionJson,
                                                       const std::string& fanpaiJson, int version,
                                                       std::string* out) {
  out->clear();
  if (mSessionManager == nullptr) return;
  JsonConfigHelper inAction, fanpai;
  // An in-action text that does not parse is caught by the jpeg_list test below, whereas the
  // fanpai text is tested at once.
  inAction.LoadFromString(inActionJson, true);
  if (fanpai.LoadFromString(fanpaiJson, true) != 0) return;
  // Local lists, because the loops below take the images out of their entries; mFanpaiImageList
  // stays as GetFanpaiClsImageList left it.
  std::vector<ImageInfo> inActionList, fanpaiList;
  std::vector<std::string> inActionJpegs, fanpaiJpegs;
  const int usable = CatchJsonErrors([&] {
    if (!inAction.HasKey("jpeg_list") || !fanpai.HasKey("jpeg_list")) return -1;
    mSessionManager->GetInActionImageList(&inActionList);
    mSessionManager->GetFanpaiClsImageList(&fanpaiList);
    if (!JpegList(inAction.GetRoot(), inActionList.size(), "in-action", &inActionJpegs)) return -1;
    if (!JpegList(fanpai.GetRoot(), fanpaiList.size(), "fanpai", &fanpaiJpegs)) return -1;
    return 0;
  });
  if (usable != 0) return;

  std::vector<PictureData> pictures;
  std::vector<PictureInfo> infos;
  // Pictures and infos grow in step, so the same index describes the same picture. The first info
  // field is 1 for in-action and 2 for fanpai: two of the former and three of the latter give 1,
  // 1, 2, 2, 2.
  for (size_t j = 0; j < inActionJpegs.size(); ++j) {
    ImageInfo& entry = inActionList[j];
    PictureData picture;
    // Swapping avoids copying the pixels and leaves the entry's image empty; its rectangle and
    // action type are still read below.
    picture.image.Swap(entry.mCropImage);
    picture.jpeg = inActionJpegs[j];
    pictures.push_back(std::move(picture));
    const Rect& r = entry.mCropRect;
    infos.push_back({1, entry.mActionType, r.x, r.y, int32_t(r.width), int32_t(r.height)});
  }
  for (size_t i = 0; i < fanpaiJpegs.size(); ++i) {
    ImageInfo& entry = fanpaiList[i];
    PictureData picture;
    picture.image.Swap(entry.mCropImage);
    // Every fanpai picture gets the same fixed area, whatever its mCropRect, which travels in
    // infos instead. In-action pictures keep the default values of PictureData.
    picture.x = 136;
    picture.y = 136;
    picture.width = 227;
    picture.height = 227;
    picture.jpeg = fanpaiJpegs[i];
    pictures.push_back(std::move(picture));
    const Rect& r = entry.mCropRect;
    infos.push_back({2, entry.mActionType, r.x, r.y, int32_t(r.width), int32_t(r.height)});
  }
  std::string bytes;
  // The encrypted result is binary, so it is encoded as Base64 to be returned as text.
  mEncrypt.EncryptWithInfo(sessionId, pictures, infos, info, version, &bytes);
  *out = Base64Encode(bytes);
}

}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri
