// The ImageForVerifyConf family, written once for every Java class that
// exposes it. A binding defines its accessors and delete function with
//   TAVRI_JNI_IMAGE_FOR_VERIFY_CONF_ACCESSORS(<exported name prefix>)
// and writes its constructors over NewImageForVerifyConf (the constructor
// forms differ between the bindings).
#pragma once

#include <jni.h>

#include "common/image/image_helper.h"
#include "jni/jni_support.h"

namespace tavri {
namespace jni {

// Allocates a record that belongs to the Java side until DeleteImageForVerifyConf gets its handle.
// If the allocation throws, JniEntry raises OutOfMemoryError and the result is 0.
inline jlong NewImageForVerifyConf(JNIEnv* env, jint imgWidth, jint imgHeight, jint targetWidth,
                                   jint targetHeight, jfloat horizontalPercent,
                                   jfloat verticalOffset, jint preRotationDegree,
                                   jint horizontalMargin, jboolean shouldFlip) {
  return JniEntry(env, jlong(0), [&] {
    // Values are matched by position, so this list must keep the order of the record's
    // initialisers; two swapped jint values would still compile. Comparing with JNI_FALSE turns
    // any non-zero jboolean, 2 for instance, into true.
    return ToHandle(new ImageForVerifyConf{imgWidth, imgHeight, targetWidth, targetHeight,
                                           horizontalPercent, verticalOffset, preRotationDegree,
                                           horizontalMargin, shouldFlip != JNI_FALSE});
  });
}

// A copy of the record behind a handle; a null handle raises
// NullPointerException with message and gives false.
inline bool CopyImageForVerifyConf(JNIEnv* env, jlong handle, const char* message,
                                   ImageForVerifyConf* out) {
  const ImageForVerifyConf* conf = FromHandle<ImageForVerifyConf>(handle);
  if (conf == nullptr) {
    // Raising does not leave the C++ function, so the false result is what tells the caller to
    // stop. The record at out is left untouched here.
    ThrowJavaException(env, kNullPointerException, message);
    return false;
  }
  *out = *conf;
  return true;
}

// Field is deduced from the member pointer and the Java value is converted to it. There is no
// JNIEnv parameter because a null handle is silently ignored, unlike in the getter.
template <typename Field, typename JavaType>
void SetImageForVerifyConfField(jlong handle, Field ImageForVerifyConf::*field, JavaType value) {
  ImageForVerifyConf* conf = FromHandle<ImageForVerifyConf>(handle);
  if (conf != nullptr) conf->*field = Field(value);
}

// JavaType comes first since it appears only in the result and must be named by the caller, while
// Field is deduced from the member pointer.
template <typename JavaType, typename Field>
JavaType GetImageForVerifyConfField(JNIEnv* env, jlong handle, Field ImageForVerifyConf::*field) {
  const ImageForVerifyConf* conf = FromHandle<ImageForVerifyConf>(handle);
  // The 0 returned here is a placeholder; Java sees the NullPointerException instead of the value.
  if (!CheckNotNull(env, conf, "ImageForVerifyConf")) return JavaType(0);
  return JavaType(conf->*field);
}

// Accepts a zero handle, as delete of a null pointer does nothing. Other handles must come from
// NewImageForVerifyConf and be passed once.
inline void DeleteImageForVerifyConf(jlong handle) {
  delete FromHandle<ImageForVerifyConf>(handle);
}

}  // namespace jni
}  // namespace tavri

// Makes one setter and one getter. The field name is used both in the symbol and as the C++
// member: imgWidth gives PREFIX followed by ImageForVerifyConf_1imgWidth_1set and _1get, and reads
// &ImageForVerifyConf::imgWidth. Renaming the member therefore also renames the native methods
// that Java must declare.
#define TAVRI_JNI_CONF_FIELD(PREFIX, field, jtype)                                               \
  extern "C" JNIEXPORT void JNICALL PREFIX##ImageForVerifyConf_1##field##_1set(                  \
      JNIEnv* env, jclass, jlong conf, jobject, jtype value) {                                   \
    ::tavri::jni::JniVoidEntry(env, [&] {                                                        \
      ::tavri::jni::SetImageForVerifyConfField(conf, &ImageForVerifyConf::field, value);         \
    });                                                                                          \
  }                                                                                              \
  extern "C" JNIEXPORT jtype JNICALL PREFIX##ImageForVerifyConf_1##field##_1get(                 \
      JNIEnv* env, jclass, jlong conf, jobject) {                                                \
    return ::tavri::jni::JniEntry(env, jtype(0), [&] {                                           \
      return ::tavri::jni::GetImageForVerifyConfField<jtype>(env, conf, &ImageForVerifyConf::field); \
    });                                                                                          \
  }

// Nine fields give eighteen accessors, plus the delete function. A new field needs a line here and
// a place in NewImageForVerifyConf. Use it at file scope, because it expands to function
// definitions.
#define TAVRI_JNI_IMAGE_FOR_VERIFY_CONF_ACCESSORS(PREFIX)                                 \
  TAVRI_JNI_CONF_FIELD(PREFIX, imgWidth, jint)                                            \
  TAVRI_JNI_CONF_FIELD(PREFIX, imgHeight, jint)                                           \
  TAVRI_JNI_CONF_FIELD(PREFIX, targetWidth, jint)                                         \
  TAVRI_JNI_CONF_FIELD(PREFIX, targetHeight, jint)                                        \
  TAVRI_JNI_CONF_FIELD(PREFIX, horizontalPercent, jfloat)                                 \
  TAVRI_JNI_CONF_FIELD(PREFIX, verticalOffset, jfloat)                                    \
  TAVRI_JNI_CONF_FIELD(PREFIX, preRotationDegree, jint)                                   \
  TAVRI_JNI_CONF_FIELD(PREFIX, horizontalMargin, jint)                                    \
  TAVRI_JNI_CONF_FIELD(PREFIX, shouldFlip, jboolean)                                      \
  extern "C" JNIEXPORT void JNICALL PREFIX##delete_1ImageForVerifyConf(JNIEnv* env, jclass, \
                                                                       jlong conf) {       \
    ::tavri::jni::JniVoidEntry(env, [&] { ::tavri::jni::DeleteImageForVerifyConf(conf); }); \
  }
