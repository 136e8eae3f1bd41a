package com.quillmar.face.idcardcaptorsdk.nativecode.session_manager;

/** Natives of the test library only (see jni/test). */
final class TestHooks {
  private TestHooks() {}

  /**
   * A wrapper whose captor answers hint n for its n-th frame (counting from Reset) and keeps a
   * best frame of the given size with red 10 x + 1, green 20 y + 2 and blue 3.
   */
  static native long newCountingWrapper(int bestWidth, int bestHeight);

  static IDCardCaptorAndroidWrapper countingWrapper(int bestWidth, int bestHeight) {
    return new IDCardCaptorAndroidWrapper(newCountingWrapper(bestWidth, bestHeight), true);
  }
}
