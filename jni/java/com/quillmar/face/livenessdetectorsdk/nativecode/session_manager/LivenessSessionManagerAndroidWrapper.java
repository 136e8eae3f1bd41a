package com.quillmar.face.livenessdetectorsdk.nativecode.session_manager;

/** One liveness service: initialise, stream frames, fetch the kept pictures and the package. */
public class LivenessSessionManagerAndroidWrapper {
  private transient long swigCPtr;
  protected transient boolean swigCMemOwn;

  protected LivenessSessionManagerAndroidWrapper(long cPtr, boolean cMemoryOwn) {
    swigCMemOwn = cMemoryOwn;
    swigCPtr = cPtr;
  }

  protected static long getCPtr(LivenessSessionManagerAndroidWrapper obj) {
    return obj == null ? 0 : obj.swigCPtr;
  }

  /**
   * Frees the native object and its worker threads.
   * Call it in a finally block: garbage collection frees nothing.
   */
  public synchronized void delete() {
    if (swigCPtr != 0) {
      if (swigCMemOwn) {
        swigCMemOwn = false;
        liveness_session_manager_android_wrapperJNI.delete_LivenessSessionManagerAndroidWrapper(swigCPtr);
      }
      swigCPtr = 0;
    }
  }

  public LivenessSessionManagerAndroidWrapper() {
    this(liveness_session_manager_android_wrapperJNI.new_LivenessSessionManagerAndroidWrapper(), true);
  }

  public int Init(String config) {
    return liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_Init(swigCPtr, this, config);
  }

  public int RestartSession() {
    return liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_RestartSession(swigCPtr, this);
  }

  public String AppendFrame(byte[] data, ImageForVerifyConf conf, int frameIndex, long timestampMs,
      int unused, boolean saveFrame) {
    return liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_AppendFrame(swigCPtr, this,
        data, ImageForVerifyConf.getCPtr(conf), conf, frameIndex, timestampMs, unused, saveFrame);
  }

  public int SaveFrame(byte[] data, ImageForVerifyConf conf, int frameIndex, long timestampMs,
      String dir1, String dir2) {
    return liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_SaveFrame(swigCPtr, this,
        data, ImageForVerifyConf.getCPtr(conf), conf, frameIndex, timestampMs, dir1, dir2);
  }

  public int SaveRaw(byte[] data, int frameIndex, long timestampMs, String dir1, String dir2,
      String extension) {
    return liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_SaveRaw(swigCPtr, this,
        data, frameIndex, timestampMs, dir1, dir2, extension);
  }

  public int SaveBytes(byte[] data, String dir, String name) {
    return liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_SaveBytes(swigCPtr, this, data, dir, name);
  }

  public int SaveFanpaiClsFaceResult(int index, String dir) {
    return liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_SaveFanpaiClsFaceResult(swigCPtr, this, index, dir);
  }

  public String GetLivenessResult() {
    return liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_GetLivenessResult(swigCPtr, this);
  }

  public int GetImageCount() {
    return liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_GetImageCount(swigCPtr, this);
  }

  public FacialActionCapturedFrame GetImage(int index) {
    return new FacialActionCapturedFrame(
        liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_GetImage(swigCPtr, this, index), true);
  }

  public String GetVerificationPackage(String sessionId, String info, String inActionJson,
      String fanpaiJson, int version) {
    return liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_GetVerificationPackage(swigCPtr, this,
        sessionId, info, inActionJson, fanpaiJson, version);
  }

  public void SetFaceLocation(float x, float y, float width, float height) {
    liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_SetFaceLocation(swigCPtr, this, x, y, width, height);
  }

  public imageVector GetFanpaiClsImageList(int maxCount) {
    return new imageVector(
        liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_GetFanpaiClsImageList(swigCPtr, this, maxCount), true);
  }

  public imageVector GetInActionImageList() {
    return new imageVector(
        liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_GetInActionImageList(swigCPtr, this), true);
  }
}
