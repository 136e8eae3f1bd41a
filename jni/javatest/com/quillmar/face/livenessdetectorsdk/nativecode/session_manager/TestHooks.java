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

  /**
   * The same with the square of the picture at (x, y) with side size scaled to the scene's width
   * (size 0: the whole picture as it is).
   */
  static native byte[] cameraFrameOfHead(String png, int x, int y, int size, int sceneWidth,
      int sceneHeight, int rotation, boolean flip);

  /** Writes the model directory of the service's default set-up; 0 or the writer's status. */
  static native int writeDemoModels(String dir);

  /** {"json": package, "rects": signature rectangles} or {"error": reason}. */
  static native String decodePackage(String base64);

  static LivenessSessionManagerAndroidWrapper detectingWrapper(String cascadeDir, int faceFramesToPass) {
    return new LivenessSessionManagerAndroidWrapper(newDetectingWrapper(cascadeDir, faceFramesToPass), true);
  }
}
