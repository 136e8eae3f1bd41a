package com.quillmar.face.livenessdetectorsdk.nativecode.session_manager;

/** Natives of the test library only (see jni/test). */
final class TestHooks {
  private TestHooks() {}

  /**
   * A wrapper whose verifier finds faces with the Haar detector; action 50 passes on the given
   * face frame. A negative count: every frame crashes in the verifier.
   */
  static native long newDetectingWrapper(String cascadeDir, int faceFramesToPass);

  /** Reads an unreadable page inside a crash guard; the signal caught. */
  static native int crashInGuard();

  /** The NV21 camera frame of a picture ("" for none) centred on a grey upright scene. */
  static native byte[] cameraFrameOfPicture(String png, int sceneWidth, int sceneHeight,
      int rotation, boolean flip);

  /** {"json": package, "rects": signature rectangles} or {"error": reason}. */
  static native String decodePackage(String base64);

  static LivenessSessionManagerAndroidWrapper detectingWrapper(String cascadeDir, int faceFramesToPass) {
    return new LivenessSessionManagerAndroidWrapper(newDetectingWrapper(cascadeDir, faceFramesToPass), true);
  }
}
