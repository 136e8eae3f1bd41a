package com.quillmar.face.idcardcaptorsdk.demo;

import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.imageio.ImageIO;

/**
 * Drives one ID-card capture over a recording: IdcardDemo LIBRARY SIDE MODEL_DIR RECORDING OUTPUT.
 * Prints "INDEX TIMESTAMP ANSWER" for every frame (0 captured, otherwise the hint code or a
 * negative status), then writes the best frame as OUTPUT/best_frame.png. Exit status 1 when the
 * service cannot start or there is no best frame.
 */
public final class IdcardDemo {
  public static void main(String[] args) throws IOException {
    if (args.length != 5 || !(args[1].equals("1") || args[1].equals("2"))) {
      System.err.println("usage: IdcardDemo <libtavri_jni.so> <side 1|2> <model dir> <recording dir> <output dir>");
      System.exit(2);
    }
    System.load(new File(args[0]).getAbsolutePath());
    int side = Integer.parseInt(args[1]);
    IdcardRecording recording = IdcardRecording.read(Path.of(args[3]));
    Path output = Path.of(args[4]).toAbsolutePath();
    Files.createDirectories(output);
    try (IdcardCapture capture = new IdcardCapture(side, Path.of(args[2]).toAbsolutePath().toString(),
        output.toString(), recording)) {
      System.out.println("Init: " + capture.initStatus);
      if (capture.initStatus != 0) {
        System.err.println("the ID-card service did not start (status " + capture.initStatus + ")");
        System.exit(1);
      }
      for (int i = 0; i < recording.frames.size(); i++) {
        System.out.println(i + " " + recording.frames.get(i).timestampMs + " " + capture.append(recording, i));
      }
      IdcardCapture.Best best = capture.bestFrame();
      if (best.width <= 0 || best.height <= 0) {
        System.err.println("no best frame");
        System.exit(1);
      }
      BufferedImage image = new BufferedImage(best.width, best.height, BufferedImage.TYPE_INT_ARGB);
      image.setRGB(0, 0, best.width, best.height, best.pixels, 0, best.width);
      Path file = output.resolve("best_frame.png");
      ImageIO.write(image, "png", file.toFile());
      System.out.println("best frame " + best.width + " x " + best.height + ": " + file);
    }
  }
}
