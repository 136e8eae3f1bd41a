/*
 * Turns failures into pending Java exceptions and moves strings, bytes and pixels between Java and
 * C++. A raised Java exception does not unwind C++ code, so the helpers also return false or null
 * and their callers must stop there. Null checks and size checks both go through
 * ThrowJavaException, which maps a code to a class.
 */
#include "jni/jni_support.h"

#include <climits>

namespace tavri {
namespace jni {

void ThrowJavaException(JNIEnv* env, int code, const char* message) {
  const char* name;
  switch (code) {
    case kOutOfMemoryError: name = "java/lang/OutOfMemoryError"; break;
    case kIOException: name = "java/io/IOException"; break;
    case kRuntimeException: name = "java/lang/RuntimeException"; break;
    case kIndexOutOfBoundsException: name = "java/lang/IndexOutOfBoundsException"; break;
    case kArithmeticException: name = "java/lang/ArithmeticException"; break;
    case kIllegalArgumentException: name = "java/lang/IllegalArgumentException"; break;
    case kNullPointerException: name = "java/lang/NullPointerException"; break;
    case kDirectorPureVirtual: name = "java/lang/RuntimeException"; break;
    default: name = "java/lang/UnknownError"; break;
  }
  // FindClass may not run with an exception pending, so an earlier one is dropped in favour of the
  // new one.
  env->ExceptionClear();
  jclass type = env->FindClass(name);
  if (type != nullptr) {
    env->ThrowNew(type, message);
    env->DeleteLocalRef(type);
  }
}

bool CheckNotNull(JNIEnv* env, const void* p, const char* type) {
  if (p != nullptr) return true;
  ThrowJavaException(env, kNullPointerException, (std::string("Attempt to dereference null ") + type).c_str());
  return false;
}

bool CopyJavaString(JNIEnv* env, jstring text, std::string* out) {
  if (text == nullptr) {
    ThrowJavaException(env, kNullPointerException, "null string");
    return false;
  }
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (chars == nullptr) return false;
  try {
    *out = chars;
  } catch (...) {
    // The assignment can run out of memory; the VM's characters must be returned before the
    // exception travels on.
    env->ReleaseStringUTFChars(text, chars);
    throw;
  }
  env->ReleaseStringUTFChars(text, chars);
  return true;
}

jstring NewJavaString(JNIEnv* env, const std::string& text) { return env->NewStringUTF(text.c_str()); }

PinnedByteArray::PinnedByteArray(JNIEnv* env, jbyteArray array) : mEnv(env), mArray(array) {
  if (array == nullptr) return;
  mElements = env->GetByteArrayElements(array, nullptr);
  if (mElements != nullptr) mLength = int(env->GetArrayLength(array));
}

PinnedByteArray::~PinnedByteArray() {
  // Mode 0 copies changes back and frees the buffer.
  if (mElements != nullptr) mEnv->ReleaseByteArrayElements(mArray, mElements, 0);
}

jintArray PixelsToJava(JNIEnv* env, const int32_t* pixels, jint width, jint height) {
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass as an empty
  // picture.
  if (width < 0 || height < 0 || int64_t(width) * int64_t(height) > INT32_MAX) {
    ThrowJavaException(env, kIllegalArgumentException, "picture size out of range");
    return nullptr;
  }
  const jsize count = width * height;
  if (count > 0 && pixels == nullptr) {
    ThrowJavaException(env, kNullPointerException, "Attempt to dereference null pixels");
    return nullptr;
  }
  jintArray array = env->NewIntArray(count);
  if (array == nullptr) return nullptr;
  if (count > 0) env->SetIntArrayRegion(array, 0, count, reinterpret_cast<const jint*>(pixels));
  return array;
}

}  // namespace jni
}  // namespace tavri
