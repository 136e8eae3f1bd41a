package com.quillmar.face.idcardcaptorsdk.nativecode.session_manager;

/**
 * The native functions of the ID-card service. Every object handle is followed by its proxy
 * (unused by the native side), except in the new_ and delete_ functions.
 */
public class idcard_captor_android_wrapperJNI {
  public static final native long new_ImageForVerifyConf(int imgWidth, int imgHeight,
      int targetWidth, int targetHeight, float horizontalPercent, float verticalOffset,
      int preRotationDegree, int horizontalMargin, boolean shouldFlip);
  public static final native void ImageForVerifyConf_imgWidth_set(long conf, ImageForVerifyConf conf_, int value);
  public static final native int ImageForVerifyConf_imgWidth_get(long conf, ImageForVerifyConf conf_);
  public static final native void ImageForVerifyConf_imgHeight_set(long conf, ImageForVerifyConf conf_, int value);
  public static final native int ImageForVerifyConf_imgHeight_get(long conf, ImageForVerifyConf conf_);
  public static final native void ImageForVerifyConf_targetWidth_set(long conf, ImageForVerifyConf conf_, int value);
  public static final native int ImageForVerifyConf_targetWidth_get(long conf, ImageForVerifyConf conf_);
  public static final native void ImageForVerifyConf_targetHeight_set(long conf, ImageForVerifyConf conf_, int value);
  public static final native int ImageForVerifyConf_targetHeight_get(long conf, ImageForVerifyConf conf_);
  public static final native void ImageForVerifyConf_horizontalPercent_set(long conf, ImageForVerifyConf conf_, float value);
  public static final native float ImageForVerifyConf_horizontalPercent_get(long conf, ImageForVerifyConf conf_);
  public static final native void ImageForVerifyConf_verticalOffset_set(long conf, ImageForVerifyConf conf_, float value);
  public static final native float ImageForVerifyConf_verticalOffset_get(long conf, ImageForVerifyConf conf_);
  public static final native void ImageForVerifyConf_preRotationDegree_set(long conf, ImageForVerifyConf conf_, int value);
  public static final native int ImageForVerifyConf_preRotationDegree_get(long conf, ImageForVerifyConf conf_);
  public static final native void ImageForVerifyConf_horizontalMargin_set(long conf, ImageForVerifyConf conf_, int value);
  public static final native int ImageForVerifyConf_horizontalMargin_get(long conf, ImageForVerifyConf conf_);
  public static final native void ImageForVerifyConf_shouldFlip_set(long conf, ImageForVerifyConf conf_, boolean value);
  public static final native boolean ImageForVerifyConf_shouldFlip_get(long conf, ImageForVerifyConf conf_);
  public static final native void delete_ImageForVerifyConf(long conf);

  public static final native long new_IDCardCaptorAndroidWrapper();
  public static final native void delete_IDCardCaptorAndroidWrapper(long w);
  public static final native int IDCardCaptorAndroidWrapper_Init(long w, IDCardCaptorAndroidWrapper w_,
      String config, int side);
  public static final native int IDCardCaptorAndroidWrapper_Reset(long w, IDCardCaptorAndroidWrapper w_);
  public static final native int IDCardCaptorAndroidWrapper_AppendFrame(long w, IDCardCaptorAndroidWrapper w_,
      byte[] data, long conf, ImageForVerifyConf conf_, int frameIndex, long timestampMs, int reserved,
      boolean saveFlag);
  public static final native int IDCardCaptorAndroidWrapper_SaveFrame(long w, IDCardCaptorAndroidWrapper w_,
      byte[] data, long conf, ImageForVerifyConf conf_, int frameIndex, long timestampMs, String subDir);
  public static final native long IDCardCaptorAndroidWrapper_GetBestFrame(long w, IDCardCaptorAndroidWrapper w_);

  public static final native long new_CardCaptureBestFrameForJava();
  public static final native void delete_CardCaptureBestFrameForJava(long f);
  public static final native void CardCaptureBestFrameForJava_width_set(long f, CardCaptureBestFrameForJava f_, int value);
  public static final native int CardCaptureBestFrameForJava_width_get(long f, CardCaptureBestFrameForJava f_);
  public static final native void CardCaptureBestFrameForJava_height_set(long f, CardCaptureBestFrameForJava f_, int value);
  public static final native int CardCaptureBestFrameForJava_height_get(long f, CardCaptureBestFrameForJava f_);
  public static final native void CardCaptureBestFrameForJava_pPixels_set(long f, CardCaptureBestFrameForJava f_, long value);
  public static final native long CardCaptureBestFrameForJava_pPixels_get(long f, CardCaptureBestFrameForJava f_);
  public static final native int[] CardCaptureBestFrameForJava_getImage(long f, CardCaptureBestFrameForJava f_);
  public static final native void CardCaptureBestFrameForJava_freePixels(long f, CardCaptureBestFrameForJava f_);

  public static final native int IDCARD_FRONT_get();
  public static final native int IDCARD_BACK_get();
}
