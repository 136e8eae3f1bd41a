package com.quillmar.face.idcardcaptorsdk.nativecode.session_manager;

import static com.quillmar.face.jnitest.JniChecks.check;
import static com.quillmar.face.jnitest.JniChecks.eq;
import static com.quillmar.face.jnitest.JniChecks.run;

import com.quillmar.face.jnitest.JniChecks;
import com.quillmar.face.jnitest.ProcessMemory;
import java.io.File;
import java.util.Map;

/**
 * Frame configurations beyond what the library converts, through the ID-card binding: AppendFrame
 * and SaveFrame answer -10031, the captor sees none of them, nothing is written and the VM's
 * memory stays flat. Usage: IdcardLimitsJniTest limits, with the system properties of
 * IdcardJniTest.
 */
public final class IdcardLimitsJniTest {
  /** The most the peak resident size may grow over all refused frames. */
  static final long MEMORY_BOUND_KB = 64 * 1024;

  static void limits() {
    final byte[] frame = new byte[640 * 480 * 3 / 2];
    final Object[][] refused = {
      {"target width Integer.MAX_VALUE",
        new ImageForVerifyConf(640, 480, Integer.MAX_VALUE, 1, 1f, 0f, 90, 0, true)},
      {"target 20000 x 20000", new ImageForVerifyConf(640, 480, 20000, 20000, 1f, 0f, 90, 0, true)},
      {"margins of Integer.MAX_VALUE", new ImageForVerifyConf(640, 480, 320, 240, 1f, 0f, 0, Integer.MAX_VALUE, false)},
      {"vertical offset 3.4e37", new ImageForVerifyConf(640, 480, 320, 240, 1f, 3.4e37f, 0, 0, false)},
      {"vertical offset NaN", new ImageForVerifyConf(640, 480, 320, 240, 1f, Float.NaN, 270, 0, false)},
      {"horizontal percent NaN", new ImageForVerifyConf(640, 480, 320, 240, Float.NaN, 0f, 0, 0, false)},
    };

    run("refused frame configurations answer -10031 and the memory stays flat", () -> {
      String sd = JniChecks.freshWork("limits");
      IDCardCaptorAndroidWrapper w = TestHooks.countingWrapper(4, 3);
      eq(0, w.Init(IdcardJniTest.config(sd, "/models"), 1), "Init");
      ImageForVerifyConf usable = new ImageForVerifyConf(640, 480, 320, 240, 1f, 0f, 0, 0, false);
      eq(1, w.AppendFrame(frame, usable, 0, 0, 0, false), "the captor's first frame");
      long peak = ProcessMemory.kilobytes("VmHWM:");
      long resident = ProcessMemory.kilobytes("VmRSS:");
      for (Object[] c : refused) {
        ImageForVerifyConf conf = (ImageForVerifyConf) c[1];
        for (int i = 1; i <= 3; i++) eq(-10031, w.AppendFrame(frame, conf, i, 33L * i, 0, true), c[0] + "");
        eq(-10031, w.SaveFrame(frame, conf, 1, 33, "frames"), c[0] + ": SaveFrame");
        conf.delete();
      }
      long peakGrowth = ProcessMemory.kilobytes("VmHWM:") - peak;
      long residentGrowth = ProcessMemory.kilobytes("VmRSS:") - resident;
      check(peakGrowth < MEMORY_BOUND_KB, "peak resident size grew by " + peakGrowth + " kB");
      check(residentGrowth < MEMORY_BOUND_KB, "resident size grew by " + residentGrowth + " kB");
      check(!new File(sd, "appdata").exists(), "a refused SaveFrame wrote a frame");
      // None of them reached the captor: its next frame is its second.
      eq(2, w.AppendFrame(frame, usable, 9, 300, 0, false), "the captor's second frame");
      usable.delete();
      w.delete();
    });
  }

  public static void main(String[] args) {
    JniChecks.runGroup(args, Map.of("limits", IdcardLimitsJniTest::limits));
  }
}
