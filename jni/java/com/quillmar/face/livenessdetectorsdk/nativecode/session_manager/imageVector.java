package com.quillmar.face.livenessdetectorsdk.nativecode.session_manager;

/** A native vector of picture records, held by value. */
public class imageVector {
  private transient long swigCPtr;
  protected transient boolean swigCMemOwn;

  protected imageVector(long cPtr, boolean cMemoryOwn) {
    swigCMemOwn = cMemoryOwn;
    swigCPtr = cPtr;
  }

  protected static long getCPtr(imageVector obj) {
    return obj == null ? 0 : obj.swigCPtr;
  }

  /**
   * Deletes the vector; the records' pixel arrays stay.
   * Call it in a finally block: garbage collection frees nothing.
   */
  public synchronized void delete() {
    if (swigCPtr != 0) {
      if (swigCMemOwn) {
        swigCMemOwn = false;
        liveness_session_manager_android_wrapperJNI.delete_imageVector(swigCPtr);
      }
      swigCPtr = 0;
    }
  }

  public imageVector() {
    this(liveness_session_manager_android_wrapperJNI.new_imageVector__SWIG_0(), true);
  }

  public imageVector(long n) {
    this(liveness_session_manager_android_wrapperJNI.new_imageVector__SWIG_1(n), true);
  }

  public long size() { return liveness_session_manager_android_wrapperJNI.imageVector_size(swigCPtr, this); }
  public long capacity() { return liveness_session_manager_android_wrapperJNI.imageVector_capacity(swigCPtr, this); }
  public void reserve(long n) { liveness_session_manager_android_wrapperJNI.imageVector_reserve(swigCPtr, this, n); }
  public boolean isEmpty() { return liveness_session_manager_android_wrapperJNI.imageVector_isEmpty(swigCPtr, this); }
  public void clear() { liveness_session_manager_android_wrapperJNI.imageVector_clear(swigCPtr, this); }

  public void add(FacialActionCapturedFrame x) {
    liveness_session_manager_android_wrapperJNI.imageVector_add(swigCPtr, this, FacialActionCapturedFrame.getCPtr(x), x);
  }

  /** The record at i, inside the vector (valid while the vector is unchanged). */
  public FacialActionCapturedFrame get(int i) {
    return new FacialActionCapturedFrame(liveness_session_manager_android_wrapperJNI.imageVector_get(swigCPtr, this, i), false);
  }

  public void set(int i, FacialActionCapturedFrame x) {
    liveness_session_manager_android_wrapperJNI.imageVector_set(swigCPtr, this, i, FacialActionCapturedFrame.getCPtr(x), x);
  }
}
