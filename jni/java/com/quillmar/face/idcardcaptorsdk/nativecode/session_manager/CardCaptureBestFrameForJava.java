package com.quillmar.face.idcardcaptorsdk.nativecode.session_manager;

/** The best frame of a capture: its size and ARGB pixels (getImage). */
public class CardCaptureBestFrameForJava {
  private transient long swigCPtr;
  protected transient boolean swigCMemOwn;

  protected CardCaptureBestFrameForJava(long cPtr, boolean cMemoryOwn) {
    swigCMemOwn = cMemoryOwn;
    swigCPtr = cPtr;
  }

  protected static long getCPtr(CardCaptureBestFrameForJava obj) {
    return obj == null ? 0 : obj.swigCPtr;
  }

  /**
   * Deletes the record; its pixel array is released only by freePixels.
   * Call it in a finally block: garbage collection frees nothing.
   */
  public synchronized void delete() {
    if (swigCPtr != 0) {
      if (swigCMemOwn) {
        swigCMemOwn = false;
        idcard_captor_android_wrapperJNI.delete_CardCaptureBestFrameForJava(swigCPtr);
      }
      swigCPtr = 0;
    }
  }

  public CardCaptureBestFrameForJava() {
    this(idcard_captor_android_wrapperJNI.new_CardCaptureBestFrameForJava(), true);
  }

  public void setWidth(int value) { idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_width_set(swigCPtr, this, value); }
  public int getWidth() { return idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_width_get(swigCPtr, this); }
  public void setHeight(int value) { idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_height_set(swigCPtr, this, value); }
  public int getHeight() { return idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_height_get(swigCPtr, this); }
  public void setPPixels(long value) { idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_pPixels_set(swigCPtr, this, value); }
  public long getPPixels() { return idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_pPixels_get(swigCPtr, this); }

  /** The pixels as ARGB ints, row by row. */
  public int[] getImage() { return idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_getImage(swigCPtr, this); }

  /** Releases the pixel array (once; later calls find none). */
  public void freePixels() { idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_freePixels(swigCPtr, this); }
}
