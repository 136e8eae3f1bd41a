package com.quillmar.face.idcardcaptorsdk.nativecode.session_manager;

/** How a camera frame is cut, turned, mirrored and scaled into the working picture. */
public class ImageForVerifyConf {
  private transient long swigCPtr;
  protected transient boolean swigCMemOwn;

  protected ImageForVerifyConf(long cPtr, boolean cMemoryOwn) {
    swigCMemOwn = cMemoryOwn;
    swigCPtr = cPtr;
  }

  protected static long getCPtr(ImageForVerifyConf obj) {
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
        idcard_captor_android_wrapperJNI.delete_ImageForVerifyConf(swigCPtr);
      }
      swigCPtr = 0;
    }
  }

  public ImageForVerifyConf(int imgWidth, int imgHeight, int targetWidth, int targetHeight,
      float horizontalPercent, float verticalOffset, int preRotationDegree, int horizontalMargin,
      boolean shouldFlip) {
    this(idcard_captor_android_wrapperJNI.new_ImageForVerifyConf(imgWidth,
        imgHeight, targetWidth, targetHeight, horizontalPercent, verticalOffset, preRotationDegree,
        horizontalMargin, shouldFlip), true);
  }

  public void setImgWidth(int value) { idcard_captor_android_wrapperJNI.ImageForVerifyConf_imgWidth_set(swigCPtr, this, value); }
  public int getImgWidth() { return idcard_captor_android_wrapperJNI.ImageForVerifyConf_imgWidth_get(swigCPtr, this); }
  public void setImgHeight(int value) { idcard_captor_android_wrapperJNI.ImageForVerifyConf_imgHeight_set(swigCPtr, this, value); }
  public int getImgHeight() { return idcard_captor_android_wrapperJNI.ImageForVerifyConf_imgHeight_get(swigCPtr, this); }
  public void setTargetWidth(int value) { idcard_captor_android_wrapperJNI.ImageForVerifyConf_targetWidth_set(swigCPtr, this, value); }
  public int getTargetWidth() { return idcard_captor_android_wrapperJNI.ImageForVerifyConf_targetWidth_get(swigCPtr, this); }
  public void setTargetHeight(int value) { idcard_captor_android_wrapperJNI.ImageForVerifyConf_targetHeight_set(swigCPtr, this, value); }
  public int getTargetHeight() { return idcard_captor_android_wrapperJNI.ImageForVerifyConf_targetHeight_get(swigCPtr, this); }
  public void setHorizontalPercent(float value) { idcard_captor_android_wrapperJNI.ImageForVerifyConf_horizontalPercent_set(swigCPtr, this, value); }
  public float getHorizontalPercent() { return idcard_captor_android_wrapperJNI.ImageForVerifyConf_horizontalPercent_get(swigCPtr, this); }
  public void setVerticalOffset(float value) { idcard_captor_android_wrapperJNI.ImageForVerifyConf_verticalOffset_set(swigCPtr, this, value); }
  public float getVerticalOffset() { return idcard_captor_android_wrapperJNI.ImageForVerifyConf_verticalOffset_get(swigCPtr, this); }
  public void setPreRotationDegree(int value) { idcard_captor_android_wrapperJNI.ImageForVerifyConf_preRotationDegree_set(swigCPtr, this, value); }
  public int getPreRotationDegree() { return idcard_captor_android_wrapperJNI.ImageForVerifyConf_preRotationDegree_get(swigCPtr, this); }
  public void setHorizontalMargin(int value) { idcard_captor_android_wrapperJNI.ImageForVerifyConf_horizontalMargin_set(swigCPtr, this, value); }
  public int getHorizontalMargin() { return idcard_captor_android_wrapperJNI.ImageForVerifyConf_horizontalMargin_get(swigCPtr, this); }
  public void setShouldFlip(boolean value) { idcard_captor_android_wrapperJNI.ImageForVerifyConf_shouldFlip_set(swigCPtr, this, value); }
  public boolean getShouldFlip() { return idcard_captor_android_wrapperJNI.ImageForVerifyConf_shouldFlip_get(swigCPtr, this); }
}
