package com.quillmar.face.livenessdetectorsdk.nativecode.session_manager;

import static com.quillmar.face.jnitest.JniChecks.check;
import static com.quillmar.face.jnitest.JniChecks.eq;
import static com.quillmar.face.jnitest.JniChecks.run;
import static com.quillmar.face.jnitest.JniChecks.work;

import com.quillmar.face.jnitest.JniChecks;
import com.quillmar.face.jnitest.ProcessMemory;
import com.quillmar.face.jnitest.StrictJson;
import java.io.File;
import java.util.Map;

/**
 * Frame configurations beyond what the library converts, through the liveness binding: every
 * answer is a strict session-state text with rtn -10031, SaveFrame answers -10031 and writes
 * nothing, and the VM's memory stays flat. Usage: LivenessLimitsJniTest limits, with the system
 * properties of LivenessJniTest.
 */
public final class LivenessLimitsJniTest {
  /** The most the peak resident size may grow over all refused frames. */
  static final long MEMORY_BOUND_KB = 64 * 1024;

  static void limits() {
    final byte[] blank = TestHooks.cameraFrameOfPicture("", 480, 640, 90, false);
    final Object[][] refused = {
      {"target width Integer.MAX_VALUE",
        new ImageForVerifyConf(640, 480, Integer.MAX_VALUE, 1, 1f, 0f, 90, 0, true)},
      {"target 20000 x 20000", new ImageForVerifyConf(640, 480, 20000, 20000, 1f, 0f, 90, 0, true)},
      {"vertical offset 3.4e37", new ImageForVerifyConf(640, 480, 240, 320, 1f, 3.4e37f, 90, 0, false)},
      {"vertical offset -3.4e37", new ImageForVerifyConf(640, 480, 240, 320, 1f, -3.4e37f, 90, 0, false)},
      {"vertical offset NaN", new ImageForVerifyConf(640, 480, 240, 320, 1f, Float.NaN, 90, 0, false)},
      {"horizontal percent infinite",
        new ImageForVerifyConf(640, 480, 240, 320, Float.POSITIVE_INFINITY, 0f, 90, 0, false)},
    };

    run("the strict check reads what it must and refuses the rest", () -> {
      for (String ok : new String[] {"{\"x\": 0.0, \"y\": [-1.5e-300, 1e308, null, true, \"s\\u00e9\"]}", "[]",
          " {} "}) {
        eq(null, StrictJson.problem(ok), ok);
      }
      for (String bad : new String[] {"{\"x\": -1e+9999}", "{\"x\": 1e400}", "{\"x\": NaN}",
          "{\"x\": Infinity}", "{\"x\": -Infinity}", "{\"x\": 01}", "{\"x\": 1.}", "[1,]", "{} x",
          "{'x': 1}", "// c\n{}", "{\"x\" 1}", ""}) {
        check(StrictJson.problem(bad) != null, "accepted " + bad);
      }
    });

    run("refused frame configurations answer -10031 and the memory stays flat", () -> {
      String sd = JniChecks.freshWork("limits");
      LivenessSessionManagerAndroidWrapper w = TestHooks.detectingWrapper(work("limits-cascade"), 2);
      eq(0, w.Init(LivenessJniTest.config(sd, "[50]", 600000)), "Init");
      // One usable frame first, so that what every frame needs is in place.
      ImageForVerifyConf usable = new ImageForVerifyConf(640, 480, 240, 320, 1f, 0f, 90, 0, false);
      String s = w.AppendFrame(blank, usable, 0, 0, 0, false);
      eq(null, StrictJson.problem(s), "usable frame's text");
      eq(0, LivenessJniTest.intMember(s, "rtn"), "usable frame: " + s);
      long peak = ProcessMemory.kilobytes("VmHWM:");
      long resident = ProcessMemory.kilobytes("VmRSS:");
      long start = System.nanoTime();
      for (Object[] c : refused) {
        ImageForVerifyConf conf = (ImageForVerifyConf) c[1];
        for (int frame = 1; frame <= 3; frame++) {
          s = w.AppendFrame(blank, conf, frame, 33L * frame, 0, true);
          eq(null, StrictJson.problem(s), c[0] + ": text");
          eq(-10031, LivenessJniTest.intMember(s, "rtn"), c[0] + ": " + s);
          eq(1, LivenessJniTest.intMember(s, "sessionState"), c[0] + ": state");
        }
        eq(-10031, w.SaveFrame(blank, conf, 1, 33, "frames", "raw"), c[0] + ": SaveFrame");
        conf.delete();
      }
      long peakGrowth = ProcessMemory.kilobytes("VmHWM:") - peak;
      long residentGrowth = ProcessMemory.kilobytes("VmRSS:") - resident;
      check(peakGrowth < MEMORY_BOUND_KB, "peak resident size grew by " + peakGrowth + " kB");
      check(residentGrowth < MEMORY_BOUND_KB, "resident size grew by " + residentGrowth + " kB");
      long millis = (System.nanoTime() - start) / 1000000;
      check(millis < 10000, "refusing " + refused.length * 3 + " frames took " + millis + " ms");
      check(!new File(sd, "appdata").exists() || !containsRgb(new File(sd, "appdata")),
          "a refused SaveFrame wrote a frame");

      // The session goes on with a usable frame.
      s = w.AppendFrame(blank, usable, 9, 300, 0, false);
      eq(0, LivenessJniTest.intMember(s, "rtn"), "usable frame after the refusals: " + s);
      usable.delete();
      w.delete();
    });
  }

  static boolean containsRgb(File dir) {
    File[] children = dir.listFiles();
    if (children == null) return dir.getName().endsWith(".rgb");
    for (File child : children) {
      if (containsRgb(child)) return true;
    }
    return false;
  }

  public static void main(String[] args) {
    JniChecks.runGroup(args, Map.of("limits", LivenessLimitsJniTest::limits));
  }
}
