// Native side of the Java tests, linked only into the test library: a
// wrapper over a verifier that finds faces with the Haar detector, a crash
// in a guard, camera frames of a picture, the default set-up's model
// directory and the package reader.
#include <jni.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/file_utility.h"
#include "common/utility/status.h"
#include "common/platform/crash_guard.h"
#include "testsupport/detector_test_support.h"
#include "face/module/facial_action/action_detector2/facial_action_type.h"
#include "face/module/facial_action/action_detector2/mobile_end/liveness_session_manager_android_wrapper.h"
#include "testsupport/verification_package_decoder.h"
#include "jni/jni_support.h"
#include "testsupport/fault_trigger.h"
#include "testsupport/nv21_encoder.h"
#include "testsupport/verifier_config_writer.h"

#define HOOK(name) Java_com_quillmar_face_livenessdetectorsdk_nativecode_session_1manager_TestHooks_##name

namespace tavri {
namespace face {
namespace module {
namespace action_detector2 {
namespace {

// Judges frames by face detection alone: a frame without a face reports
// error 10; action 50 passes on the given face frame; the first face frame
// of an action is kept for both picture lists. Landmarks are put at fixed
// places of the detected box. A negative count makes every frame read an
// unreadable page (a crash for the wrapper's guard).
class DetectingVerifier : public IFacialActionVerifier {
 public:
  DetectingVerifier(std::string cascadeDir, int faceFramesToPass)
      : mDir(std::move(cascadeDir)), mFaceFramesToPass(faceFramesToPass) {}

  int Load() { return mDetector.Load(mDir, kFrontalFaceCascade, 1.1, 24); }

  int Init(const CompositeModel*, const CompositeParameter*) override { return 0; }
  int SetCurrentAction(const int* type) override {
    mAction = type != nullptr ? *type : 0;
    mFaceFrames = 0;
    mHasFrame = false;
    mResult = {FacialActionVerificationResult::kRunning, 0.0};
    return 0;
  }
  int AppendFrame(const ImageBaseCImg<unsigned char>&, const ImageBaseCImg<unsigned char>& gray) override {
    if (mFaceFramesToPass < 0) test::ReadUnreadablePage();
    mHasFrame = true;
    mErrors.clear();
    mNewFrame = false;
    mFace = FaceResult();
    std::vector<DetectedRect> found;
    int rtn = mDetector.Detect(gray, &found);
    if (rtn != 0) return rtn;
    const DetectedRect* best = nullptr;
    for (const DetectedRect& f : found) {
      if (best == nullptr || f.mDetRect.width > best->mDetRect.width) best = &f;
    }
    if (best == nullptr) {
      mErrors.insert(ErrorCodeOfInAction::kNoFace);
      return 0;
    }
    const Rect& r = best->mDetRect;
    mFace.mFaceDet.mEnabled = true;
    mFace.mFaceDet.mDetRect = r;
    mFace.mFaceAlign.mEnabled = true;
    const struct {
      const char* name;
      double fx, fy;
    } marks[] = {{"left_eye_left", 0.2, 0.35},  {"left_eye_right", 0.4, 0.35},
                 {"right_eye_left", 0.6, 0.35}, {"right_eye_right", 0.8, 0.35},
                 {"mouth_left", 0.35, 0.75},    {"mouth_right", 0.65, 0.75},
                 {"chin", 0.5, 0.95}};
    for (const auto& m : marks) {
      mFace.mFaceAlign.mLandmarks.SetPoint(m.name, {r.x + m.fx * r.width, r.y + m.fy * r.height});
    }
    mNewFrame = mFaceFrames == 0;
    ++mFaceFrames;
    if (mAction == kActionNoGesture && mFaceFrames >= mFaceFramesToPass) {
      mResult.code = FacialActionVerificationResult::kPassed;
    }
    return 0;
  }
  bool HasNewInActionFrame() override { return mNewFrame; }
  bool HasNewFanpaiClsFrame() override { return mNewFrame; }
  int GetFacialActionVerificationResult(FacialActionVerificationResult* out) override {
    *out = mResult;
    return 0;
  }
  int GetLastAppendedFaceResult(FaceResult* out) override {
    if (!mHasFrame) return status::kVerifierNotReady;
    *out = mFace;
    return 0;
  }
  int UnsupportedOperation() override { return status::kNotSupported; }
  int GetErrorCodeOfInAction(std::set<ErrorCodeOfInAction::ErrorCode>* out) override {
    *out = mErrors;
    return 0;
  }
  double GetLastFramePoseScore() override { return 0.0; }
  int SetFaceLocation(int, int, float, float, float, float) override { return 0; }
  double GetBestRecQuality() override { return 0.0; }

 private:
  std::string mDir;
  int mFaceFramesToPass;
  DetectorUnderTest mDetector;
  int mAction = 0;
  int mFaceFrames = 0;
  bool mHasFrame = false;
  bool mNewFrame = false;
  FacialActionVerificationResult mResult;
  FaceResult mFace;
  std::set<ErrorCodeOfInAction::ErrorCode> mErrors;
};

}  // namespace
}  // namespace action_detector2
}  // namespace module
}  // namespace face
}  // namespace tavri

using namespace tavri;
using tavri::face::module::action_detector2::DetectingVerifier;
using tavri::face::module::action_detector2::IFacialActionVerifier;
using tavri::face::module::action_detector2::LivenessSessionManagerAndroidWrapper;

extern "C" {

JNIEXPORT jlong JNICALL HOOK(newDetectingWrapper)(JNIEnv* env, jclass, jstring cascadeDir,
                                                  jint faceFramesToPass) {
  return jni::JniEntry(env, jlong(0), [&] {
    std::string dir;
    if (!jni::CopyJavaString(env, cascadeDir, &dir)) return jlong(0);
    auto factory = [dir, faceFramesToPass](const Json::Value&,
                                           std::shared_ptr<IFacialActionVerifier>* out) {
      auto verifier = std::make_shared<DetectingVerifier>(dir, faceFramesToPass);
      const int rtn = verifier->Load();
      if (rtn != 0) return rtn;
      *out = verifier;
      return 0;
    };
    return jni::ToHandle(new LivenessSessionManagerAndroidWrapper(factory));
  });
}

JNIEXPORT jint JNICALL HOOK(crashInGuard)(JNIEnv*, jclass) {
  platform::CrashGuard guard;
  if (TAVRI_CRASH_GUARD_ENTER(guard)) return test::ReadUnreadablePage() == 0 ? -1 : -2;
  return guard.CaughtSignal();
}

// The camera frame (NV21) of a picture centred on a grey scene of sceneWidth
// x sceneHeight as the preview shows it upright; with a crop side above 0,
// the square of the picture at (cropX, cropY) scaled to the scene's width.
JNIEXPORT jbyteArray JNICALL HOOK(cameraFrameOfHead)(JNIEnv* env, jclass, jstring path, jint cropX, jint cropY,
                                                     jint cropSize, jint sceneWidth, jint sceneHeight,
                                                     jint rotation, jboolean flip) {
  return jni::JniEntry(env, jbyteArray(nullptr), [&]() -> jbyteArray {
    std::string file;
    if (!jni::CopyJavaString(env, path, &file)) return nullptr;
    ImageBaseCImg<unsigned char> picture;
    ImageBaseCImg<unsigned char> scene(unsigned(sceneWidth), unsigned(sceneHeight), 3);
    if (!file.empty()) {
      if (picture.Load(file) != 0) return nullptr;
      if (cropSize > 0) {
        ImageBaseCImg<unsigned char> square, scaled;
        if (picture.GetCrop(&square, cropX, cropY, unsigned(cropSize), unsigned(cropSize)) != 0 ||
            square.GetResized(unsigned(sceneWidth), unsigned(sceneWidth), &scaled, 1) != 0) {
          return nullptr;
        }
        picture = scaled;
      }
    }
    for (unsigned c = 0; c < 3; ++c)
      for (int y = 0; y < sceneHeight; ++y)
        for (int x = 0; x < sceneWidth; ++x) scene.SetPixel(unsigned(x), unsigned(y), c, 128);
    if (!file.empty()) {
      scene.Paste(picture, (sceneWidth - int(picture.GetWidth())) / 2,
                  (sceneHeight - int(picture.GetHeight())) / 2, picture.GetWidth(), picture.GetHeight());
    }
    test::EncodedNv21 camera;
    if (test::EncodeNv21(scene, rotation, flip != JNI_FALSE, &camera) != 0) return nullptr;
    jbyteArray out = env->NewByteArray(jsize(camera.bytes.size()));
    if (out == nullptr) return nullptr;
    env->SetByteArrayRegion(out, 0, jsize(camera.bytes.size()),
                            reinterpret_cast<const jbyte*>(camera.bytes.data()));
    return out;
  });
}

JNIEXPORT jbyteArray JNICALL HOOK(cameraFrameOfPicture)(JNIEnv* env, jclass type, jstring path,
                                                        jint sceneWidth, jint sceneHeight,
                                                        jint rotation, jboolean flip) {
  return HOOK(cameraFrameOfHead)(env, type, path, 0, 0, 0, sceneWidth, sceneHeight, rotation, flip);
}

// The model directory of the default set-up (the frontal cascade of
// opencv-data, the committed pose model); 0 or the writer's status.
JNIEXPORT jint JNICALL HOOK(writeDemoModels)(JNIEnv* env, jclass, jstring dir) {
  return jni::JniEntry(env, jint(0), [&]() -> jint {
    std::string path;
    if (!jni::CopyJavaString(env, dir, &path)) return jint(0);
    if (CreateDirectories(path, false) != 0) return jint(status::kCreateDirectoryFailed);
    return jint(test::WriteActionConfigFiles(path, face::kFrontalFaceCascade, TAVRI_MODELS_DIR "/face3d",
                                             test::DefaultVerifierKeys(), ""));
  });
}

// The package as the server reads it: {"json": ..., "rects": [[x, y, w, h], ...]},
// or {"error": reason}.
JNIEXPORT jstring JNICALL HOOK(decodePackage)(JNIEnv* env, jclass, jstring package) {
  return jni::JniEntry(env, jstring(nullptr), [&]() -> jstring {
    std::string text;
    if (!jni::CopyJavaString(env, package, &text)) return nullptr;
    test::DecodedPackage decoded;
    std::string error;
    JsonConfigHelper out;
    out.GetRoot() = Json::Value(Json::objectValue);
    if (!test::DecodeVerificationPackage(text, face::module::LivenessPackageSettings(), &decoded,
                                         &error)) {
      out.GetRoot()["error"] = error;
    } else {
      out.GetRoot()["json"] = decoded.json;
      Json::Value& rects = out.GetRoot()["rects"] = Json::Value(Json::arrayValue);
      for (const test::DecodedSignature& s : decoded.signatures) {
        Json::Value r(Json::arrayValue);
        r.append(s.rect.x);
        r.append(s.rect.y);
        r.append(s.rect.width);
        r.append(s.rect.height);
        rects.append(r);
      }
    }
    return jni::NewJavaString(env, out.ToCompactString());
  });
}

}  // extern "C"
