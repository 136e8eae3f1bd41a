package com.quillmar.face.idcardcaptorsdk.demo;

import com.quillmar.face.idcardcaptorsdk.nativecode.session_manager.CardCaptureBestFrameForJava;
import com.quillmar.face.idcardcaptorsdk.nativecode.session_manager.IDCardCaptorAndroidWrapper;
import com.quillmar.face.idcardcaptorsdk.nativecode.session_manager.ImageForVerifyConf;

/**
 * One capture session over a recording, as an application drives it: a wrapper initialised for one
 * side and the recording's frame configuration. Close deletes both.
 */
public final class IdcardCapture implements AutoCloseable {
  /** The best frame as the application keeps it. */
  public static final class Best {
    public final int width, height;
    public final int[] pixels;
    Best(int width, int height, int[] pixels) {
      this.width = width;
      this.height = height;
      this.pixels = pixels;
    }
  }

  private final IDCardCaptorAndroidWrapper wrapper = new IDCardCaptorAndroidWrapper();
  private final ImageForVerifyConf conf;
  public final int initStatus;

  public IdcardCapture(int side, String modelDir, String storageDir, IdcardRecording r) {
    conf = new ImageForVerifyConf(r.imgWidth, r.imgHeight, r.targetWidth, r.targetHeight, r.horizontalPercent,
        r.verticalOffset, r.preRotationDegree, r.horizontalMargin, r.shouldFlip);
    initStatus = wrapper.Init("{\"sdcard_path\": \"" + storageDir + "\", \"model_path\": \"" + modelDir + "\"}", side);
  }

  /** The wrapper's answer to frame i of the recording. */
  public int append(IdcardRecording r, int i) {
    return append(r, i, r.frames.get(i).timestampMs);
  }

  /** The wrapper's answer to frame i of the recording shown at another time. */
  public int append(IdcardRecording r, int i, long timestampMs) {
    return append(r.frames.get(i).data, i, timestampMs);
  }

  /** The wrapper's answer to an NV21 frame of the recording's size. */
  public int append(byte[] nv21, int frameIndex, long timestampMs) {
    return wrapper.AppendFrame(nv21, conf, frameIndex, timestampMs, 0, false);
  }

  public int reset() {
    return wrapper.Reset();
  }

  /** GetBestFrame, its pixels copied out, then released with the record. */
  public Best bestFrame() {
    CardCaptureBestFrameForJava record = wrapper.GetBestFrame();
    try {
      Best best = new Best(record.getWidth(), record.getHeight(), record.getImage());
      record.freePixels();
      return best;
    } finally {
      record.delete();
    }
  }

  @Override
  public void close() {
    try {
      wrapper.delete();
    } finally {
      conf.delete();
    }
  }
}
