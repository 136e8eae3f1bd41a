package com.quillmar.face.livenessdetectorsdk.nativecode.session_manager;

/**
 * The native functions of the liveness library. Every object handle is followed by its
 * proxy (unused by the native side), except in the new_ and delete_ functions.
 */
public class liveness_session_manager_android_wrapperJNI {
  public static final native long new_imageVector__SWIG_0();
  public static final native long new_imageVector__SWIG_1(long n);
  public static final native long imageVector_size(long vec, imageVector vec_);
  public static final native long imageVector_capacity(long vec, imageVector vec_);
  public static final native void imageVector_reserve(long vec, imageVector vec_, long n);
  public static final native boolean imageVector_isEmpty(long vec, imageVector vec_);
  public static final native void imageVector_clear(long vec, imageVector vec_);
  public static final native void imageVector_add(long vec, imageVector vec_, long record,
      FacialActionCapturedFrame record_);
  public static final native long imageVector_get(long vec, imageVector vec_, int i);
  public static final native void imageVector_set(long vec, imageVector vec_, int i, long record,
      FacialActionCapturedFrame record_);
  public static final native void delete_imageVector(long vec);

  public static final native long new_ImageForVerifyConf__SWIG_0(int imgWidth, int imgHeight,
      int targetWidth, int targetHeight, float horizontalPercent, float verticalOffset,
      int preRotationDegree, int horizontalMargin, boolean shouldFlip);
  public static final native long new_ImageForVerifyConf__SWIG_1();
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

  public static final native long new_LivenessSessionManagerAndroidWrapper();
  public static final native void delete_LivenessSessionManagerAndroidWrapper(long w);
  public static final native int LivenessSessionManagerAndroidWrapper_Init(long w,
      LivenessSessionManagerAndroidWrapper w_, String config);
  public static final native int LivenessSessionManagerAndroidWrapper_RestartSession(long w,
      LivenessSessionManagerAndroidWrapper w_);
  public static final native String LivenessSessionManagerAndroidWrapper_AppendFrame(long w,
      LivenessSessionManagerAndroidWrapper w_, byte[] data, long conf, ImageForVerifyConf conf_,
      int frameIndex, long timestampMs, int unused, boolean saveFrame);
  public static final native int LivenessSessionManagerAndroidWrapper_SaveFrame(long w,
      LivenessSessionManagerAndroidWrapper w_, byte[] data, long conf, ImageForVerifyConf conf_,
      int frameIndex, long timestampMs, String dir1, String dir2);
  public static final native int LivenessSessionManagerAndroidWrapper_SaveRaw(long w,
      LivenessSessionManagerAndroidWrapper w_, byte[] data, int frameIndex, long timestampMs,
      String dir1, String dir2, String extension);
  public static final native int LivenessSessionManagerAndroidWrapper_SaveBytes(long w,
      LivenessSessionManagerAndroidWrapper w_, byte[] data, String dir, String name);
  public static final native int LivenessSessionManagerAndroidWrapper_SaveFanpaiClsFaceResult(long w,
      LivenessSessionManagerAndroidWrapper w_, int index, String dir);
  public static final native String LivenessSessionManagerAndroidWrapper_GetLivenessResult(long w,
      LivenessSessionManagerAndroidWrapper w_);
  public static final native int LivenessSessionManagerAndroidWrapper_GetImageCount(long w,
      LivenessSessionManagerAndroidWrapper w_);
  public static final native long LivenessSessionManagerAndroidWrapper_GetImage(long w,
      LivenessSessionManagerAndroidWrapper w_, int index);
  public static final native String LivenessSessionManagerAndroidWrapper_GetVerificationPackage(long w,
      LivenessSessionManagerAndroidWrapper w_, String sessionId, String info, String inActionJson,
      String fanpaiJson, int version);
  public static final native void LivenessSessionManagerAndroidWrapper_SetFaceLocation(long w,
      LivenessSessionManagerAndroidWrapper w_, float x, float y, float width, float height);
  public static final native long LivenessSessionManagerAndroidWrapper_GetFanpaiClsImageList(long w,
      LivenessSessionManagerAndroidWrapper w_, int maxCount);
  public static final native long LivenessSessionManagerAndroidWrapper_GetInActionImageList(long w,
      LivenessSessionManagerAndroidWrapper w_);

  public static final native long new_FacialActionCapturedFrame();
  public static final native void delete_FacialActionCapturedFrame(long f);
  public static final native void FacialActionCapturedFrame_recQuality_set(long f, FacialActionCapturedFrame f_, double value);
  public static final native double FacialActionCapturedFrame_recQuality_get(long f, FacialActionCapturedFrame f_);
  public static final native void FacialActionCapturedFrame_width_set(long f, FacialActionCapturedFrame f_, int value);
  public static final native int FacialActionCapturedFrame_width_get(long f, FacialActionCapturedFrame f_);
  public static final native void FacialActionCapturedFrame_height_set(long f, FacialActionCapturedFrame f_, int value);
  public static final native int FacialActionCapturedFrame_height_get(long f, FacialActionCapturedFrame f_);
  public static final native void FacialActionCapturedFrame_pPixels_set(long f, FacialActionCapturedFrame f_, long value);
  public static final native long FacialActionCapturedFrame_pPixels_get(long f, FacialActionCapturedFrame f_);
  public static final native void FacialActionCapturedFrame_faceRectX_set(long f, FacialActionCapturedFrame f_, int value);
  public static final native int FacialActionCapturedFrame_faceRectX_get(long f, FacialActionCapturedFrame f_);
  public static final native void FacialActionCapturedFrame_faceRectY_set(long f, FacialActionCapturedFrame f_, int value);
  public static final native int FacialActionCapturedFrame_faceRectY_get(long f, FacialActionCapturedFrame f_);
  public static final native void FacialActionCapturedFrame_faceRectW_set(long f, FacialActionCapturedFrame f_, int value);
  public static final native int FacialActionCapturedFrame_faceRectW_get(long f, FacialActionCapturedFrame f_);
  public static final native void FacialActionCapturedFrame_faceRectH_set(long f, FacialActionCapturedFrame f_, int value);
  public static final native int FacialActionCapturedFrame_faceRectH_get(long f, FacialActionCapturedFrame f_);
  public static final native int[] FacialActionCapturedFrame_getImage(long f, FacialActionCapturedFrame f_);
  public static final native void FacialActionCapturedFrame_freePixels(long f, FacialActionCapturedFrame f_);
}
