package com.quillmar.face.idcardcaptorsdk.demo;

import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Path;
import javax.imageio.ImageIO;

/**
 * IdcardPngCheck PNG RECORDING: exit status 0 when the picture's pixels are the recording's
 * expected best frame (best.txt, best.argb), 1 otherwise.
 */
public final class IdcardPngCheck {
  public static void main(String[] args) throws IOException {
    if (args.length != 2) {
      System.err.println("usage: IdcardPngCheck <png> <recording dir>");
      System.exit(2);
    }
    IdcardRecording recording = IdcardRecording.read(Path.of(args[1]));
    BufferedImage image = ImageIO.read(new File(args[0]));
    if (image == null || recording.bestArgb == null) {
      System.err.println("no picture in " + args[0] + " or no expected best frame in " + args[1]);
      System.exit(1);
    }
    if (image.getWidth() != recording.bestWidth || image.getHeight() != recording.bestHeight) {
      System.err.println("picture " + image.getWidth() + " x " + image.getHeight() + ", expected "
          + recording.bestWidth + " x " + recording.bestHeight);
      System.exit(1);
    }
    int[] pixels = image.getRGB(0, 0, image.getWidth(), image.getHeight(), null, 0, image.getWidth());
    for (int i = 0; i < pixels.length; i++) {
      if (pixels[i] != recording.bestArgb[i]) {
        System.err.printf("pixel (%d, %d) is %08x, expected %08x%n", i % image.getWidth(), i / image.getWidth(),
            pixels[i], recording.bestArgb[i]);
        System.exit(1);
      }
    }
    System.out.println("best frame PNG matches: " + image.getWidth() + " x " + image.getHeight());
  }
}
