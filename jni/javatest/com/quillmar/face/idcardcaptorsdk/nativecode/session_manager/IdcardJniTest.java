package com.quillmar.face.idcardcaptorsdk.nativecode.session_manager;

import static com.quillmar.face.jnitest.JniChecks.check;
import static com.quillmar.face.jnitest.JniChecks.eq;
import static com.quillmar.face.jnitest.JniChecks.run;
import static com.quillmar.face.jnitest.JniChecks.throwsWith;
import static com.quillmar.face.jnitest.JniChecks.work;

import com.quillmar.face.jnitest.JniChecks;
import java.io.File;
import java.util.Arrays;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;

/**
 * The ID-card JNI binding in a real JVM. Usage: IdcardJniTest GROUP, with the system properties
 * tavri.library (the JNI library to load) and tavri.work (a scratch directory). Groups: binding.
 * Exit status 0 when every case passed.
 */
public final class IdcardJniTest {
  private static final String NULL_WRAPPER = "Attempt to dereference null IDCardCaptorAndroidWrapper";
  private static final String NULL_FRAME = "Attempt to dereference null CardCaptureBestFrameForJava";
  private static final String NULL_CONF = "Attempt to dereference null ImageForVerifyConf";

  static final String[] EXPECTED_NATIVES = {
    "new_ImageForVerifyConf", "delete_ImageForVerifyConf",
    "new_IDCardCaptorAndroidWrapper", "delete_IDCardCaptorAndroidWrapper",
    "IDCardCaptorAndroidWrapper_Init", "IDCardCaptorAndroidWrapper_Reset",
    "IDCardCaptorAndroidWrapper_AppendFrame", "IDCardCaptorAndroidWrapper_SaveFrame",
    "IDCardCaptorAndroidWrapper_GetBestFrame",
    "new_CardCaptureBestFrameForJava", "delete_CardCaptureBestFrameForJava",
    "CardCaptureBestFrameForJava_getImage", "CardCaptureBestFrameForJava_freePixels",
    "IDCARD_FRONT_get", "IDCARD_BACK_get",
  };

  static String config(String sdcard, String model) {
    return "{\"sdcard_path\": \"" + sdcard + "\", \"model_path\": \"" + model + "\"}";
  }

  // An 8 x 6 camera frame (all bytes 0) and its configuration with a margin of 2.
  static byte[] frame() { return new byte[8 * 6 * 3 / 2]; }
  static ImageForVerifyConf conf() { return new ImageForVerifyConf(8, 6, 8, 6, 1.0f, 0.0f, 0, 2, false); }

  static int expectedPixel(int x, int y) {
    return 0xFF000000 | (10 * x + 1) << 16 | (20 * y + 2) << 8 | 3;
  }

  static void binding() {
    run("every native method is bound", () -> {
      Set<String> expected = new TreeSet<>(Arrays.asList(EXPECTED_NATIVES));
      JniChecks.addAccessors(expected, "ImageForVerifyConf", JniChecks.CONF_FIELDS);
      JniChecks.addAccessors(expected, "CardCaptureBestFrameForJava", "width", "height", "pPixels");
      eq(expected, JniChecks.callEveryNative(idcard_captor_android_wrapperJNI.class), "native methods");
      for (Class<?> c : new Class<?>[] {idcard_captor_android_wrapperJNI.class, IDCardCaptorAndroidWrapper.class,
               ImageForVerifyConf.class, CardCaptureBestFrameForJava.class, idcard_captor_android_wrapper.class}) {
        JniChecks.checkShippedIn(c, "tavri-idcard.jar");
      }
      eq(1, idcard_captor_android_wrapper.getIDCARD_FRONT(), "IDCARD_FRONT");
      eq(2, idcard_captor_android_wrapper.getIDCARD_BACK(), "IDCARD_BACK");
    });

    run("null strings and configurations raise before the wrapper is called", () -> {
      IDCardCaptorAndroidWrapper w = TestHooks.countingWrapper(4, 3);
      ImageForVerifyConf conf = conf();
      byte[] frame = frame();
      throwsWith(NullPointerException.class, "null string", () -> w.Init(null, 1));
      eq(-10007, w.AppendFrame(frame, conf, 0, 0, 0, false), "Init(null) left the wrapper alone");
      eq(0, w.Init(config(work("nulls"), "/models"), 1), "Init");
      throwsWith(NullPointerException.class, NULL_CONF, () -> w.AppendFrame(frame, null, 0, 0, 0, false));
      throwsWith(NullPointerException.class, NULL_CONF, () -> w.SaveFrame(frame, null, 0, 0, "a"));
      throwsWith(NullPointerException.class, "null string", () -> w.SaveFrame(frame, conf, 0, 0, null));
      // The arrays given back after the refusals can be used again.
      frame[0] = 7;
      eq((byte) 7, frame[0], "frame array after the refusals");
      frame[0] = 0;
      // A null frame is no data: the conversion's status, and the captor sees nothing.
      eq(-101, w.AppendFrame(null, conf, 0, 0, 0, false), "null frame");
      eq(-101, w.SaveFrame(null, conf, 0, 0, "a"), "null frame saved");
      eq(1, w.AppendFrame(frame, conf, 1, 33, 0, false), "first frame the captor sees");
      eq(2, w.AppendFrame(frame, conf, 2, 66, 0, true), "second frame");
      eq(0, w.Reset(), "Reset");
      eq(1, w.AppendFrame(frame, conf, 3, 99, 0, false), "first frame after Reset");
      conf.delete();
      w.delete();
    });

    run("null handles raise and never crash", () -> {
      byte[] frame = frame();
      throwsWith(NullPointerException.class, NULL_WRAPPER,
          () -> idcard_captor_android_wrapperJNI.IDCardCaptorAndroidWrapper_Init(0, null, "{}", 1));
      throwsWith(NullPointerException.class, NULL_WRAPPER,
          () -> idcard_captor_android_wrapperJNI.IDCardCaptorAndroidWrapper_Reset(0, null));
      throwsWith(NullPointerException.class, NULL_WRAPPER,
          () -> idcard_captor_android_wrapperJNI.IDCardCaptorAndroidWrapper_AppendFrame(0, null, frame, 0, null, 0, 0, 0, false));
      throwsWith(NullPointerException.class, NULL_WRAPPER,
          () -> idcard_captor_android_wrapperJNI.IDCardCaptorAndroidWrapper_SaveFrame(0, null, frame, 0, null, 0, 0, "a"));
      throwsWith(NullPointerException.class, NULL_WRAPPER,
          () -> idcard_captor_android_wrapperJNI.IDCardCaptorAndroidWrapper_GetBestFrame(0, null));
      throwsWith(NullPointerException.class, NULL_FRAME,
          () -> idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_width_get(0, null));
      throwsWith(NullPointerException.class, NULL_FRAME,
          () -> idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_pPixels_get(0, null));
      throwsWith(NullPointerException.class, NULL_FRAME,
          () -> idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_getImage(0, null));
      throwsWith(NullPointerException.class, NULL_FRAME,
          () -> idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_freePixels(0, null));
      throwsWith(NullPointerException.class, NULL_CONF,
          () -> idcard_captor_android_wrapperJNI.ImageForVerifyConf_shouldFlip_get(0, null));
      // Sets and deletes of null handles do nothing.
      idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_width_set(0, null, 3);
      idcard_captor_android_wrapperJNI.CardCaptureBestFrameForJava_pPixels_set(0, null, 3);
      idcard_captor_android_wrapperJNI.ImageForVerifyConf_imgWidth_set(0, null, 3);
      idcard_captor_android_wrapperJNI.delete_IDCardCaptorAndroidWrapper(0);
      idcard_captor_android_wrapperJNI.delete_CardCaptureBestFrameForJava(0);
      idcard_captor_android_wrapperJNI.delete_ImageForVerifyConf(0);
      // A deleted proxy holds a null handle.
      IDCardCaptorAndroidWrapper w = new IDCardCaptorAndroidWrapper();
      w.delete();
      throwsWith(NullPointerException.class, NULL_WRAPPER, () -> w.Reset());
      eq((byte) 0, frame[0], "frame untouched");
    });

    run("configuration fields round-trip", () -> {
      ImageForVerifyConf conf = new ImageForVerifyConf(1, 2, 3, 4, 0.5f, 0.25f, 90, 6, true);
      eq(Arrays.asList(1, 2, 3, 4, 0.5f, 0.25f, 90, 6, true),
          Arrays.asList(conf.getImgWidth(), conf.getImgHeight(), conf.getTargetWidth(), conf.getTargetHeight(),
              conf.getHorizontalPercent(), conf.getVerticalOffset(), conf.getPreRotationDegree(),
              conf.getHorizontalMargin(), conf.getShouldFlip()), "fields");
      conf.setImgWidth(640);
      conf.setVerticalOffset(0.125f);
      conf.setShouldFlip(false);
      eq(Arrays.asList(640, 0.125f, false), Arrays.asList(conf.getImgWidth(), conf.getVerticalOffset(),
          conf.getShouldFlip()), "set fields");
      conf.delete();
    });

    run("the best frame as ARGB ints", () -> {
      IDCardCaptorAndroidWrapper w = TestHooks.countingWrapper(4, 3);
      CardCaptureBestFrameForJava none = w.GetBestFrame();
      eq(Arrays.asList(0, 0, 0L), Arrays.asList(none.getWidth(), none.getHeight(), none.getPPixels()),
          "before Init");
      eq(0, none.getImage().length, "no pixels before Init");
      none.freePixels();
      none.delete();

      eq(0, w.Init(config(work("best"), "/models"), 2), "Init");
      CardCaptureBestFrameForJava best = w.GetBestFrame();
      eq(4, best.getWidth(), "width");
      eq(3, best.getHeight(), "height");
      check(best.getPPixels() != 0, "pixels");
      int[] pixels = best.getImage();
      eq(12, pixels.length, "pixel count");
      for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 4; x++) {
          int p = pixels[y * 4 + x];
          eq(0xFF, p >>> 24, "alpha at " + x + ", " + y);
          eq(expectedPixel(x, y), p, "pixel at " + x + ", " + y);
        }
      }

      // The record's delete leaves the pixels to whoever holds their address.
      CardCaptureBestFrameForJava holder = new CardCaptureBestFrameForJava();
      holder.setWidth(4);
      holder.setHeight(3);
      holder.setPPixels(best.getPPixels());
      best.delete();
      eq(expectedPixel(3, 2), holder.getImage()[11], "pixels after the record's delete");
      holder.freePixels();
      holder.freePixels();
      eq(0L, holder.getPPixels(), "released");
      throwsWith(NullPointerException.class, "Attempt to dereference null pixels", () -> holder.getImage());
      holder.delete();
      w.delete();
    });

    run("picture sizes that cannot be copied", () -> {
      CardCaptureBestFrameForJava f = new CardCaptureBestFrameForJava();
      eq(Arrays.asList(0, 0, 0L), Arrays.asList(f.getWidth(), f.getHeight(), f.getPPixels()), "new record");
      eq(0, f.getImage().length, "0 x 0 picture");
      f.setWidth(2);
      f.setHeight(2);
      throwsWith(NullPointerException.class, "Attempt to dereference null pixels", () -> f.getImage());
      for (int[] size : new int[][] {{-1, 3}, {3, -1}, {65536, 65536}, {Integer.MIN_VALUE, -1}}) {
        f.setWidth(size[0]);
        f.setHeight(size[1]);
        throwsWith(IllegalArgumentException.class, "picture size out of range", () -> f.getImage());
      }
      f.freePixels();
      f.delete();
    });

    run("the service's own wrapper before and after a refused Init", () -> {
      IDCardCaptorAndroidWrapper w = new IDCardCaptorAndroidWrapper();
      ImageForVerifyConf conf = conf();
      byte[] frame = frame();
      eq(-10007, w.AppendFrame(frame, conf, 0, 0, 0, false), "before Init");
      eq(-10007, w.Reset(), "Reset before Init");
      eq(-10007, w.SaveFrame(frame, conf, 0, 0, "a"), "SaveFrame before Init");
      eq(-10302, w.Init("not json", 1), "not JSON");
      eq(-10302, w.Init(config(work("own"), work("own-empty-models")), 2), "no captor files");
      eq(-10007, w.AppendFrame(frame, conf, 0, 0, 0, false), "still no captor");
      CardCaptureBestFrameForJava best = w.GetBestFrame();
      eq(0, best.getImage().length, "no best frame");
      best.delete();
      conf.delete();
      w.delete();
    });

    run("frames saved from Java", () -> {
      IDCardCaptorAndroidWrapper w = TestHooks.countingWrapper(4, 3);
      String sd = JniChecks.freshWork("save");
      eq(0, w.Init(config(sd, "/models"), 1), "Init");
      ImageForVerifyConf conf = conf();
      byte[] frame = frame();
      eq(0, w.SaveFrame(frame, conf, 12, 1700000000123L, "front"), "SaveFrame");
      eq(-10031, w.SaveFrame(frame, conf, 13, 1700000000123L, "../front"), "subDir leaving the session");
      eq(-10031, w.SaveFrame(frame, conf, 14, 1700000000123L, ".."), "subDir ..");
      File[] sessions = new File(sd, "appdata/idcard_captor").listFiles();
      check(sessions != null && sessions.length == 1, "one session directory");
      File[] files = new File(sessions[0], "front").listFiles();
      check(files != null && files.length == 1, "one dump file");
      check(files[0].getName().startsWith("12_") && files[0].getName().endsWith("_123.rgb"), files[0].getName());
      eq((8L + 2 * 2) * 6 * 3, files[0].length(), "R, G and B planes with the margins");
      conf.delete();
      w.delete();
    });
  }

  public static void main(String[] args) {
    JniChecks.runGroup(args, Map.of("binding", IdcardJniTest::binding));
  }
}
