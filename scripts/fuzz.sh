#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ and runs each for a given time.
#   scripts/fuzz.sh <seconds> [harness names...]      (default: every harness)
# Environment:
#   TAVRI_FUZZ_BUILD_DIR  build directory (default build/fuzz)
#   TAVRI_FUZZ_JOBS       build parallelism (default nproc)
#   TAVRI_FUZZ_PARALLEL   harnesses run at the same time (default 1)
# Each harness runs over its kept corpus (<build>/corpus/<name>, grown by every
# run) and its generated seeds; a crash, leak, sanitizer report, time-out or
# violated property fails the script and leaves the input in <build>/crashes/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 <seconds> [harness names...]" >&2
  exit 2
fi
seconds=$1
shift

dir=${TAVRI_FUZZ_BUILD_DIR:-$root/build/fuzz}
jobs=${TAVRI_FUZZ_JOBS:-$(nproc)}
parallel=${TAVRI_FUZZ_PARALLEL:-1}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

echo "=== fuzz: build ==="
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRI_BUILD_FUZZERS=ON -DTAVRI_BUILD_BENCHMARKS=OFF "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" --target tavri_fuzzers

bin=$dir/fuzz
if [ $# -gt 0 ]; then
  names=("$@")
else
  mapfile -t names < "$bin/fuzzers.txt"
fi
for name in "${names[@]}"; do
  [ -x "$bin/$name" ] || { echo "fuzz: no harness named $name" >&2; exit 2; }
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$dir/logs" "$dir/crashes"

# run_one <name>: fuzzes one harness; its log is <build>/logs/<name>.log.
run_one() {
  local name=$1 corpus=$dir/corpus/$1 log=$dir/logs/$1.log
  local extra=()
  mkdir -p "$corpus"
  read -r -a extra < "$bin/$name.args" || true
  [ -f "$bin/$name.dict" ] && extra+=("-dict=$bin/$name.dict")
  local inputs=("$corpus")
  [ -d "$bin/seeds/$name" ] && inputs+=("$bin/seeds/$name")
  if "$bin/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$dir/crashes/$name-" "${extra[@]}" "${inputs[@]}" \
      >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "fuzz: $name passed, ${runs:-?} executions in ${seconds} s"
  else
    echo "fuzz: $name FAILED (log $log)"
    tail -n 40 "$log"
    return 1
  fi
}

echo "=== fuzz: ${#names[@]} harnesses, ${seconds} s each ==="
failed=0
pids=()
for name in "${names[@]}"; do
  run_one "$name" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
exit $failed
