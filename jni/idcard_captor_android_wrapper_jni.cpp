// The ID-card service's JNI functions, of the Java class
// com.quillmar.face.idcardcaptorsdk.nativecode.session_manager.
// idcard_captor_android_wrapperJNI.
#include <jni.h>

#include <new>
#include <string>

#include "face/module/facial_action/idcard_captor/idcard_captor_android_wrapper.h"
#include "jni/image_for_verify_conf_jni.h"
#include "jni/jni_support.h"
#include "jni/record_jni.h"

// A JNI symbol writes an underscore of a Java name as _1, so session_1manager stands for the
// package session_manager; a plain underscore separates package, class and method.
#define TAVRI_IDCARD_JNI_PREFIX \
  Java_com_quillmar_face_idcardcaptorsdk_nativecode_session_1manager_idcard_1captor_1android_1wrapperJNI_
#define TAVRI_IDCARD_PASTE(a, b) a##b
// The extra step lets TAVRI_IDCARD_JNI_PREFIX expand first. Operands of ## are pasted unexpanded,
// so calling TAVRI_IDCARD_PASTE directly would export symbols starting with the macro's own name,
// which the VM could not bind.
#define TAVRI_IDCARD_PASTE_EXPANDED(a, b) TAVRI_IDCARD_PASTE(a, b)
#define IDCARD_JNI(name) TAVRI_IDCARD_PASTE_EXPANDED(TAVRI_IDCARD_JNI_PREFIX, name)

using tavri::face::module::CardCaptureBestFrameForJava;
using tavri::face::module::IDCardCaptorAndroidWrapper;
using tavri::jni::CopyJavaString;
using tavri::jni::FromHandle;
using tavri::jni::JniEntry;
using tavri::jni::JniVoidEntry;
using tavri::jni::PinnedByteArray;
using tavri::jni::ToHandle;
using tavri::jni::WithObject;

namespace {

using Wrapper = IDCardCaptorAndroidWrapper;
using BestFrame = CardCaptureBestFrameForJava;

constexpr char kNullConf[] = "Attempt to dereference null ImageForVerifyConf";

// Fixes the fallback to jint 0 for the entries that return a status. A 0 can therefore mean that
// the wrapper was never reached; a pending Java exception tells that case apart from a 0 of the
// wrapper's own.
template <typename Body>
jint WithWrapper(JNIEnv* env, jlong w, Body&& body) {
  return WithObject<Wrapper>(env, w, "IDCardCaptorAndroidWrapper", jint(0), body);
}

}  // namespace

extern "C" {

// ImageForVerifyConf

JNIEXPORT jlong JNICALL IDCARD_JNI(new_1ImageForVerifyConf)(
    JNIEnv* env, jclass, jint imgWidth, jint imgHeight, jint targetWidth, jint targetHeight,
    jfloat horizontalPercent, jfloat verticalOffset, jint preRotationDegree, jint horizontalMargin,
    jboolean shouldFlip) {
  return tavri::jni::NewImageForVerifyConf(env, imgWidth, imgHeight, targetWidth, targetHeight,
                                           horizontalPercent, verticalOffset, preRotationDegree,
                                           horizontalMargin, shouldFlip);
}

}  // extern "C"

// The prefix is spelled out because the macro pastes it straight onto the delete function's name,
// where a macro argument would stay unexpanded. It stands outside the extern "C" block since each
// generated function carries its own linkage.
TAVRI_JNI_IMAGE_FOR_VERIFY_CONF_ACCESSORS(
    Java_com_quillmar_face_idcardcaptorsdk_nativecode_session_1manager_idcard_1captor_1android_1wrapperJNI_)

extern "C" {

// IDCardCaptorAndroidWrapper

JNIEXPORT jlong JNICALL IDCARD_JNI(new_1IDCardCaptorAndroidWrapper)(JNIEnv* env, jclass) {
  return JniEntry(env, jlong(0), [] { return ToHandle(new Wrapper()); });
}

// Ends the life of a handle from new_IDCardCaptorAndroidWrapper. A zero handle is harmless, but
// the same handle must not be passed to any entry afterwards.
JNIEXPORT void JNICALL IDCARD_JNI(delete_1IDCardCaptorAndroidWrapper)(JNIEnv* env, jclass, jlong w) {
  JniVoidEntry(env, [&] { delete FromHandle<Wrapper>(w); });
}

JNIEXPORT jint JNICALL IDCARD_JNI(IDCardCaptorAndroidWrapper_1Init)(JNIEnv* env, jclass, jlong w,
                                                                    jobject, jstring config,
                                                                    jint side) {
  return WithWrapper(env, w, [&](Wrapper& wrapper) {
    std::string text;
    // CopyJavaString has already raised the Java exception, so the entry just leaves without
    // calling Init. Both returns are written as jint because the lambda's return type is deduced
    // and must agree.
    if (!CopyJavaString(env, config, &text)) return jint(0);
    return jint(wrapper.Init(text, side));
  });
}

JNIEXPORT jint JNICALL IDCARD_JNI(IDCardCaptorAndroidWrapper_1Reset)(JNIEnv* env, jclass, jlong w,
                                                                     jobject) {
  return WithWrapper(env, w, [](Wrapper& wrapper) { return jint(wrapper.Reset()); });
}

JNIEXPORT jint JNICALL IDCARD_JNI(IDCardCaptorAndroidWrapper_1AppendFrame)(
    JNIEnv* env, jclass, jlong w, jobject, jbyteArray data, jlong conf, jobject, jint frameIndex,
    jlong timestampMs, jint reserved, jboolean saveFlag) {
  return WithWrapper(env, w, [&](Wrapper& wrapper) {
    // Declared before the other checks so that its destructor gives the elements back on every way
    // out, also when AppendFrame throws. The data pointer is valid just for this call.
    PinnedByteArray frame(env, data);
    // A null array is not a failure: it goes on as a null pointer with length 0. This return is
    // for a VM that could not supply the elements.
    if (frame.Failed()) return jint(0);
    // The wrapper gets a stack copy, so the call does not depend on the Java-owned record after
    // this point.
    ImageForVerifyConf c;
    if (!tavri::jni::CopyImageForVerifyConf(env, conf, kNullConf, &c)) return jint(0);
    return jint(wrapper.AppendFrame(frame.Data(), frame.Length(), c, frameIndex, timestampMs,
                                    reserved, saveFlag != JNI_FALSE));
  });
}

JNIEXPORT jint JNICALL IDCARD_JNI(IDCardCaptorAndroidWrapper_1SaveFrame)(
    JNIEnv* env, jclass, jlong w, jobject, jbyteArray data, jlong conf, jobject, jint frameIndex,
    jlong timestampMs, jstring subDir) {
  return WithWrapper(env, w, [&](Wrapper& wrapper) {
    PinnedByteArray frame(env, data);
    if (frame.Failed()) return jint(0);
    ImageForVerifyConf c;
    if (!tavri::jni::CopyImageForVerifyConf(env, conf, kNullConf, &c)) return jint(0);
    std::string dir;
    // A null subDir raises NullPointerException and nothing is passed to SaveFrame; the pinned
    // frame is still released.
    if (!CopyJavaString(env, subDir, &dir)) return jint(0);
    return jint(wrapper.SaveFrame(frame.Data(), frame.Length(), c, frameIndex, timestampMs, dir));
  });
}

JNIEXPORT jlong JNICALL IDCARD_JNI(IDCardCaptorAndroidWrapper_1GetBestFrame)(JNIEnv* env, jclass,
                                                                             jlong w, jobject) {
  // Calls WithObject directly because WithWrapper returns jint, which would cut a 64-bit address
  // down to 32 bits.
  return WithObject<Wrapper>(env, w, "IDCardCaptorAndroidWrapper", jlong(0), [](Wrapper& wrapper) {
    // The record owns the pixels from here; a failed allocation releases them.
    const BestFrame best = wrapper.GetBestFrame();
    // The nothrow form yields null instead of throwing, which gives the next lines the chance to
    // release the pixels before the error leaves the function.
    BestFrame* copy = new (std::nothrow) BestFrame(best);
    if (copy == nullptr) {
      delete[] best.pPixels;
      // JniEntry, beneath WithObject, catches this and raises OutOfMemoryError, and Java receives
      // handle 0.
      throw std::bad_alloc();
    }
    return ToHandle(copy);
  });
}

}  // extern "C"

TAVRI_JNI_PIXEL_RECORD(
    Java_com_quillmar_face_idcardcaptorsdk_nativecode_session_1manager_idcard_1captor_1android_1wrapperJNI_,
    CardCaptureBestFrameForJava)

extern "C" {

// Constants

JNIEXPORT jint JNICALL IDCARD_JNI(IDCARD_1FRONT_1get)(JNIEnv*, jclass) {
  // Java asks for the number at run time instead of holding its own copy, so a changed C++
  // constant needs no matching edit there.
  return jint(tavri::face::module::IDCARD_FRONT);
}

JNIEXPORT jint JNICALL IDCARD_JNI(IDCARD_1BACK_1get)(JNIEnv*, jclass) {
  return jint(tavri::face::module::IDCARD_BACK);
}

}  // extern "C"
