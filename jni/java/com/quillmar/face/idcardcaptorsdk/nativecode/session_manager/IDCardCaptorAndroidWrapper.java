package com.quillmar.face.idcardcaptorsdk.nativecode.session_manager;

/** One ID-card capture service: initialise for a side, stream frames, fetch the best frame. */
public class IDCardCaptorAndroidWrapper {
  private transient long swigCPtr;
  protected transient boolean swigCMemOwn;

  protected IDCardCaptorAndroidWrapper(long cPtr, boolean cMemoryOwn) {
    swigCMemOwn = cMemoryOwn;
    swigCPtr = cPtr;
  }

  protected static long getCPtr(IDCardCaptorAndroidWrapper obj) {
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
        idcard_captor_android_wrapperJNI.delete_IDCardCaptorAndroidWrapper(swigCPtr);
      }
      swigCPtr = 0;
    }
  }

  public IDCardCaptorAndroidWrapper() {
    this(idcard_captor_android_wrapperJNI.new_IDCardCaptorAndroidWrapper(), true);
  }

  public int Init(String config, int side) {
    return idcard_captor_android_wrapperJNI.IDCardCaptorAndroidWrapper_Init(swigCPtr, this, config, side);
  }

  public int Reset() {
    return idcard_captor_android_wrapperJNI.IDCardCaptorAndroidWrapper_Reset(swigCPtr, this);
  }

  /** 0 when the card is captured, else the hint code or a negative status. */
  public int AppendFrame(byte[] data, ImageForVerifyConf conf, int frameIndex, long timestampMs,
      int reserved, boolean saveFlag) {
    return idcard_captor_android_wrapperJNI.IDCardCaptorAndroidWrapper_AppendFrame(swigCPtr, this, data,
        ImageForVerifyConf.getCPtr(conf), conf, frameIndex, timestampMs, reserved, saveFlag);
  }

  public int SaveFrame(byte[] data, ImageForVerifyConf conf, int frameIndex, long timestampMs,
      String subDir) {
    return idcard_captor_android_wrapperJNI.IDCardCaptorAndroidWrapper_SaveFrame(swigCPtr, this, data,
        ImageForVerifyConf.getCPtr(conf), conf, frameIndex, timestampMs, subDir);
  }

  /** A new record owned by the caller: copy its pixels with getImage, then freePixels and delete. */
  public CardCaptureBestFrameForJava GetBestFrame() {
    return new CardCaptureBestFrameForJava(
        idcard_captor_android_wrapperJNI.IDCardCaptorAndroidWrapper_GetBestFrame(swigCPtr, this), true);
  }
}
