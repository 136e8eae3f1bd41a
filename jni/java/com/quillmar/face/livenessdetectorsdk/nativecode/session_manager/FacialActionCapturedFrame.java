package com.quillmar.face.livenessdetectorsdk.nativecode.session_manager;

/** A kept picture: its size, ARGB pixels (getImage) and face rectangle. */
public class FacialActionCapturedFrame {
  private transient long swigCPtr;
  protected transient boolean swigCMemOwn;

  protected FacialActionCapturedFrame(long cPtr, boolean cMemoryOwn) {
    swigCMemOwn = cMemoryOwn;
    swigCPtr = cPtr;
  }

  protected static long getCPtr(FacialActionCapturedFrame obj) {
    return obj == null ? 0 : obj.swigCPtr;
  }

  /**
   * Frees the native object.
   * Call it in a finally block: garbage collection frees nothing.
   */
  public synchronized void delete() {
    if (swigCPtr != 0) {
      if (swigCMemOwn) {
        swigCMemOwn = false;
        liveness_session_manager_android_wrapperJNI.delete_FacialActionCapturedFrame(swigCPtr);
      }
      swigCPtr = 0;
    }
  }

  public FacialActionCapturedFrame() {
    this(liveness_session_manager_android_wrapperJNI.new_FacialActionCapturedFrame(), true);
  }

  public void setRecQuality(double value) { liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_recQuality_set(swigCPtr, this, value); }
  public double getRecQuality() { return liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_recQuality_get(swigCPtr, this); }
  public void setWidth(int value) { liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_width_set(swigCPtr, this, value); }
  public int getWidth() { return liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_width_get(swigCPtr, this); }
  public void setHeight(int value) { liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_height_set(swigCPtr, this, value); }
  public int getHeight() { return liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_height_get(swigCPtr, this); }
  public void setPPixels(long value) { liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_pPixels_set(swigCPtr, this, value); }
  public long getPPixels() { return liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_pPixels_get(swigCPtr, this); }
  public void setFaceRectX(int value) { liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_faceRectX_set(swigCPtr, this, value); }
  public int getFaceRectX() { return liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_faceRectX_get(swigCPtr, this); }
  public void setFaceRectY(int value) { liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_faceRectY_set(swigCPtr, this, value); }
  public int getFaceRectY() { return liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_faceRectY_get(swigCPtr, this); }
  public void setFaceRectW(int value) { liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_faceRectW_set(swigCPtr, this, value); }
  public int getFaceRectW() { return liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_faceRectW_get(swigCPtr, this); }
  public void setFaceRectH(int value) { liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_faceRectH_set(swigCPtr, this, value); }
  public int getFaceRectH() { return liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_faceRectH_get(swigCPtr, this); }

  /** The pixels as ARGB ints, row by row. */
  public int[] getImage() { return liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_getImage(swigCPtr, this); }

  /** Releases the pixel array; once per array, since copies of a record share it. */
  public void freePixels() { liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_freePixels(swigCPtr, this); }
}
