// Native side of the ID-card Java tests, linked only into the test library:
// a wrapper over a captor that counts its frames and keeps a best frame of a
// given size.
#include <jni.h>

#include <memory>
#include <string>

#include "face/module/facial_action/idcard_captor/idcard_captor_android_wrapper.h"
#include "jni/jni_support.h"

#define IDCARD_HOOK(name) Java_com_quillmar_face_idcardcaptorsdk_nativecode_session_1manager_TestHooks_##name

namespace tavri {
namespace face {
namespace module {
namespace {

// Answers hint n (not captured) for its n-th frame. Its best frame is
// width x height with red 10 x + 1, green 20 y + 2 and blue 3.
class CountingCaptor : public CardCaptor {
 public:
  CountingCaptor(int width, int height) : mWidth(width), mHeight(height) {}
  int Init(const CompositeModel*, const CardCaptorParam*) override { return 0; }
  int ProcessFrame(const ImageBaseCImg<unsigned char>&, int64_t*, CardCaptureResult* result,
                   CardCaptureStatus* status) override {
    result->hintCode = ++mFrames;
    status->captureState = kNotCaptured;
    return 0;
  }
  CardCaptureBestFrame GetBestFrame() override {
    CardCaptureBestFrame best;
    if (mWidth <= 0 || mHeight <= 0) return best;
    best.image.Create(unsigned(mWidth), unsigned(mHeight), 3);
    for (int y = 0; y < mHeight; ++y)
      for (int x = 0; x < mWidth; ++x) {
        best.image.SetPixel(unsigned(x), unsigned(y), 0, (unsigned char)(10 * x + 1));
        best.image.SetPixel(unsigned(x), unsigned(y), 1, (unsigned char)(20 * y + 2));
        best.image.SetPixel(unsigned(x), unsigned(y), 2, 3);
      }
    return best;
  }
  int Reset() override {
    mFrames = 0;
    return 0;
  }

 private:
  int mWidth, mHeight;
  int mFrames = 0;
};

}  // namespace
}  // namespace module
}  // namespace face
}  // namespace tavri

using namespace tavri;

extern "C" {

JNIEXPORT jlong JNICALL IDCARD_HOOK(newCountingWrapper)(JNIEnv* env, jclass, jint bestWidth,
                                                        jint bestHeight) {
  return jni::JniEntry(env, jlong(0), [&] {
    auto factory = [bestWidth, bestHeight](int, const std::string&,
                                           std::shared_ptr<face::module::CardCaptor>* out) {
      *out = std::make_shared<face::module::CountingCaptor>(bestWidth, bestHeight);
      return 0;
    };
    return jni::ToHandle(new face::module::IDCardCaptorAndroidWrapper(factory));
  });
}

}  // extern "C"
