// Field accessors of the plain records a binding hands to Java, and the
// family of a picture record (new and delete, width, height, pPixels: a
// new[] array of width x height ARGB ints, getImage, freePixels), written
// once for every binding:
//   TAVRI_JNI_RECORD_FIELD(<exported name prefix>, Record, field, jtype)
//   TAVRI_JNI_PIXEL_RECORD(<exported name prefix>, Record)
// A get of a null handle raises "Attempt to dereference null <Record>" and
// gives 0, a set does nothing. pPixels crosses as the array's address.
#pragma once

#include <jni.h>

#include <cstdint>

#include "jni/jni_support.h"

namespace tavri {
namespace jni {

// Field and JavaType are deduced separately, so one body serves a member whose C++ type differs
// from the Java one. The functional cast converts without a range check: a jint of 300 put into an
// unsigned char member would be stored as 44.
template <typename Record, typename Field, typename JavaType>
void SetRecordField(jlong handle, Field Record::*field, JavaType value) {
  // The handle is a bare number that carries no type, so Record must be the type the handle was
  // made from.
  Record* record = FromHandle<Record>(handle);
  // The null test is made here rather than through WithObject, which is why a set raises no
  // exception where the matching get does.
  if (record != nullptr) record->*field = Field(value);
}

// Replaces the pointer only. The array that pPixels held before is not freed here, so its address
// must be kept elsewhere, or freePixels called first, if nobody else holds it.
template <typename Record>
void SetRecordPixels(jlong handle, jlong pixels) {
  Record* record = FromHandle<Record>(handle);
  // No length comes with the address. Width and height have to be set to match the new array
  // before getImage, which reads by them.
  if (record != nullptr) record->pPixels = FromHandle<int32_t>(pixels);
}

}  // namespace jni
}  // namespace tavri

// Use it at file scope, with Record a bare type name visible there: the name is pasted into the
// symbol and quoted in the message, so a qualified one would not work. "_1" is JNI's escape for an
// underscore, so Record Foo with field width exports the Java methods Foo_width_set and
// Foo_width_get. The jobject after the handle is part of the Java signature and is not read. On
// failure the get's jtype(0) is only a filler beside the exception.
#define TAVRI_JNI_RECORD_FIELD(PREFIX, Record, field, jtype)                                   \
  extern "C" JNIEXPORT void JNICALL PREFIX##Record##_1##field##_1set(JNIEnv* env, jclass,      \
                                                                     jlong f, jobject,         \
                                                                     jtype value) {            \
    ::tavri::jni::JniVoidEntry(env, [&] { ::tavri::jni::SetRecordField(f, &Record::field, value); }); \
  }                                                                                            \
  extern "C" JNIEXPORT jtype JNICALL PREFIX##Record##_1##field##_1get(JNIEnv* env, jclass,     \
                                                                      jlong f, jobject) {      \
    return ::tavri::jni::WithObject<Record>(env, f, #Record, jtype(0),                         \
                                            [](Record& r) { return jtype(r.field); });         \
  }

// A record's life runs from new_Record, through the sets or a native call that fills it, to
// getImage, freePixels and last delete_Record. Freeing has to come before the delete unless the
// pPixels address was fetched, since the record is then gone and the array can't be reached
// through it. The parentheses in new Record() zero the fields of a plain struct that has no
// constructor of its own.
#define TAVRI_JNI_PIXEL_RECORD(PREFIX, Record)                                                 \
  extern "C" JNIEXPORT jlong JNICALL PREFIX##new_1##Record(JNIEnv* env, jclass) {              \
    return ::tavri::jni::JniEntry(env, jlong(0), [] { return ::tavri::jni::ToHandle(new Record()); }); \
  }                                                                                            \
  /* The record only: its pixels stay with whoever holds their address. */                     \
  extern "C" JNIEXPORT void JNICALL PREFIX##delete_1##Record(JNIEnv* env, jclass, jlong f) {   \
    ::tavri::jni::JniVoidEntry(env, [&] { delete ::tavri::jni::FromHandle<Record>(f); });       \
  }                                                                                            \
  TAVRI_JNI_RECORD_FIELD(PREFIX, Record, width, jint)                                          \
  TAVRI_JNI_RECORD_FIELD(PREFIX, Record, height, jint)                                         \
  extern "C" JNIEXPORT void JNICALL PREFIX##Record##_1pPixels_1set(JNIEnv* env, jclass,        \
                                                                   jlong f, jobject,           \
                                                                   jlong pixels) {             \
    ::tavri::jni::JniVoidEntry(env, [&] { ::tavri::jni::SetRecordPixels<Record>(f, pixels); }); \
  }                                                                                            \
  extern "C" JNIEXPORT jlong JNICALL PREFIX##Record##_1pPixels_1get(JNIEnv* env, jclass,       \
                                                                    jlong f, jobject) {        \
    return ::tavri::jni::WithObject<Record>(env, f, #Record, jlong(0), [](Record& r) {         \
      return ::tavri::jni::ToHandle(r.pPixels);                                                \
    });                                                                                        \
  }                                                                                            \
  extern "C" JNIEXPORT jintArray JNICALL PREFIX##Record##_1getImage(JNIEnv* env, jclass,       \
                                                                    jlong f, jobject) {        \
    return ::tavri::jni::WithObject<Record>(env, f, #Record, jintArray(nullptr), [&](Record& r) { \
      return ::tavri::jni::PixelsToJava(env, r.pPixels, r.width, r.height);                    \
    });                                                                                        \
  }                                                                                            \
  extern "C" JNIEXPORT void JNICALL PREFIX##Record##_1freePixels(JNIEnv* env, jclass, jlong f, \
                                                                 jobject) {                    \
    ::tavri::jni::WithObjectVoid<Record>(env, f, #Record,                                      \
                                         [](Record& r) { ::tavri::jni::FreePixels(&r); });     \
  }
