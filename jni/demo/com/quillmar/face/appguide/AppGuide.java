package com.quillmar.face.appguide;

import com.quillmar.face.idcardcaptorsdk.nativecode.session_manager.CardCaptureBestFrameForJava;
import com.quillmar.face.idcardcaptorsdk.nativecode.session_manager.IDCardCaptorAndroidWrapper;
import com.quillmar.face.livenessdetectorsdk.nativecode.session_manager.FacialActionCapturedFrame;
import com.quillmar.face.livenessdetectorsdk.nativecode.session_manager.ImageForVerifyConf;
import com.quillmar.face.livenessdetectorsdk.nativecode.session_manager.LivenessSessionManagerAndroidWrapper;
import com.quillmar.face.livenessdetectorsdk.nativecode.session_manager.imageVector;

/**
 * The two services as an application calls them. The README's "Using the library from an app"
 * shows the parts between the marker comments; the Java tests run them.
 */
public final class AppGuide {
  private AppGuide() {}

  /** What the application provides: its camera preview and its screen. */
  public interface App {
    int previewWidth();                 // NV21 preview size, as the camera delivers it
    int previewHeight();
    int sensorOrientation();            // the camera's sensor orientation: 0, 90, 180 or 270
    boolean frontCamera();
    byte[] nextFrame();                 // the next NV21 preview frame, null when the camera stops
    long frameTimeMs();                 // that frame's time stamp in milliseconds
    void showState(String json);        // liveness: the session-state JSON of a frame, for the prompt
    void showHint(int code);            // ID card: the answer to a frame, for the prompt
    String jpegBase64(int[] argb, int width, int height);  // a kept picture compressed for the package
    void keepCard(int[] argb, int width, int height);      // the card's best frame
  }

  // [load]
  static void loadLibrary() {
    System.loadLibrary("tavri_jni");    // libtavri_jni.so from the app's native library directory
  }
  // [/load]

  // [liveness]
  /** One liveness session (action 50, look at the camera): the package, "" when it failed. */
  public static String liveness(App app, String modelDir, String storageDir, String sessionId) {
    // preRotationDegree turns the frame counter-clockwise: a back camera with sensor orientation
    // 90 needs 270, a front camera at 270 needs 90 and shouldFlip (its preview is mirrored).
    int turn = (360 - app.sensorOrientation()) % 360;
    int w = turn % 180 == 0 ? app.previewWidth() : app.previewHeight();
    int h = turn % 180 == 0 ? app.previewHeight() : app.previewWidth();
    ImageForVerifyConf conf = new ImageForVerifyConf(app.previewWidth(), app.previewHeight(), w, h,
        1.0f, 0.0f, turn, 0, app.frontCamera());
    LivenessSessionManagerAndroidWrapper liveness = new LivenessSessionManagerAndroidWrapper();
    try {
      int rtn = liveness.Init("{\"sdcard_path\": \"" + storageDir + "\","
          + " \"facial_action_verifier\": {\"model_path\": \"" + modelDir + "\"},"
          + " \"action_generator\": {\"action_list\": [50]},"
          + " \"session_validator\": {\"min_pass\": 1, \"max_fail\": 0, \"timeout_ms\": 20000}}");
      if (rtn != 0) throw new IllegalStateException("liveness Init: " + rtn);
      // Where the face should be, as fractions of the turned frame: without it no action starts.
      liveness.SetFaceLocation(0.1f, 0.2f, 0.6f, 0.6f);
      String state = liveness.GetLivenessResult();
      byte[] frame;
      for (int i = 0; state.contains("\"sessionState\": 1") && (frame = app.nextFrame()) != null; i++) {
        state = liveness.AppendFrame(frame, conf, i, app.frameTimeMs(), 0, false);
        app.showState(state);
      }
      if (!state.contains("\"sessionState\": 2")) return "";
      // Version 5; exactly one "jpeg_list" text per kept picture, otherwise the package is "".
      String inAction = jpegList(app, liveness.GetInActionImageList());
      String fanpai = jpegList(app, liveness.GetFanpaiClsImageList(5));
      return liveness.GetVerificationPackage(sessionId, "", inAction, fanpai, 5);
    } finally {
      liveness.delete();
      conf.delete();
    }
  }

  /** {"jpeg_list": [...]}: one text per kept picture; the pictures are released. */
  static String jpegList(App app, imageVector pictures) {
    try {
      StringBuilder list = new StringBuilder("{\"jpeg_list\": [");
      for (int i = 0; i < pictures.size(); i++) {
        FacialActionCapturedFrame picture = pictures.get(i);
        int[] argb = picture.getImage();  // width x height ints 0xAARRGGBB, row by row
        picture.freePixels();             // once per picture: copies share the pixels
        String jpeg = app.jpegBase64(argb, picture.getWidth(), picture.getHeight());
        list.append(i == 0 ? "\"" : ", \"").append(jpeg).append('"');
      }
      return list.append("]}").toString();
    } finally {
      pictures.delete();
    }
  }
  // [/liveness]

  // [idcard]
  /** One capture of a card side (1 the front, 2 the back): true when the card was captured. */
  public static boolean idcard(App app, String modelDir, String storageDir, int side) {
    int turn = (360 - app.sensorOrientation()) % 360;  // as for liveness; the card needs no flip
    int w = turn % 180 == 0 ? app.previewWidth() : app.previewHeight();
    int h = turn % 180 == 0 ? app.previewHeight() : app.previewWidth();
    com.quillmar.face.idcardcaptorsdk.nativecode.session_manager.ImageForVerifyConf conf =
        new com.quillmar.face.idcardcaptorsdk.nativecode.session_manager.ImageForVerifyConf(
            app.previewWidth(), app.previewHeight(), w, h, 1.0f, 0.0f, turn, 0, false);
    IDCardCaptorAndroidWrapper captor = new IDCardCaptorAndroidWrapper();
    try {
      int rtn = captor.Init("{\"sdcard_path\": \"" + storageDir + "\", \"model_path\": \"" + modelDir + "\"}",
          side);
      if (rtn != 0) throw new IllegalStateException("ID-card Init: " + rtn);
      byte[] frame;
      int answer = -1;
      for (int i = 0; answer != 0 && (frame = app.nextFrame()) != null; i++) {
        // 0: captured; 1 to 12: a hint code (what the user should change); negative: a status.
        answer = captor.AppendFrame(frame, conf, i, app.frameTimeMs(), 0, false);
        app.showHint(answer);
      }
      if (answer != 0) return false;
      CardCaptureBestFrameForJava best = captor.GetBestFrame();
      try {
        int[] argb = best.getImage();     // width x height ints 0xAARRGGBB, row by row
        best.freePixels();
        app.keepCard(argb, best.getWidth(), best.getHeight());
      } finally {
        best.delete();
      }
      return true;
    } finally {
      captor.delete();
      conf.delete();
    }
  }
  // [/idcard]
}
