package com.quillmar.face.idcardcaptorsdk.demo;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * A recording of camera frames as idcard_recording_writer writes it: manifest.txt (a conf line
 * with the nine frame-configuration values, then "frame FILE TIMESTAMP_MS" per frame), the NV21
 * files, and, when present, the expected answers (expected.txt), the best frame's index and size
 * (best.txt) and its pixels as little-endian ARGB ints (best.argb).
 */
public final class IdcardRecording {
  public static final class Frame {
    public final String file;
    public final long timestampMs;
    public final byte[] data;
    Frame(String file, long timestampMs, byte[] data) {
      this.file = file;
      this.timestampMs = timestampMs;
      this.data = data;
    }
  }

  public int imgWidth, imgHeight, targetWidth, targetHeight, preRotationDegree, horizontalMargin;
  public float horizontalPercent, verticalOffset;
  public boolean shouldFlip;
  public final List<Frame> frames = new ArrayList<>();
  /** "INDEX TIMESTAMP ANSWER" per frame; empty without expected.txt. */
  public final List<String> expectedLines = new ArrayList<>();
  public int bestIndex = -1, bestWidth, bestHeight;
  public int[] bestArgb;

  public static IdcardRecording read(Path dir) throws IOException {
    IdcardRecording r = new IdcardRecording();
    List<String> manifest = Files.readAllLines(dir.resolve("manifest.txt"), StandardCharsets.UTF_8);
    if (manifest.isEmpty()) throw new IOException("manifest: empty");
    String[] c = manifest.get(0).trim().split("\\s+");
    if (c.length != 10 || !c[0].equals("conf")) throw new IOException("manifest: first line is not a conf line");
    try {
      r.imgWidth = Integer.parseInt(c[1]);
      r.imgHeight = Integer.parseInt(c[2]);
      r.targetWidth = Integer.parseInt(c[3]);
      r.targetHeight = Integer.parseInt(c[4]);
      r.horizontalPercent = Float.parseFloat(c[5]);
      r.verticalOffset = Float.parseFloat(c[6]);
      r.preRotationDegree = Integer.parseInt(c[7]);
      r.horizontalMargin = Integer.parseInt(c[8]);
      r.shouldFlip = !c[9].equals("0");
      for (String line : manifest.subList(1, manifest.size())) {
        String[] f = line.trim().split("\\s+");
        if (f.length != 3 || !f[0].equals("frame")) throw new IOException("manifest: not a frame line: " + line);
        r.frames.add(new Frame(f[1], Long.parseLong(f[2]), Files.readAllBytes(dir.resolve(f[1]))));
      }
      Path expected = dir.resolve("expected.txt");
      if (Files.exists(expected)) r.expectedLines.addAll(Files.readAllLines(expected, StandardCharsets.UTF_8));
      Path best = dir.resolve("best.txt");
      if (Files.exists(best)) {
        String[] b = Files.readString(best, StandardCharsets.UTF_8).trim().split("\\s+");
        r.bestIndex = Integer.parseInt(b[0]);
        r.bestWidth = Integer.parseInt(b[1]);
        r.bestHeight = Integer.parseInt(b[2]);
        ByteBuffer pixels = ByteBuffer.wrap(Files.readAllBytes(dir.resolve("best.argb"))).order(ByteOrder.LITTLE_ENDIAN);
        if (pixels.remaining() != 4L * r.bestWidth * r.bestHeight) throw new IOException("best.argb: wrong size");
        r.bestArgb = new int[r.bestWidth * r.bestHeight];
        pixels.asIntBuffer().get(r.bestArgb);
      }
    } catch (NumberFormatException | ArrayIndexOutOfBoundsException e) {
      throw new IOException("recording: " + e.getMessage(), e);
    }
    return r;
  }

  /** The expected answer of frame i (the last field of its expected line). */
  public int expectedAnswer(int i) {
    String[] f = expectedLines.get(i).trim().split("\\s+");
    return Integer.parseInt(f[2]);
  }
}
