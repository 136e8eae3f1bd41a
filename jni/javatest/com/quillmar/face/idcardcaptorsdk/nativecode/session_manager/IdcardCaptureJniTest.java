package com.quillmar.face.idcardcaptorsdk.nativecode.session_manager;

import static com.quillmar.face.jnitest.JniChecks.*;

import com.quillmar.face.idcardcaptorsdk.demo.IdcardCapture;
import com.quillmar.face.idcardcaptorsdk.demo.IdcardRecording;

import java.io.File;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * A whole ID-card capture from Java over a recording of idcard_recording_writer: IdcardCaptureJniTest
 * front|back|moved-front|moved-back MODEL_DIR RECORDING_DIR (moved-: the test first moves the
 * model directory to a new place and captures from there), with the system properties tavri.library (the JNI library)
 * and tavri.work (a scratch directory). Exit status 0 when every case passed.
 */
public final class IdcardCaptureJniTest {
  /** The index of the first pixel that differs, or -1. */
  static int firstDifference(int[] expected, int[] actual) {
    if (expected.length != actual.length) return 0;
    for (int i = 0; i < expected.length; i++) if (expected[i] != actual[i]) return i;
    return -1;
  }

  public static void main(String[] args) {
    if (args.length != 3) {
      System.out.println("usage: IdcardCaptureJniTest <front|back> <model dir> <recording dir>");
      System.exit(2);
    }
    runGroup(args, Map.of("front", () -> capture(1, args[1], args[2]), "back", () -> capture(2, args[1], args[2]),
        "moved-front", () -> moved(1, args[1], args[2]), "moved-back", () -> moved(2, args[1], args[2])));
  }

  /** The model directory moved to a new place (the original removed), then the capture from there. */
  static void moved(int side, String modelDir, String recordingDir) {
    String models = freshWork("moved-models");
    run("side " + side + ": the model directory moved", () -> moveTree(modelDir, models));
    capture(side, models, recordingDir);
  }

  static void capture(int side, String modelDir, String recordingDir) {
    final String models = new File(modelDir).getAbsolutePath();
    final IdcardRecording r;
    try {
      r = IdcardRecording.read(Path.of(recordingDir));
    } catch (IOException e) {
      check(false, "the recording " + recordingDir + ": " + e);
      return;
    }
    final String storage = freshWork("storage");
    final int n = r.frames.size();

    run("side " + side + ", turn " + r.preRotationDegree + ": every frame's answer and the best frame", () -> {
      Set<Integer> before = threadsNamedLikeThisOne();
      try (IdcardCapture capture = new IdcardCapture(side, models, storage, r)) {
        eq(0, capture.initStatus, "Init");
        List<Integer> expected = new ArrayList<>(), answers = new ArrayList<>();
        for (int i = 0; i < n; i++) {
          expected.add(r.expectedAnswer(i));
          answers.add(capture.append(r, i));
        }
        eq(expected, answers, "answers");
        // Each GetBestFrame copies the frame anew, so freeing one copy leaves the next intact.
        for (int round = 0; round < 2; round++) {
          IdcardCapture.Best best = capture.bestFrame();
          eq(r.bestWidth, best.width, "best frame width");
          eq(r.bestHeight, best.height, "best frame height");
          eq(-1, firstDifference(r.bestArgb, best.pixels), "first differing pixel of the best frame");
        }
      }
      Set<Integer> after = threadsNamedLikeThisOne();
      after.removeAll(before);
      eq(Set.of(), remainingThreads(after), "native threads left after delete()");
    });

    if (side == 1) {
      run("a captured front answers 0 until Reset, then waits out the start delay again", () -> {
        try (IdcardCapture capture = new IdcardCapture(side, models, storage, r)) {
          for (int i = 0; i < n; i++) capture.append(r, i);
          long later = r.frames.get(n - 1).timestampMs;
          // A grey frame shows no card: 2 (no portrait) before the capture, 0 after it.
          byte[] grey = new byte[r.imgWidth * r.imgHeight * 3 / 2];
          Arrays.fill(grey, (byte) 128);
          try (IdcardCapture fresh = new IdcardCapture(side, models, storage, r)) {
            for (int i = 0; i < 2; i++) fresh.append(r, i);
            eq(2, fresh.append(grey, 2, r.frames.get(2).timestampMs), "a grey frame after the start delay");
          }
          eq(0, capture.append(grey, n, later + 1000), "a grey frame after the capture");
          for (int k = 2; k <= 3; k++) eq(0, capture.append(r, 0, later + 1000L * k), "frame " + k + " after capture");
          eq(0, capture.reset(), "Reset");
          IdcardCapture.Best cleared = capture.bestFrame();
          eq(0, cleared.width, "best frame width after Reset");
          eq(0, cleared.height, "best frame height after Reset");
          eq(0, cleared.pixels.length, "best frame pixels after Reset");
          eq(2, capture.append(r, 0, later + 10000), "first frame after Reset");
        }
      });
    } else {
      run("a captured back answers the next failing frame's hint; Reset starts over", () -> {
        try (IdcardCapture capture = new IdcardCapture(side, models, storage, r)) {
          for (int i = 0; i < n; i++) capture.append(r, i);
          long t = r.frames.get(n - 1).timestampMs;
          eq(3, capture.append(r, 0, t + 40), "no card after the capture");
          eq(0, capture.reset(), "Reset");
          eq(0, capture.bestFrame().pixels.length, "best frame pixels after Reset");
          eq(1, capture.append(r, n - 1, t + 80), "the card after Reset: the reference");
          eq(3, capture.append(r, 0, t + 120), "no card");
        }
      });
    }
  }
}
