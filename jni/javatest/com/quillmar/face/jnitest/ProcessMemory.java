package com.quillmar.face.jnitest;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;

/** The memory of this process as the kernel counts it (/proc/self/status). */
public final class ProcessMemory {
  private ProcessMemory() {}

  /** The value in kB of a line such as "VmHWM:" (the peak resident size) or "VmRSS:". */
  public static long kilobytes(String key) throws IOException {
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
      if (line.startsWith(key)) return Long.parseLong(line.substring(key.length()).trim().split("\\s+")[0]);
    }
    throw new IOException(key + " not in /proc/self/status");
  }
}
