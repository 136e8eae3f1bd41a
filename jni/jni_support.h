// What every JNI binding of the library shares: raising Java exceptions by
// code, the catch-all around every entry, null-handle checks, handle casts,
// string copies, pinned byte arrays and pixel arrays for Java.
//
// Conventions of the bindings (SWIG's generated style): native objects cross
// as jlong handles holding their address; every handle argument of a method
// is followed by its Java proxy object, unused, in every function but the
// new_* and delete_* ones; a null handle raises NullPointerException
// "Attempt to dereference null <Type>" (a set and a delete do nothing).
#pragma once

#include <jni.h>

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace tavri {
namespace jni {

// Exception codes: 1 OutOfMemoryError, 2 IOException, 3 RuntimeException,
// 4 IndexOutOfBoundsException, 5 ArithmeticException, 6
// IllegalArgumentException, 7 NullPointerException, 8 RuntimeException,
// anything else UnknownError.
enum JavaExceptionCode : int {
  kOutOfMemoryError = 1,
  kIOException = 2,
  kRuntimeException = 3,
  kIndexOutOfBoundsException = 4,
  kArithmeticException = 5,
  kIllegalArgumentException = 6,
  kNullPointerException = 7,
  kDirectorPureVirtual = 8,
  kUnknownError = 9,
};

// Clears any pending exception and raises the code's class with message
// (nothing is raised when the class cannot be found).
void ThrowJavaException(JNIEnv* env, int code, const char* message);

// Raises "Attempt to dereference null <type>" and returns false for a null pointer.
bool CheckNotNull(JNIEnv* env, const void* p, const char* type);

template <typename T>
T* FromHandle(jlong handle) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(handle));
}

template <typename T>
jlong ToHandle(T* p) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(p));
}

// Copies a Java string; a null string raises NullPointerException "null
// string". False (and out unchanged) when there is no string to use.
bool CopyJavaString(JNIEnv* env, jstring text, std::string* out);

// A new Java string of text; null when the VM cannot make it.
jstring NewJavaString(JNIEnv* env, const std::string& text);

// A Java byte array pinned for the scope and released in mode 0 (copied
// back). A null array is no data with length 0.
class PinnedByteArray {
 public:
  PinnedByteArray(JNIEnv* env, jbyteArray array);
  ~PinnedByteArray();
  PinnedByteArray(const PinnedByteArray&) = delete;
  PinnedByteArray& operator=(const PinnedByteArray&) = delete;

  // The VM could not give the elements of a non-null array (it has raised).
  bool Failed() const { return mArray != nullptr && mElements == nullptr; }
  const char* Data() const { return reinterpret_cast<const char*>(mElements); }
  int Length() const { return mLength; }

 private:
  JNIEnv* mEnv;
  jbyteArray mArray;
  jbyte* mElements = nullptr;
  int mLength = 0;
};

// A new Java int array of the width x height pixels. A negative size or one
// beyond int raises IllegalArgumentException, missing pixels of a non-empty
// picture NullPointerException; both return null, as does a VM without room.
jintArray PixelsToJava(JNIEnv* env, const int32_t* pixels, jint width, jint height);

// Runs a JNI entry's body; a C++ exception becomes a Java exception
// (std::bad_alloc code 1, std::out_of_range 4, other std::exception 3,
// anything else 9) and the fallback is returned.
template <typename R, typename Body>
R JniEntry(JNIEnv* env, R fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc& e) {
    ThrowJavaException(env, kOutOfMemoryError, e.what());
  } catch (const std::out_of_range& e) {
    ThrowJavaException(env, kIndexOutOfBoundsException, e.what());
  } catch (const std::exception& e) {
    ThrowJavaException(env, kRuntimeException, e.what());
  } catch (...) {
    ThrowJavaException(env, kUnknownError, "unknown exception");
  }
  return fallback;
}

template <typename Body>
void JniVoidEntry(JNIEnv* env, Body&& body) noexcept {
  JniEntry(env, 0, [&] {
    body();
    return 0;
  });
}

// Runs body(object) inside the catch-all for the object behind handle; a
// null handle raises NullPointerException "Attempt to dereference null
// <type>" and gives fallback.
template <typename T, typename R, typename Body>
R WithObject(JNIEnv* env, jlong handle, const char* type, R fallback, Body&& body) noexcept {
  return JniEntry(env, fallback, [&]() -> R {
    T* object = FromHandle<T>(handle);
    if (!CheckNotNull(env, object, type)) return fallback;
    return body(*object);
  });
}

template <typename T, typename Body>
void WithObjectVoid(JNIEnv* env, jlong handle, const char* type, Body&& body) noexcept {
  WithObject<T>(env, handle, type, 0, [&](T& object) {
    body(object);
    return 0;
  });
}

// Releases a record's pixel array (when there is one) and forgets it.
template <typename Record>
void FreePixels(Record* record) {
  delete[] record->pPixels;
  record->pPixels = nullptr;
}

}  // namespace jni
}  // namespace tavri
