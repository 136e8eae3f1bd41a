#!/usr/bin/env bash
# The ID-card main job: one capture over a recording of camera frames, driven from Java through
# the JNI library.
#   scripts/idcard-demo.sh <side 1|2> [recording dir]
# Side 1 is the card front, 2 the back. Writes the synthetic captor models for the side and,
# without a recording, a recording of a synthetic card (see jni/demo/idcard_recording_writer.cpp
# for the layout). Installs what is missing, builds and runs the Java driver, which prints
# "index timestamp answer" per frame; everything lands in build/idcard-demo/side<N>/ (models/,
# recording/, capture/ with best_frame.png and the captor's storage directory).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
side=${1:-}
if [ "$side" != 1 ] && [ "$side" != 2 ]; then
  echo "usage: $0 <side 1|2> [recording dir]" >&2
  exit 2
fi
bash "$root/scripts/setup.sh"
build=$root/build/release
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tavri_jni tavri_idcard_demo idcard_recording_writer

out=$root/build/idcard-demo/side$side
rm -rf "$out/models" "$out/capture"
mkdir -p "$out/models" "$out/capture"
recording=${2:-}
if [ -z "$recording" ]; then
  recording=$out/recording
  rm -rf "$recording"
  "$build/jni/demo/idcard_recording_writer" "$side" "$out/models" "$recording"
else
  # The models only: the frames of the synthetic card go to a scratch directory.
  "$build/jni/demo/idcard_recording_writer" "$side" "$out/models" "$out/capture/synthetic" >/dev/null
  rm -rf "$out/capture/synthetic"
fi
java -cp "$build/jni/tavri-idcard.jar:$build/jni/demo/tavri-idcard-demo.jar" \
  com.quillmar.face.idcardcaptorsdk.demo.IdcardDemo "$build/jni/libtavri_jni.so" "$side" \
  "$out/models" "$recording" "$out/capture"
