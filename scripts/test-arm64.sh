#!/usr/bin/env bash
# Cross-builds the library and every test for 64-bit ARM (optimised, no benchmarks) and runs the
# test suite under qemu-aarch64 through CTest. Build folder: build/arm64.
#   scripts/test-arm64.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
start=$SECONDS

bash "$root/scripts/setup.sh"
bash "$root/scripts/arm64-sysroot.sh"
jobs=$(nproc)
dir=$root/build/arm64
echo "=== arm64 (qemu-aarch64) ==="
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTAVRI_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
echo "arm64: dependency root and build ready in $((SECONDS - start)) s"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
