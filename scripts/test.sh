#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh          optimised build and its tests
#   scripts/test.sh --all    also the sanitizer builds (what CI runs; CI=true implies --all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
all=false
[ "${CI:-}" = true ] && all=true
[ "${1:-}" = --all ] && all=true

bash "$root/scripts/setup.sh"
jobs=$(nproc)

# run_suite <build dir name> <cmake options...>
run_suite() {
  local dir="$root/build/$1"
  shift
  echo "=== $(basename "$dir") ==="
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite release -DCMAKE_BUILD_TYPE=Release

# The ID-card main job on both sides' synthetic recordings: the answers printed per frame are the
# expected ones and the written PNG holds the expected best frame.
for side in 1 2; do
  echo "=== idcard-demo side $side ==="
  log=$root/build/idcard-demo-side$side.log
  bash "$root/scripts/idcard-demo.sh" "$side" | tee "$log"
  rec=$root/build/idcard-demo/side$side/recording
  grep -E '^[0-9]+ -?[0-9]+ -?[0-9]+$' "$log" | diff "$rec/expected.txt" -
  java -cp "$root/build/release/jni/demo/tavri-idcard-demo.jar" \
    com.quillmar.face.idcardcaptorsdk.demo.IdcardPngCheck "$root/build/idcard-demo/side$side/capture/best_frame.png" "$rec"
done

if $all; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  run_suite asan-ubsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRI_SANITIZE=address,undefined \
    -DTAVRI_BUILD_BENCHMARKS=OFF
fi

# The liveness main job over its default recording (a few seconds), its result checked.
if $all; then
  echo "=== liveness main job ==="
  if ! bash "$root/scripts/liveness-demo.sh" > "$root/build/liveness-demo.log" 2>&1; then
    tail -n 40 "$root/build/liveness-demo.log"
    exit 1
  fi
  "$root/build/release/jni/demo/liveness_demo_check" "$root/build/liveness-demo/session"
fi

# ThreadSanitizer over the threading tests only, to keep CI short.
if $all; then
  echo "=== tsan ==="
  cmake -S "$root" -B "$root/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVRI_SANITIZE=thread -DTAVRI_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$root/build/tsan" -j "$jobs" --target threading_test attribute_concurrency_test \
    facial_action_verifier_stress_test
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir "$root/build/tsan" \
    --output-on-failure -j "$jobs" \
    -R '^(ObjectBuffer2|ReturnableThread|ReturnableThreadLifetime|ResourceCounter|ResourceGuard|ExpressionClassifierConcurrency|FacialActionVerifierStress)Test\.'
fi

# Every fuzz harness for a short time, several at once.
if $all; then
  TAVRI_FUZZ_JOBS=$jobs TAVRI_FUZZ_PARALLEL=$(( jobs > 1 ? jobs / 2 : 1 )) \
    bash "$root/scripts/fuzz.sh" "${TAVRI_FUZZ_SECONDS:-20}"
fi

# 64-bit ARM: cross build and the whole suite under qemu-aarch64.
if $all; then
  bash "$root/scripts/test-arm64.sh"
fi
