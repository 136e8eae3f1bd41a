package com.quillmar.face.livenessdetectorsdk.nativecode.session_manager;

import static com.quillmar.face.jnitest.JniChecks.check;
import static com.quillmar.face.jnitest.JniChecks.eq;
import static com.quillmar.face.jnitest.JniChecks.run;
import static com.quillmar.face.jnitest.JniChecks.work;

import com.quillmar.face.appguide.AppGuide;
import com.quillmar.face.idcardcaptorsdk.demo.IdcardRecording;
import com.quillmar.face.jnitest.JniChecks;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The README's app examples (AppGuide) run against the library. Usage: AppGuideJniTest GROUP:
 * liveness; idcard SIDE MODEL_DIR RECORDING_DIR (a recording of a back camera at sensor
 * orientation 90); readme README APPGUIDE_JAVA (each Java block of the README's app section is
 * the marked part of the file). System properties as for LivenessJniTest.
 */
public final class AppGuideJniTest {
  /** An application over a list of frames; it records what the example shows it. */
  static class FakeApp implements AppGuide.App {
    final int width, height, sensorOrientation;
    final boolean front;
    final List<byte[]> frames;
    final List<Long> times;
    int next = 0;
    final List<String> states = new ArrayList<>();
    final List<Integer> hints = new ArrayList<>();
    final List<String> jpegs = new ArrayList<>();
    int[] card;
    int cardWidth, cardHeight;

    FakeApp(int width, int height, int sensorOrientation, boolean front, List<byte[]> frames, List<Long> times) {
      this.width = width;
      this.height = height;
      this.sensorOrientation = sensorOrientation;
      this.front = front;
      this.frames = frames;
      this.times = times;
    }

    public int previewWidth() { return width; }
    public int previewHeight() { return height; }
    public int sensorOrientation() { return sensorOrientation; }
    public boolean frontCamera() { return front; }
    public byte[] nextFrame() { return next < frames.size() ? frames.get(next++) : null; }
    public long frameTimeMs() { return times.get(next - 1); }
    public void showState(String json) { states.add(json); }
    public void showHint(int code) { hints.add(code); }
    public String jpegBase64(int[] argb, int w, int h) {
      check(argb.length == w * h, "picture of " + argb.length + " pixels for " + w + " x " + h);
      String text = "picture" + jpegs.size() + "_" + w + "x" + h;
      jpegs.add(text);
      return text;
    }
    public void keepCard(int[] argb, int w, int h) {
      card = argb;
      cardWidth = w;
      cardHeight = h;
    }
  }

  // ---------------------------------------------------------------- liveness

  static void liveness() {
    final String testdata = System.getProperty("tavri.testdata");
    final String models = work("models");
    eq(0, TestHooks.writeDemoModels(models), "models written");
    // {sensor orientation, front camera, the turn and mirror that show the scene upright}
    final int[][] cameras = {{270, 1, 90, 1}, {90, 0, 270, 0}};
    for (int[] camera : cameras) {
      final boolean front = camera[1] == 1;
      run((front ? "front" : "back") + " camera at sensor orientation " + camera[0] + ": action 50 passes", () -> {
        // The preview is 640 x 480; the scene, turned upright, 480 x 640.
        byte[] blank = TestHooks.cameraFrameOfPicture("", 480, 640, camera[2], camera[3] == 1);
        byte[] head = TestHooks.cameraFrameOfHead(testdata + "/astronaut.png", 95, 0, 220, 480, 640, camera[2],
            camera[3] == 1);
        List<byte[]> frames = new ArrayList<>(List.of(blank));
        List<Long> times = new ArrayList<>(List.of(0L));
        for (int i = 1; i < 20; i++) {
          frames.add(head);
          times.add(33L * i);
        }
        FakeApp app = new FakeApp(640, 480, camera[0], front, frames, times);
        Set<Integer> before = JniChecks.threadsNamedLikeThisOne();
        String pkg = AppGuide.liveness(app, models, work("storage"), "session-" + camera[0]);
        check(app.states.get(0).contains("\"errorCodeOfInAction\": [10]"), "blank frame: " + app.states.get(0));
        String last = app.states.get(app.states.size() - 1);
        check(last.contains("\"sessionState\": 2"), "passed: " + last);
        check(app.states.size() < 20, "ended before the frames did: " + app.states.size() + " frames");
        check(!app.jpegs.isEmpty(), "a kept picture");
        String decoded = TestHooks.decodePackage(pkg);
        List<String> quoted = new ArrayList<>();
        for (String j : app.jpegs) quoted.add("\"" + j + "\"");
        check(decoded.contains("\"JPG\": [" + String.join(", ", quoted) + "]"), "one text per picture: " + decoded);
        check(decoded.contains("\"SSID\": \"session-" + camera[0] + "\""), decoded);
        Set<Integer> after = JniChecks.threadsNamedLikeThisOne();
        after.removeAll(before);
        eq(Set.of(), JniChecks.remainingThreads(after), "native threads left after the example");
      });
    }

    run("the sensor orientation itself as the turn: no upright face, the action never starts", () -> {
      // The back camera's frames at sensor orientation 90 turned by 90 instead of 270: upside down.
      byte[] head = TestHooks.cameraFrameOfHead(testdata + "/astronaut.png", 95, 0, 220, 480, 640, 270, false);
      LivenessSessionManagerAndroidWrapper w = new LivenessSessionManagerAndroidWrapper();
      ImageForVerifyConf wrong = new ImageForVerifyConf(640, 480, 480, 640, 1.0f, 0.0f, 90, 0, false);
      try {
        eq(0, w.Init(LivenessJniTest.defaultConfig(models, work("wrong-turn"))), "Init");
        w.SetFaceLocation(0.1f, 0.2f, 0.6f, 0.6f);
        // The right turn passes within eight frames; the upside-down face is never a good one.
        for (int i = 0; i < 12; i++) {
          String s = w.AppendFrame(head, wrong, i, 33L * i, 0, false);
          check(!s.contains("\"errorCodeOfInAction\": [0]"), "frame " + i + " held a good face: " + s);
          check(s.contains("\"sessionState\": 1"), "frame " + i + " ended the session: " + s);
        }
      } finally {
        w.delete();
        wrong.delete();
      }
    });
  }

  // ---------------------------------------------------------------- idcard

  static void idcard(int side, String models, String recordingDir) {
    run("side " + side + " from a back camera at sensor orientation 90: captured, the best frame kept", () -> {
      IdcardRecording r = IdcardRecording.read(Path.of(recordingDir));
      eq(270, r.preRotationDegree, "the recording's turn");
      List<byte[]> frames = new ArrayList<>();
      List<Long> times = new ArrayList<>();
      List<Integer> expected = new ArrayList<>();
      for (int i = 0; i < r.frames.size(); i++) {
        frames.add(r.frames.get(i).data);
        times.add(r.frames.get(i).timestampMs);
        int answer = r.expectedAnswer(i);
        if (expected.isEmpty() || expected.get(expected.size() - 1) != 0) expected.add(answer);
      }
      FakeApp app = new FakeApp(r.imgWidth, r.imgHeight, 90, false, frames, times);
      check(AppGuide.idcard(app, models, work("storage"), side), "captured");
      eq(expected, app.hints, "the answers up to the capture");
      eq(r.bestWidth, app.cardWidth, "best frame width");
      eq(r.bestHeight, app.cardHeight, "best frame height");
      check(Arrays.equals(r.bestArgb, app.card), "the best frame's pixels");
    });
  }

  // ---------------------------------------------------------------- readme

  /** The text between the lines "// [name]" and "// [/name]", without their common indentation. */
  static Map<String, String> markedParts(List<String> lines) {
    Map<String, String> parts = new java.util.LinkedHashMap<>();
    Pattern open = Pattern.compile("^(\\s*)// \\[([a-z]+)\\]$");
    for (int i = 0; i < lines.size(); i++) {
      Matcher m = open.matcher(lines.get(i));
      if (!m.matches()) continue;
      String indent = m.group(1), name = m.group(2);
      StringBuilder text = new StringBuilder();
      int j = i + 1;
      for (; j < lines.size() && !lines.get(j).equals(indent + "// [/" + name + "]"); j++) {
        String line = lines.get(j);
        text.append(line.startsWith(indent) ? line.substring(indent.length()) : line).append('\n');
      }
      check(j < lines.size(), "no end marker of " + name);
      parts.put(name, text.toString());
    }
    return parts;
  }

  static void readme(String readmePath, String guidePath) {
    run("each Java block of the README's app section is the marked part of AppGuide.java", () -> {
      List<String> readme = Files.readAllLines(Path.of(readmePath), StandardCharsets.UTF_8);
      int start = readme.indexOf("## Using the library from an app");
      check(start >= 0, "the section in " + readmePath);
      List<String> blocks = new ArrayList<>();
      StringBuilder block = null;
      for (int i = start + 1; i < readme.size() && !readme.get(i).startsWith("## "); i++) {
        String line = readme.get(i);
        if (block == null && line.equals("```java")) {
          block = new StringBuilder();
        } else if (block != null && line.equals("```")) {
          blocks.add(block.toString());
          block = null;
        } else if (block != null) {
          block.append(line).append('\n');
        }
      }
      check(block == null, "an unclosed Java block");
      Map<String, String> parts = markedParts(Files.readAllLines(Path.of(guidePath), StandardCharsets.UTF_8));
      eq(List.of("load", "liveness", "idcard"), new ArrayList<>(parts.keySet()), "marked parts");
      eq(new ArrayList<>(parts.values()), blocks, "the README's Java blocks");
    });
  }

  public static void main(String[] args) {
    JniChecks.runGroup(args, Map.of("liveness", AppGuideJniTest::liveness,
        "idcard", () -> idcard(Integer.parseInt(args[1]), args[2], args[3]),
        "readme", () -> readme(args[1], args[2])));
  }
}
