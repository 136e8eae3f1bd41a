package com.quillmar.face.livenessdetectorsdk.demo;

import com.quillmar.face.livenessdetectorsdk.nativecode.session_manager.FacialActionCapturedFrame;
import com.quillmar.face.livenessdetectorsdk.nativecode.session_manager.ImageForVerifyConf;
import com.quillmar.face.livenessdetectorsdk.nativecode.session_manager.LivenessSessionManagerAndroidWrapper;
import com.quillmar.face.livenessdetectorsdk.nativecode.session_manager.imageVector;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Base64;
import java.util.List;
import javax.imageio.ImageIO;

/**
 * Drives one liveness session over a recording:
 * LivenessDemo LIBRARY MODEL_DIR RECORDING OUTPUT [ACTION_LIST [TIMEOUT_MS]].
 * Prints the session-state JSON of every frame until the session ends (default: the one action
 * 50, 10 s), then writes the last state ("session_state.json"), the kept pictures as PNG files and
 * the verification package ("package.txt", with the Base64 text of each PNG as its picture text)
 * into OUTPUT. Exit status 1 when the service cannot start.
 */
public final class LivenessDemo {
  public static void main(String[] args) throws IOException {
    if (args.length < 4 || args.length > 6) {
      System.err.println("usage: LivenessDemo <libtavri_jni.so> <model dir> <recording dir> <output dir>"
          + " [action list, e.g. 50,3] [time-out ms]");
      System.exit(2);
    }
    String actions = args.length > 4 ? args[4] : "50";
    int timeout = args.length > 5 ? Integer.parseInt(args[5]) : 10000;
    System.load(new File(args[0]).getAbsolutePath());
    Path recording = Path.of(args[2]);
    Path output = Path.of(args[3]);
    Files.createDirectories(output);

    List<String> manifest = Files.readAllLines(recording.resolve("manifest.txt"), StandardCharsets.UTF_8);
    String[] c = manifest.get(0).trim().split("\\s+");
    if (!c[0].equals("conf") || c.length != 10) throw new IOException("manifest: first line is not a conf line");
    ImageForVerifyConf conf = new ImageForVerifyConf(Integer.parseInt(c[1]), Integer.parseInt(c[2]),
        Integer.parseInt(c[3]), Integer.parseInt(c[4]), Float.parseFloat(c[5]), Float.parseFloat(c[6]),
        Integer.parseInt(c[7]), Integer.parseInt(c[8]), !c[9].equals("0"));

    String config = "{\"sdcard_path\": \"" + output.toAbsolutePath() + "\", "
        + "\"facial_action_verifier\": {\"model_path\": \"" + Path.of(args[1]).toAbsolutePath() + "\"}, "
        + "\"action_generator\": {\"action_list\": [" + actions + "]}, "
        + "\"session_validator\": {\"min_pass\": " + actions.split(",").length
        + ", \"max_fail\": 0, \"timeout_ms\": " + timeout + "}}";
    LivenessSessionManagerAndroidWrapper wrapper = new LivenessSessionManagerAndroidWrapper();
    try {
      int rtn = wrapper.Init(config);
      System.out.println("Init: " + rtn);
      if (rtn != 0) {
        System.err.println("the liveness service did not start (status " + rtn + ")");
        System.exit(1);
      }
      run(wrapper, conf, recording, manifest, output);
    } finally {
      wrapper.delete();
      conf.delete();
    }
  }

  static void run(LivenessSessionManagerAndroidWrapper wrapper, ImageForVerifyConf conf, Path recording,
      List<String> manifest, Path output) throws IOException {
    // The face is expected in the middle of the preview (fractions of the converted frame).
    wrapper.SetFaceLocation(0.1f, 0.2f, 0.6f, 0.6f);
    int index = 0;
    String state = "";
    for (String line : manifest.subList(1, manifest.size())) {
      String[] f = line.trim().split("\\s+");
      if (f.length != 3 || !f[0].equals("frame")) continue;
      byte[] frame = Files.readAllBytes(recording.resolve(f[1]));
      state = wrapper.AppendFrame(frame, conf, index, Long.parseLong(f[2]), 0, false);
      System.out.println(index + " " + f[2] + " " + state);
      index++;
      if (!state.contains("\"sessionState\": 1")) break;
    }
    if (state.contains("\"sessionState\": 1")) {
      state = wrapper.GetLivenessResult();
      System.out.println("recording ended, the session still runs: " + state);
    } else {
      System.out.println("session ended after " + index + " frames: " + state);
    }
    Files.writeString(output.resolve("session_state.json"), state);
    String inAction = writePictures(wrapper.GetInActionImageList(), output, "in_action");
    String fanpai = writePictures(wrapper.GetFanpaiClsImageList(10), output, "fanpai");
    String pkg = wrapper.GetVerificationPackage("demo", "liveness demo", "{\"jpeg_list\": [" + inAction + "]}",
        "{\"jpeg_list\": [" + fanpai + "]}", 5);
    Files.writeString(output.resolve("package.txt"), pkg);
    System.out.println("package: " + pkg.length() + " characters in " + output.resolve("package.txt"));
  }

  /** Writes the pictures as PREFIX_i.png; answers their Base64 texts as JSON array elements. */
  static String writePictures(imageVector list, Path output, String prefix) throws IOException {
    try {
      return writePictureFiles(list, output, prefix);
    } finally {
      list.delete();
    }
  }

  static String writePictureFiles(imageVector list, Path output, String prefix) throws IOException {
    StringBuilder texts = new StringBuilder();
    for (int i = 0; i < list.size(); i++) {
      FacialActionCapturedFrame f = list.get(i);
      BufferedImage image = new BufferedImage(f.getWidth(), f.getHeight(), BufferedImage.TYPE_INT_ARGB);
      image.setRGB(0, 0, f.getWidth(), f.getHeight(), f.getImage(), 0, f.getWidth());
      f.freePixels();
      Path file = output.resolve(prefix + "_" + i + ".png");
      ImageIO.write(image, "png", file.toFile());
      System.out.println("picture " + file + " (" + image.getWidth() + " x " + image.getHeight() + ")");
      if (texts.length() > 0) texts.append(", ");
      texts.append('"').append(Base64.getEncoder().encodeToString(Files.readAllBytes(file))).append('"');
    }
    return texts.toString();
  }
}
