#!/usr/bin/env bash
# The main job: one liveness session over a recording of camera frames, driven from Java through
# the JNI library.
#   scripts/liveness-demo.sh [recording dir]
# Without a recording, one is made from testdata/astronaut.png (see jni/demo/ for the layout).
# Installs what is missing, builds (also the check of the result, build/release/jni/demo/
# liveness_demo_check), makes the model directory and runs the Java driver until the
# session ends; everything lands in build/liveness-demo/ (models/, recording/, session/ with the
# last session state, the pictures and the package).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=$root/build/release
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tavri_jni tavri_liveness_demo liveness_model_dir_writer liveness_demo_check \
  liveness_recording_writer shape_predictor_to_lbf

out=$root/build/liveness-demo
rm -rf "$out/models" "$out/session"
mkdir -p "$out/models" "$out/session"
# The aligner: dlib's 68-point shape predictor (libdlib-data) converted into the LBF form.
"$build/face/algorithm/alignment/shape_predictor_to_lbf" \
  /usr/share/dlib/shape_predictor_68_face_landmarks.dat "$out/models"
"$build/jni/demo/liveness_model_dir_writer" \
  /usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml "$root/models/face3d" "$out/models" lbf
recording=${1:-}
if [ -z "$recording" ]; then
  recording=$out/recording
  rm -rf "$recording"
  # The astronaut's head (the 220 x 220 square at (95, 0)) filling the preview's width.
  "$build/jni/demo/liveness_recording_writer" "$root/testdata/astronaut.png" "$recording" 3 30 95 0 220
fi
java -cp "$build/jni/tavri-liveness.jar:$build/jni/demo/tavri-liveness-demo.jar" \
  com.quillmar.face.livenessdetectorsdk.demo.LivenessDemo "$build/jni/libtavri_jni.so" \
  "$out/models" "$recording" "$out/session"
