// The liveness service's JNI functions, of the Java class
// com.quillmar.face.livenessdetectorsdk.nativecode.session_manager.
// liveness_session_manager_android_wrapperJNI.
#include <jni.h>

#include <string>
#include <vector>

#include "face/module/facial_action/action_detector2/mobile_end/liveness_session_manager_android_wrapper.h"
#include "jni/image_for_verify_conf_jni.h"
#include "jni/jni_support.h"
#include "jni/record_jni.h"

#define TAVRI_LIVENESS_JNI_PREFIX \
  Java_com_quillmar_face_livenessdetectorsdk_nativecode_session_1manager_liveness_1session_1manager_1android_1wrapperJNI_
#define TAVRI_PASTE(a, b) a##b
// Expands the prefix before ## joins it to the name; pasting in one step would put the text
// TAVRI_LIVENESS_JNI_PREFIX into the symbol.
#define TAVRI_PASTE_EXPANDED(a, b) TAVRI_PASTE(a, b)
#define LIVENESS_JNI(name) TAVRI_PASTE_EXPANDED(TAVRI_LIVENESS_JNI_PREFIX, name)

using tavri::face::module::action_detector2::FacialActionCapturedFrame;
using tavri::face::module::action_detector2::LivenessSessionManagerAndroidWrapper;
using tavri::jni::CopyJavaString;
using tavri::jni::FromHandle;
using tavri::jni::JniEntry;
using tavri::jni::JniVoidEntry;
using tavri::jni::NewJavaString;
using tavri::jni::PinnedByteArray;
using tavri::jni::ThrowJavaException;
using tavri::jni::ToHandle;
using tavri::jni::WithObject;
using tavri::jni::WithObjectVoid;

namespace {

using ImageVector = std::vector<FacialActionCapturedFrame>;
using Wrapper = LivenessSessionManagerAndroidWrapper;

// Raised by imageVector_add and imageVector_set when the record handle is zero, through
// RecordArgument.
constexpr char kNullRecord[] =
    "std::vector< FacialActionCapturedFrame >::value_type const & reference is null";
constexpr char kIndexOutOfRange[] = "vector index out of range";

// R is deduced from the fallback, so its type matters at each call: a bare 0 would make R an int
// and cut a returned handle to 32 bits, and a bare nullptr would not name a jstring. Hence the
// calls write jlong(0) or jstring(nullptr).
template <typename R, typename Body>
R WithWrapper(JNIEnv* env, jlong w, R fallback, Body&& body) {
  return WithObject<Wrapper>(env, w, "LivenessSessionManagerAndroidWrapper", fallback, body);
}

// The handle is cast without a type check, so vec must come from a new_imageVector entry,
// GetFanpaiClsImageList or GetInActionImageList.
template <typename R, typename Body>
R WithVector(JNIEnv* env, jlong vec, R fallback, Body&& body) {
  return WithObject<ImageVector>(env, vec, "imageVector", fallback, body);
}

// For entries without a result: after a null handle the body is skipped and just the exception
// remains.
template <typename Body>
void WithVectorVoid(JNIEnv* env, jlong vec, Body&& body) {
  WithObjectVoid<ImageVector>(env, vec, "imageVector", body);
}

// The record behind handle for add and set; a null one raises code 7.
const FacialActionCapturedFrame* RecordArgument(JNIEnv* env, jlong handle) {
  const FacialActionCapturedFrame* f = FromHandle<FacialActionCapturedFrame>(handle);
  // The exception is pending but execution continues, so callers have to test the returned pointer
  // before using it.
  if (f == nullptr) ThrowJavaException(env, tavri::jni::kNullPointerException, kNullRecord);
  return f;
}

}  // namespace

extern "C" {

// imageVector

JNIEXPORT jlong JNICALL LIVENESS_JNI(new_1imageVector_1_1SWIG_10)(JNIEnv* env, jclass) {
  return JniEntry(env, jlong(0), [] { return ToHandle(new ImageVector()); });
}

// The ending _1_1SWIG_11 stands for __SWIG_1, the suffix that tells this overload from __SWIG_0,
// the empty vector. The new vector already holds n value-initialised records, so a later
// imageVector_add puts its record at index n, not at 0.
JNIEXPORT jlong JNICALL LIVENESS_JNI(new_1imageVector_1_1SWIG_11)(JNIEnv* env, jclass, jlong n) {
  return JniEntry(env, jlong(0), [&] { return ToHandle(new ImageVector(ImageVector::size_type(n))); });
}

JNIEXPORT jlong JNICALL LIVENESS_JNI(imageVector_1size)(JNIEnv* env, jclass, jlong vec, jobject) {
  return WithVector(env, vec, jlong(0), [](ImageVector& v) { return jlong(v.size()); });
}

// Counts the records that fit before the vector must move its storage. That matters to handles
// from imageVector_get, which point into this storage.
JNIEXPORT jlong JNICALL LIVENESS_JNI(imageVector_1capacity)(JNIEnv* env, jclass, jlong vec, jobject) {
  return WithVector(env, vec, jlong(0), [](ImageVector& v) { return jlong(v.capacity()); });
}

JNIEXPORT void JNICALL LIVENESS_JNI(imageVector_1reserve)(JNIEnv* env, jclass, jlong vec, jobject,
                                                          jlong n) {
  // Growing the storage moves the records, so handles taken earlier with imageVector_get become
  // invalid. A negative n turns into a huge unsigned count; reserve then throws std::length_error,
  // which reaches Java as RuntimeException.
  WithVectorVoid(env, vec, [&](ImageVector& v) { v.reserve(ImageVector::size_type(n)); });
}

JNIEXPORT jboolean JNICALL LIVENESS_JNI(imageVector_1isEmpty)(JNIEnv* env, jclass, jlong vec, jobject) {
  // The fallback is false, so a null handle is not reported as an empty vector; the pending
  // exception carries the error.
  return WithVector(env, vec, jboolean(JNI_FALSE),
                    [](ImageVector& v) { return jboolean(v.empty() ? JNI_TRUE : JNI_FALSE); });
}

JNIEXPORT void JNICALL LIVENESS_JNI(imageVector_1clear)(JNIEnv* env, jclass, jlong vec, jobject) {
  // Drops the records but keeps the capacity. Handles from imageVector_get no longer refer to live
  // records afterwards.
  WithVectorVoid(env, vec, [](ImageVector& v) { v.clear(); });
}

JNIEXPORT void JNICALL LIVENESS_JNI(imageVector_1add)(JNIEnv* env, jclass, jlong vec, jobject,
                                                      jlong record, jobject) {
  WithVectorVoid(env, vec, [&](ImageVector& v) {
    const FacialActionCapturedFrame* f = RecordArgument(env, record);
    // Stores a copy, so the caller keeps its own record and handle. The source may even be an
    // element of this same vector. If the vector has to grow, handles from imageVector_get become
    // invalid.
    if (f != nullptr) v.push_back(*f);
  });
}

JNIEXPORT jlong JNICALL LIVENESS_JNI(imageVector_1get)(JNIEnv* env, jclass, jlong vec, jobject,
                                                       jint i) {
  return WithVector(env, vec, jlong(0), [&](ImageVector& v) {
    // The sign is tested before the cast to an unsigned type. With three records, 0 to 2 pass
    // while -1 and 3 raise IndexOutOfBoundsException; an empty vector refuses every index.
    if (i < 0 || size_t(i) >= v.size()) {
      ThrowJavaException(env, tavri::jni::kIndexOutOfBoundsException, kIndexOutOfRange);
      return jlong(0);
    }
    // Lends the address of the element inside the vector and makes no copy. The handle must not be
    // deleted on its own, and it lasts until the vector is deleted, cleared or moved to larger
    // storage.
    return ToHandle(&v[size_t(i)]);
  });
}

JNIEXPORT void JNICALL LIVENESS_JNI(imageVector_1set)(JNIEnv* env, jclass, jlong vec, jobject, jint i,
                                                      jlong record, jobject) {
  WithVectorVoid(env, vec, [&](ImageVector& v) {
    // The record is checked before the index, so a null record with a bad index raises
    // NullPointerException, not IndexOutOfBoundsException.
    const FacialActionCapturedFrame* f = RecordArgument(env, record);
    if (f == nullptr) return;
    if (i < 0 || size_t(i) >= v.size()) {
      ThrowJavaException(env, tavri::jni::kIndexOutOfBoundsException, kIndexOutOfRange);
      return;
    }
    // Assigns in place without moving storage: a handle obtained earlier for index i stays valid
    // and now shows the new values.
    v[size_t(i)] = *f;
  });
}

JNIEXPORT void JNICALL LIVENESS_JNI(delete_1imageVector)(JNIEnv* env, jclass, jlong vec) {
  // Destroys the vector with its records, so handles lent by imageVector_get end with it. A zero
  // handle does nothing.
  JniVoidEntry(env, [&] { delete FromHandle<ImageVector>(vec); });
}

// ImageForVerifyConf

JNIEXPORT jlong JNICALL LIVENESS_JNI(new_1ImageForVerifyConf_1_1SWIG_10)(
    JNIEnv* env, jclass, jint imgWidth, jint imgHeight, jint targetWidth, jint targetHeight,
    jfloat horizontalPercent, jfloat verticalOffset, jint preRotationDegree, jint horizontalMargin,
    jboolean shouldFlip) {
  return tavri::jni::NewImageForVerifyConf(env, imgWidth, imgHeight, targetWidth, targetHeight,
                                           horizontalPercent, verticalOffset, preRotationDegree,
                                           horizontalMargin, shouldFlip);
}

// Starts from an all-zero record with no flip, which Java can then fill through the setters. It
// shares the builder of the nine-argument form, and so its handling of a failed allocation.
JNIEXPORT jlong JNICALL LIVENESS_JNI(new_1ImageForVerifyConf_1_1SWIG_11)(JNIEnv* env, jclass) {
  return tavri::jni::NewImageForVerifyConf(env, 0, 0, 0, 0, 0.0f, 0.0f, 0, 0, JNI_FALSE);
}

}  // extern "C"

// The prefix names this binding's Java class, which keeps these exported functions distinct from
// the same family generated for another class.
TAVRI_JNI_IMAGE_FOR_VERIFY_CONF_ACCESSORS(
    Java_com_quillmar_face_livenessdetectorsdk_nativecode_session_1manager_liveness_1session_1manager_1android_1wrapperJNI_)

extern "C" {

// LivenessSessionManagerAndroidWrapper

JNIEXPORT jlong JNICALL LIVENESS_JNI(new_1LivenessSessionManagerAndroidWrapper)(JNIEnv* env, jclass) {
  return JniEntry(env, jlong(0), [] { return ToHandle(new Wrapper()); });
}

// The wrapper is deleted by itself. Records from GetImage and vectors from the image list entries
// are separate heap objects, which Java has to release through their own handles.
JNIEXPORT void JNICALL LIVENESS_JNI(delete_1LivenessSessionManagerAndroidWrapper)(JNIEnv* env, jclass,
                                                                                  jlong w) {
  JniVoidEntry(env, [&] { delete FromHandle<Wrapper>(w); });
}

JNIEXPORT jint JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1Init)(JNIEnv* env, jclass,
                                                                                jlong w, jobject,
                                                                                jstring config) {
  return WithWrapper(env, w, jint(0), [&](Wrapper& wrapper) {
    std::string text;
    // A null config raises NullPointerException and leaves the wrapper as it was. The 0 returned
    // then is not a result of Init.
    if (!CopyJavaString(env, config, &text)) return jint(0);
    return jint(wrapper.Init(text));
  });
}

JNIEXPORT jint JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1RestartSession)(
    JNIEnv* env, jclass, jlong w, jobject) {
  return WithWrapper(env, w, jint(0), [](Wrapper& wrapper) { return jint(wrapper.RestartSession()); });
}

JNIEXPORT jstring JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1AppendFrame)(
    JNIEnv* env, jclass, jlong w, jobject, jbyteArray data, jlong conf, jobject, jint frameIndex,
    jlong timestampMs, jint unused, jboolean saveFrame) {
  // The lambda states its return type because it returns both nullptr and a jstring, from which no
  // common type could be deduced.
  return WithWrapper(env, w, jstring(nullptr), [&](Wrapper& wrapper) -> jstring {
    PinnedByteArray frame(env, data);
    // A failed pin has left an exception pending, so no further JNI work is started. A null array
    // does not stop here; it is passed on as a null pointer with length 0.
    if (frame.Failed()) return nullptr;
    ImageForVerifyConf c;
    if (!tavri::jni::CopyImageForVerifyConf(env, conf, "Attempt to dereference null ImageForVerifyConf",
                                            &c)) {
      return nullptr;
    }
    // The argument called unused is still forwarded to AppendFrame. The frame stays pinned until
    // the answer has been turned into a Java string, and a null result means the VM could not
    // create it.
    return NewJavaString(env, wrapper.AppendFrame(frame.Data(), frame.Length(), c, frameIndex,
                                                  timestampMs, unused, saveFrame != JNI_FALSE));
  });
}

JNIEXPORT jint JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1SaveFrame)(
    JNIEnv* env, jclass, jlong w, jobject, jbyteArray data, jlong conf, jobject, jint frameIndex,
    jlong timestampMs, jstring dir1, jstring dir2) {
  return WithWrapper(env, w, jint(0), [&](Wrapper& wrapper) {
    PinnedByteArray frame(env, data);
    if (frame.Failed()) return jint(0);
    ImageForVerifyConf c;
    // The message ends in "const" here and not in AppendFrame, so Java code that compares
    // exception texts sees two different strings.
    if (!tavri::jni::CopyImageForVerifyConf(
            env, conf, "Attempt to dereference null ImageForVerifyConf const", &c)) {
      return jint(0);
    }
    std::string first, second;
    // The || stops at the first string that fails. This order matters: reading the second string
    // with an exception already pending would be an illegal JNI call.
    if (!CopyJavaString(env, dir1, &first) || !CopyJavaString(env, dir2, &second)) return jint(0);
    return jint(wrapper.SaveFrame(frame.Data(), frame.Length(), c, frameIndex, timestampMs, first,
                                  second));
  });
}

// Takes no ImageForVerifyConf, so the wrapper learns just the length of the data and gets no
// picture size or rotation with it.
JNIEXPORT jint JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1SaveRaw)(
    JNIEnv* env, jclass, jlong w, jobject, jbyteArray data, jint frameIndex, jlong timestampMs,
    jstring dir1, jstring dir2, jstring extension) {
  return WithWrapper(env, w, jint(0), [&](Wrapper& wrapper) {
    PinnedByteArray bytes(env, data);
    if (bytes.Failed()) return jint(0);
    std::string first, second, ext;
    // All three strings must be present; a null extension is refused like a null directory, while
    // an empty string passes.
    if (!CopyJavaString(env, dir1, &first) || !CopyJavaString(env, dir2, &second) ||
        !CopyJavaString(env, extension, &ext)) {
      return jint(0);
    }
    return jint(wrapper.SaveRaw(bytes.Data(), bytes.Length(), frameIndex, timestampMs, first,
                                second, ext));
  });
}

JNIEXPORT jint JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1SaveBytes)(
    JNIEnv* env, jclass, jlong w, jobject, jbyteArray data, jstring dir, jstring name) {
  return WithWrapper(env, w, jint(0), [&](Wrapper& wrapper) {
    PinnedByteArray bytes(env, data);
    // A null array and an empty one both arrive with length 0, so neither counts as a failure here
    // and SaveBytes is still called.
    if (bytes.Failed()) return jint(0);
    std::string d, n;
    if (!CopyJavaString(env, dir, &d) || !CopyJavaString(env, name, &n)) return jint(0);
    return jint(wrapper.SaveBytes(bytes.Data(), bytes.Length(), d, n));
  });
}

JNIEXPORT jint JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1SaveFanpaiClsFaceResult)(
    JNIEnv* env, jclass, jlong w, jobject, jint index, jstring dir) {
  return WithWrapper(env, w, jint(0), [&](Wrapper& wrapper) {
    std::string d;
    if (!CopyJavaString(env, dir, &d)) return jint(0);
    // The index is handed on as given; no range is applied at this level.
    return jint(wrapper.SaveFanpaiClsFaceResult(index, d));
  });
}

JNIEXPORT jstring JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1GetLivenessResult)(
    JNIEnv* env, jclass, jlong w, jobject) {
  // The result string is a temporary that lives until NewJavaString has returned, long enough for
  // the VM to copy its characters.
  return WithWrapper(env, w, jstring(nullptr),
                     [&](Wrapper& wrapper) { return NewJavaString(env, wrapper.GetLivenessResult()); });
}

JNIEXPORT jint JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1GetImageCount)(
    JNIEnv* env, jclass, jlong w, jobject) {
  // A 0 also comes back for a null handle, in which case NullPointerException is pending.
  return WithWrapper(env, w, jint(0), [](Wrapper& wrapper) { return jint(wrapper.GetImageCount()); });
}

JNIEXPORT jlong JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1GetImage)(
    JNIEnv* env, jclass, jlong w, jobject, jint index) {
  return WithWrapper(env, w, jlong(0), [&](Wrapper& wrapper) {
    // Puts the record into a heap object of its own that Java must release. This differs from
    // imageVector_get, whose handle points into a vector and must not be deleted.
    return ToHandle(new FacialActionCapturedFrame(wrapper.GetImage(index)));
  });
}

JNIEXPORT jstring JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1GetVerificationPackage)(
    JNIEnv* env, jclass, jlong w, jobject, jstring sessionId, jstring info, jstring inActionJson,
    jstring fanpaiJson, jint version) {
  return WithWrapper(env, w, jstring(nullptr), [&](Wrapper& wrapper) -> jstring {
    std::string id, text, inAction, fanpai;
    // The strings are read from left to right and the first null one ends the call, so the
    // exception comes from that argument and no package is built.
    if (!CopyJavaString(env, sessionId, &id) || !CopyJavaString(env, info, &text) ||
        !CopyJavaString(env, inActionJson, &inAction) || !CopyJavaString(env, fanpaiJson, &fanpai)) {
      return nullptr;
    }
    return NewJavaString(env, wrapper.GetVerificationPackage(id, text, inAction, fanpai, version));
  });
}

JNIEXPORT void JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1SetFaceLocation)(
    JNIEnv* env, jclass, jlong w, jobject, jfloat x, jfloat y, jfloat width, jfloat height) {
  // Uses WithObjectVoid directly, since WithWrapper needs a fallback value and this entry has
  // none. A null handle still raises NullPointerException.
  WithObjectVoid<Wrapper>(env, w, "LivenessSessionManagerAndroidWrapper",
                          [&](Wrapper& wrapper) { wrapper.SetFaceLocation(x, y, width, height); });
}

JNIEXPORT jlong JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1GetFanpaiClsImageList)(
    JNIEnv* env, jclass, jlong w, jobject, jint maxCount) {
  return WithWrapper(env, w, jlong(0), [&](Wrapper& wrapper) {
    // The list becomes a heap vector owned by Java. Its records are reached with imageVector_get,
    // and the handle goes to delete_imageVector when done. A failed allocation gives 0 with
    // OutOfMemoryError.
    return ToHandle(new ImageVector(wrapper.GetFanpaiClsImageList(maxCount)));
  });
}

JNIEXPORT jlong JNICALL LIVENESS_JNI(LivenessSessionManagerAndroidWrapper_1GetInActionImageList)(
    JNIEnv* env, jclass, jlong w, jobject) {
  return WithWrapper(env, w, jlong(0), [](Wrapper& wrapper) {
    // Each call makes another vector, so Java must delete every handle it receives, also when the
    // list is empty.
    return ToHandle(new ImageVector(wrapper.GetInActionImageList()));
  });
}

}  // extern "C"

// GetImage and imageVector_get both return the address of this record type, so one set of field
// functions can serve both kinds of handle. The full prefix is repeated in each use, and all
// copies must stay equal to TAVRI_LIVENESS_JNI_PREFIX or Java will not find the functions.
TAVRI_JNI_PIXEL_RECORD(
    Java_com_quillmar_face_livenessdetectorsdk_nativecode_session_1manager_liveness_1session_1manager_1android_1wrapperJNI_,
    FacialActionCapturedFrame)
TAVRI_JNI_RECORD_FIELD(
    Java_com_quillmar_face_livenessdetectorsdk_nativecode_session_1manager_liveness_1session_1manager_1android_1wrapperJNI_,
    FacialActionCapturedFrame, recQuality, jdouble)
TAVRI_JNI_RECORD_FIELD(
    Java_com_quillmar_face_livenessdetectorsdk_nativecode_session_1manager_liveness_1session_1manager_1android_1wrapperJNI_,
    FacialActionCapturedFrame, faceRectX, jint)
TAVRI_JNI_RECORD_FIELD(
    Java_com_quillmar_face_livenessdetectorsdk_nativecode_session_1manager_liveness_1session_1manager_1android_1wrapperJNI_,
    FacialActionCapturedFrame, faceRectY, jint)
TAVRI_JNI_RECORD_FIELD(
    Java_com_quillmar_face_livenessdetectorsdk_nativecode_session_1manager_liveness_1session_1manager_1android_1wrapperJNI_,
    FacialActionCapturedFrame, faceRectW, jint)
TAVRI_JNI_RECORD_FIELD(
    Java_com_quillmar_face_livenessdetectorsdk_nativecode_session_1manager_liveness_1session_1manager_1android_1wrapperJNI_,
    FacialActionCapturedFrame, faceRectH, jint)
