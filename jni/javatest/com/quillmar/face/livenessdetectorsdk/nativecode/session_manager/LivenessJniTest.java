package com.quillmar.face.livenessdetectorsdk.nativecode.session_manager;

import static com.quillmar.face.jnitest.JniChecks.check;
import static com.quillmar.face.jnitest.JniChecks.eq;
import static com.quillmar.face.jnitest.JniChecks.run;
import static com.quillmar.face.jnitest.JniChecks.throwsWith;
import static com.quillmar.face.jnitest.JniChecks.work;

import com.quillmar.face.jnitest.JniChecks;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The liveness JNI binding in a real JVM. Usage: LivenessJniTest GROUP, with the system
 * properties tavri.library (the JNI library to load), tavri.testdata and tavri.work (a scratch
 * directory). Groups: binding, session, jit, and moved MODEL_DIR (a directory written by
 * liveness_model_dir_writer, moved by the test). Exit status 0 when every case passed.
 */
public final class LivenessJniTest {
  private static final Class<liveness_session_manager_android_wrapperJNI> JNI =
      liveness_session_manager_android_wrapperJNI.class;

  static String config(String sdcard, String actions, int timeoutMs) {
    return "{\"sdcard_path\": \"" + sdcard + "\", \"facial_action_verifier\": {\"model_path\": \""
        + sdcard + "\"}, \"action_generator\": {\"action_list\": " + actions + "},"
        + " \"session_validator\": {\"min_pass\": 1, \"max_fail\": 0, \"timeout_ms\": " + timeoutMs + "}}";
  }

  static int intMember(String json, String key) {
    Matcher m = Pattern.compile("\"" + key + "\": (-?\\d+)").matcher(json);
    check(m.find(), key + " in " + json);
    return Integer.parseInt(m.group(1));
  }

  static double[] point(String json, String key) {
    Matcher m = Pattern.compile("\"" + key + "\": \\{\"x\": ([-0-9.eE]+), \"y\": ([-0-9.eE]+)\\}").matcher(json);
    check(m.find(), key + " in " + json);
    return new double[] {Double.parseDouble(m.group(1)), Double.parseDouble(m.group(2))};
  }

  // ---------------------------------------------------------------- binding

  static final String[] EXPECTED_NATIVES = {
    "new_imageVector__SWIG_0", "new_imageVector__SWIG_1", "imageVector_size", "imageVector_capacity",
    "imageVector_reserve", "imageVector_isEmpty", "imageVector_clear", "imageVector_add",
    "imageVector_get", "imageVector_set", "delete_imageVector",
    "new_ImageForVerifyConf__SWIG_0", "new_ImageForVerifyConf__SWIG_1", "delete_ImageForVerifyConf",
    "new_LivenessSessionManagerAndroidWrapper", "delete_LivenessSessionManagerAndroidWrapper",
    "LivenessSessionManagerAndroidWrapper_Init", "LivenessSessionManagerAndroidWrapper_RestartSession",
    "LivenessSessionManagerAndroidWrapper_AppendFrame", "LivenessSessionManagerAndroidWrapper_SaveFrame",
    "LivenessSessionManagerAndroidWrapper_SaveRaw", "LivenessSessionManagerAndroidWrapper_SaveBytes",
    "LivenessSessionManagerAndroidWrapper_SaveFanpaiClsFaceResult",
    "LivenessSessionManagerAndroidWrapper_GetLivenessResult",
    "LivenessSessionManagerAndroidWrapper_GetImageCount", "LivenessSessionManagerAndroidWrapper_GetImage",
    "LivenessSessionManagerAndroidWrapper_GetVerificationPackage",
    "LivenessSessionManagerAndroidWrapper_SetFaceLocation",
    "LivenessSessionManagerAndroidWrapper_GetFanpaiClsImageList",
    "LivenessSessionManagerAndroidWrapper_GetInActionImageList",
    "new_FacialActionCapturedFrame", "delete_FacialActionCapturedFrame",
    "FacialActionCapturedFrame_getImage", "FacialActionCapturedFrame_freePixels",
  };

  static void binding() {
    run("every native method is bound", () -> {
      Set<String> expected = new TreeSet<>(Arrays.asList(EXPECTED_NATIVES));
      JniChecks.addAccessors(expected, "ImageForVerifyConf", JniChecks.CONF_FIELDS);
      JniChecks.addAccessors(expected, "FacialActionCapturedFrame", "recQuality", "width", "height", "pPixels",
          "faceRectX", "faceRectY", "faceRectW", "faceRectH");
      Set<String> declared = JniChecks.callEveryNative(JNI);
      eq(expected, declared, "native methods");
      for (Class<?> c : new Class<?>[] {JNI, LivenessSessionManagerAndroidWrapper.class, ImageForVerifyConf.class,
               FacialActionCapturedFrame.class, imageVector.class}) {
        JniChecks.checkShippedIn(c, "tavri-liveness.jar");
      }
    });

    run("null strings, configurations and handles raise", () -> {
      LivenessSessionManagerAndroidWrapper w = new LivenessSessionManagerAndroidWrapper();
      throwsWith(NullPointerException.class, "null string", () -> w.Init(null));
      check(w.GetLivenessResult().contains("\"rtn\": -10007"), "Init(null) left the wrapper alone");
      byte[] frame = new byte[64 * 48 * 3 / 2];
      throwsWith(NullPointerException.class, "Attempt to dereference null ImageForVerifyConf",
          () -> w.AppendFrame(frame, null, 0, 0, 0, false));
      throwsWith(NullPointerException.class, "Attempt to dereference null ImageForVerifyConf const",
          () -> w.SaveFrame(frame, null, 0, 0, "a", "b"));
      ImageForVerifyConf conf = new ImageForVerifyConf(64, 48, 32, 24, 1.0f, 0.0f, 0, 0, false);
      throwsWith(NullPointerException.class, "null string", () -> w.SaveFrame(frame, conf, 0, 0, "a", null));
      throwsWith(NullPointerException.class, "null string", () -> w.SaveRaw(frame, 0, 0, null, "b", "c"));
      throwsWith(NullPointerException.class, "null string", () -> w.SaveBytes(frame, "d", null));
      throwsWith(NullPointerException.class, "null string", () -> w.SaveFanpaiClsFaceResult(0, null));
      throwsWith(NullPointerException.class, "null string",
          () -> w.GetVerificationPackage("s", "i", null, "{}", 5));
      // The frame array given back after the refusal can be used again.
      frame[0] = 7;
      eq((byte) 7, frame[0], "frame array after the refusal");
      eq(-10007, w.SaveBytes(null, "d", "n"), "a null byte array is no data");
      check(w.AppendFrame(null, conf, 0, 0, 0, false).contains("\"rtn\": -10007"), "null frame before Init");
      throwsWith(NullPointerException.class, "Attempt to dereference null LivenessSessionManagerAndroidWrapper",
          () -> liveness_session_manager_android_wrapperJNI.LivenessSessionManagerAndroidWrapper_Init(0, null, "{}"));
      throwsWith(NullPointerException.class, "Attempt to dereference null imageVector",
          () -> liveness_session_manager_android_wrapperJNI.imageVector_size(0, null));
      throwsWith(NullPointerException.class, "Attempt to dereference null FacialActionCapturedFrame",
          () -> liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_width_get(0, null));
      throwsWith(NullPointerException.class, "Attempt to dereference null ImageForVerifyConf",
          () -> liveness_session_manager_android_wrapperJNI.ImageForVerifyConf_imgWidth_get(0, null));
      liveness_session_manager_android_wrapperJNI.ImageForVerifyConf_imgWidth_set(0, null, 3);
      liveness_session_manager_android_wrapperJNI.FacialActionCapturedFrame_width_set(0, null, 3);
      liveness_session_manager_android_wrapperJNI.delete_LivenessSessionManagerAndroidWrapper(0);
      liveness_session_manager_android_wrapperJNI.delete_imageVector(0);
      conf.delete();
      w.delete();
    });

    run("configuration fields round-trip", () -> {
      ImageForVerifyConf conf = new ImageForVerifyConf(1, 2, 3, 4, 0.5f, 0.25f, 90, 6, true);
      eq(Arrays.asList(1, 2, 3, 4, 0.5f, 0.25f, 90, 6, true),
          Arrays.asList(conf.getImgWidth(), conf.getImgHeight(), conf.getTargetWidth(), conf.getTargetHeight(),
              conf.getHorizontalPercent(), conf.getVerticalOffset(), conf.getPreRotationDegree(),
              conf.getHorizontalMargin(), conf.getShouldFlip()), "fields");
      ImageForVerifyConf empty = new ImageForVerifyConf();
      empty.setTargetHeight(9);
      empty.setShouldFlip(true);
      eq(Arrays.asList(0, 9, true), Arrays.asList(empty.getImgWidth(), empty.getTargetHeight(), empty.getShouldFlip()),
          "set fields");
      conf.delete();
      empty.delete();
    });

    run("vector indices, records and pixels", () -> {
      imageVector v = new imageVector();
      check(v.isEmpty(), "new vector empty");
      FacialActionCapturedFrame f = new FacialActionCapturedFrame();
      f.setWidth(2);
      f.setHeight(3);
      v.add(f);
      eq(1L, v.size(), "size after add");
      throwsWith(NullPointerException.class,
          "std::vector< FacialActionCapturedFrame >::value_type const & reference is null", () -> v.add(null));
      throwsWith(NullPointerException.class,
          "std::vector< FacialActionCapturedFrame >::value_type const & reference is null", () -> v.set(0, null));
      for (int i : new int[] {-1, 1}) {
        throwsWith(IndexOutOfBoundsException.class, "vector index out of range", () -> v.get(i));
        throwsWith(IndexOutOfBoundsException.class, "vector index out of range", () -> v.set(i, f));
      }
      eq(3, v.get(0).getHeight(), "record inside the vector");
      v.reserve(10);
      check(v.capacity() >= 10, "reserve");
      throwsWith(RuntimeException.class, null, () -> v.reserve(Long.MAX_VALUE));
      throwsWith(RuntimeException.class, null, () -> new imageVector(-1));
      imageVector zeros = new imageVector(2);
      eq(0, zeros.get(1).getWidth(), "zeroed records");
      v.clear();
      check(v.isEmpty(), "clear");

      // getImage: no pixels with a size, 0 x 0, bad sizes.
      throwsWith(NullPointerException.class, "Attempt to dereference null pixels", () -> f.getImage());
      f.setWidth(0);
      f.setHeight(0);
      eq(0, f.getImage().length, "0 x 0 picture");
      for (int[] size : new int[][] {{-1, 3}, {3, -1}, {65536, 65536}}) {
        f.setWidth(size[0]);
        f.setHeight(size[1]);
        throwsWith(IllegalArgumentException.class, "picture size out of range", () -> f.getImage());
      }
      f.freePixels();
      f.freePixels();
      eq(0L, f.getPPixels(), "no pixels");
      f.delete();
      zeros.delete();
      v.delete();
    });
  }

  static String defaultConfig(String models, String sd) {
    return "{\"sdcard_path\": \"" + sd + "\", \"facial_action_verifier\": {\"model_path\": \""
        + models + "\"}, \"action_generator\": {\"action_list\": [50]},"
        + " \"session_validator\": {\"min_pass\": 1, \"max_fail\": 0, \"timeout_ms\": 600000}}";
  }

  /**
   * Action 50 passes over frames of the astronaut's head through the default verifier of the
   * model directory; a fanpai picture is kept and packed; delete() ends the verifier's threads.
   */
  static void defaultVerifierSession(String models, String sd) throws Exception {
    final String testdata = System.getProperty("tavri.testdata");
    final byte[] blank = TestHooks.cameraFrameOfPicture("", 480, 640, 90, false);
    Set<Integer> before = JniChecks.threadsNamedLikeThisOne();
    Set<Integer> started;
    LivenessSessionManagerAndroidWrapper w = new LivenessSessionManagerAndroidWrapper();
    // The astronaut's head filling the 480 x 640 preview's width, converted at full size.
    ImageForVerifyConf full = new ImageForVerifyConf(640, 480, 480, 640, 1.0f, 0.0f, 90, 0, false);
    imageVector fanpai = null;
    try {
      eq(0, w.Init(defaultConfig(models, sd)), "Init");
      started = JniChecks.threadsNamedLikeThisOne();
      started.removeAll(before);
      check(started.size() >= 5, "the verifier's five worker threads, found " + started.size() + " new threads");
      w.SetFaceLocation(0.1f, 0.2f, 0.6f, 0.6f);
      byte[] head = TestHooks.cameraFrameOfHead(testdata + "/astronaut.png", 95, 0, 220, 480, 640, 90, false);
      String s = w.AppendFrame(blank, full, 0, 0, 0, false);
      check(s.contains("\"errorCodeOfInAction\": [10]"), "blank frame: " + s);
      int frames = 1;
      while (frames < 20 && intMember(s, "sessionState") == 1) {
        s = w.AppendFrame(head, full, frames, 33L * frames, 0, false);
        check(!s.contains("\"errorCodeOfInAction\": [10]"), "face frame " + frames + ": " + s);
        // The head spans the preview's width from height 80; its eyes lie in its upper half.
        double[] eye = point(s, "leftEye");
        check(eye[0] > 0.2 && eye[0] < 0.8 && eye[1] > 180.0 / 640 && eye[1] < 380.0 / 640,
            "left eye outside the head: " + eye[0] + ", " + eye[1]);
        frames++;
      }
      eq(2, intMember(s, "sessionState"), "action 50 passed: " + s);
      check(frames >= 6, "the action starts after four steady frames, not on frame " + frames);
      check(s.contains("\"actionResults\": [{\"normalizedConfidence\": 0, \"state\": 1000}]"), s);
      fanpai = w.GetFanpaiClsImageList(5);
      check(fanpai.size() >= 1, "a fanpai picture kept");
      List<String> texts = new ArrayList<>();
      for (int i = 0; i < fanpai.size(); i++) {
        FacialActionCapturedFrame f = fanpai.get(i);
        eq(500, f.getWidth(), "width");
        eq(500, f.getHeight(), "height");
        f.freePixels();
        texts.add("\"f" + i + "\"");
      }
      String pkg = w.GetVerificationPackage("demo-1", "", "{\"jpeg_list\": []}",
          "{\"jpeg_list\": [" + String.join(", ", texts) + "]}", 5);
      String decoded = TestHooks.decodePackage(pkg);
      check(decoded.contains("\"JPG\": [" + String.join(", ", texts) + "]"), decoded);
      check(decoded.contains("\"FLAG\": [" + String.join(", ", Collections.nCopies(texts.size(), "2")) + "]"), decoded);
    } finally {
      if (fanpai != null) fanpai.delete();
      full.delete();
      w.delete();
    }
    eq(Set.of(), JniChecks.remainingThreads(started), "threads left after delete()");
  }

  // ---------------------------------------------------------------- moved

  /** The model directory written by the model-directory tool, moved: the session runs from the copy. */
  static void moved(String written) {
    run("a whole session from a moved model directory", () -> {
      String models = JniChecks.freshWork("moved-models");
      JniChecks.moveTree(written, models);
      defaultVerifierSession(models, work("moved-session"));
    });
  }

  // ---------------------------------------------------------------- session

  static void session() {
    final String testdata = System.getProperty("tavri.testdata");
    final ImageForVerifyConf conf = new ImageForVerifyConf(640, 480, 240, 320, 1.0f, 0.0f, 90, 0, false);
    final byte[] blank = TestHooks.cameraFrameOfPicture("", 480, 640, 90, false);
    final byte[] face = TestHooks.cameraFrameOfPicture(testdata + "/astronaut.png", 480, 640, 90, false);

    run("a whole session over frames of a photo", () -> {
      String sd = work("session");
      LivenessSessionManagerAndroidWrapper w = TestHooks.detectingWrapper(work("session-cascade"), 2);
      eq(0, w.Init(config(sd, "[50]", 60000)), "Init");
      String s = w.AppendFrame(blank, conf, 0, 1000, 0, false);
      check(s.contains("\"errorCodeOfInAction\": [10]"), "blank frame: " + s);
      eq(1, intMember(s, "sessionState"), "blank frame state");
      s = w.AppendFrame(face, conf, 1, 1033, 0, false);
      check(s.contains("\"errorCodeOfInAction\": [0]"), "face frame: " + s);
      eq(1, intMember(s, "sessionState"), "first face frame state");
      // The face of the photo in the turned 480 x 640 frame: x 156 .. 263, y 127 .. 234.
      for (String key : new String[] {"leftEye", "rightEye", "mouthPosition", "chinPosition"}) {
        double[] p = point(s, key);
        check(p[0] > 156.0 / 480 && p[0] < 263.0 / 480 && p[1] > 127.0 / 640 && p[1] < 234.0 / 640,
            key + " outside the face: " + p[0] + ", " + p[1]);
      }
      s = w.AppendFrame(face, conf, 2, 1066, 0, false);
      eq(2, intMember(s, "sessionState"), "action 50 passed: " + s);
      check(s.contains("\"actionResults\": [{\"normalizedConfidence\": 0, \"state\": 1000}]"), s);

      int[][] sides = {{300, 300}, {500, 500}};
      imageVector[] lists = {w.GetInActionImageList(), w.GetFanpaiClsImageList(5)};
      for (int l = 0; l < 2; l++) {
        eq(1L, lists[l].size(), "pictures kept");
        FacialActionCapturedFrame f = lists[l].get(0);
        eq(sides[l][0], f.getWidth(), "width");
        eq(sides[l][1], f.getHeight(), "height");
        int[] pixels = f.getImage();
        eq(sides[l][0] * sides[l][1], pixels.length, "pixel count");
        boolean opaque = true;
        for (int p : pixels) opaque &= (p >>> 24) == 0xFF;
        check(opaque, "alpha 0xFF everywhere");
        f.freePixels();
        throwsWith(NullPointerException.class, "Attempt to dereference null pixels", () -> f.getImage());
        lists[l].delete();
      }
      String pkg = w.GetVerificationPackage("session-1", "info", "{\"jpeg_list\": [\"a\"]}",
          "{\"jpeg_list\": [\"b\"]}", 5);
      String decoded = TestHooks.decodePackage(pkg);
      check(decoded.contains("\"FLAG\": [1, 2]"), decoded);
      check(decoded.contains("\"ACTION_TYPE\": [50, 50]"), decoded);
      check(decoded.contains("\"JPG\": [\"a\", \"b\"]"), decoded);
      check(decoded.contains("\"SSID\": \"session-1\""), decoded);
      check(decoded.contains("\"rects\": [[0, 0, 300, 300], [136, 136, 227, 227]]"), decoded);
      eq("", w.GetVerificationPackage("s", "", "{\"jpeg_list\": [\"a\", \"b\"]}", "{\"jpeg_list\": []}", 5),
          "more JPEG texts than pictures");
      FacialActionCapturedFrame image = w.GetImage(0);
      eq(0, image.getImage().length, "GetImage is empty");
      image.freePixels();
      image.delete();
      eq(0, w.RestartSession(), "restart");
      eq(1, intMember(w.GetLivenessResult(), "sessionState"), "running again");
      w.delete();
    });

    run("a whole session through the default verifier over the demo models", () -> {
      String models = work("demo-models");
      eq(0, TestHooks.writeDemoModels(models), "models written");
      defaultVerifierSession(models, work("demo-session"));
    });

    run("eight wrappers: their verifiers' worker threads live until delete()", () -> {
      String models = work("demo-models");
      Set<Integer> before = JniChecks.threadsNamedLikeThisOne();
      List<LivenessSessionManagerAndroidWrapper> wrappers = new ArrayList<>();
      Set<Integer> started;
      try {
        for (int i = 0; i < 8; i++) {
          LivenessSessionManagerAndroidWrapper w = new LivenessSessionManagerAndroidWrapper();
          wrappers.add(w);
          eq(0, w.Init(defaultConfig(models, work("threads-" + i))), "Init " + i);
        }
        started = JniChecks.threadsNamedLikeThisOne();
        started.removeAll(before);
        check(started.size() >= 8 * 5, "five worker threads per wrapper, found " + started.size() + " new threads");
      } finally {
        for (LivenessSessionManagerAndroidWrapper w : wrappers) w.delete();
      }
      eq(Set.of(), JniChecks.remainingThreads(started), "threads left after delete()");
    });

    run("a short time-out fails the session", () -> {
      LivenessSessionManagerAndroidWrapper w = TestHooks.detectingWrapper(work("timeout-cascade"), 2);
      eq(0, w.Init(config(work("timeout"), "[50]", 1)), "Init");
      w.AppendFrame(blank, conf, 0, 0, 0, false);
      Thread.sleep(20);
      String s = w.AppendFrame(blank, conf, 1, 20, 0, false);
      eq(4, intMember(s, "sessionState"), "timed out: " + s);
      check(s.contains("\"state\": 1003"), s);
      w.delete();
    });
    conf.delete();
  }

  // ---------------------------------------------------------------- jit

  static int length(int[] a) { return a.length; }

  static void jit() {
    run("guards leave the JVM's own signal use alone", () -> {
      for (int i = 0; i < 2; i++) eq(11, TestHooks.crashInGuard(), "SIGSEGV caught in the guard");
      // A crash inside the wrapper's frame path: the empty text, every time.
      LivenessSessionManagerAndroidWrapper w = TestHooks.detectingWrapper(work("jit-cascade"), -1);
      eq(0, w.Init(config(work("jit"), "[50]", 60000)), "Init");
      ImageForVerifyConf conf = new ImageForVerifyConf(640, 480, 240, 320, 1.0f, 0.0f, 90, 0, false);
      byte[] blank = TestHooks.cameraFrameOfPicture("", 480, 640, 90, false);
      for (int i = 0; i < 2; i++) eq("", w.AppendFrame(blank, conf, i, i * 33, 0, false), "crashed frame");
      check(w.GetLivenessResult().contains("\"sessionState\": 1"), "the session survives");
      conf.delete();
      int[] a = new int[3];
      long sum = 0;
      for (int i = 0; i < 200000; i++) sum += length(a);
      eq(600000L, sum, "warm-up");
      for (int i = 0; i < 3; i++) {
        throwsWith(NullPointerException.class, null, () -> length(null));
        for (int k = 0; k < 20000; k++) sum += length(a);
        eq(11, TestHooks.crashInGuard(), "guard after the null check");
      }
      Object o = null;
      throwsWith(NullPointerException.class, null, () -> o.hashCode());
      w.delete();
    });
  }

  public static void main(String[] args) {
    JniChecks.runGroup(args, Map.of("binding", LivenessJniTest::binding, "session", LivenessJniTest::session,
        "jit", LivenessJniTest::jit, "moved", () -> moved(args.length > 1 ? args[1] : "")));
  }
}
