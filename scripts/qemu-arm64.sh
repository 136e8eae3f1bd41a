#!/usr/bin/env bash
# Runs an aarch64 program of the cross build on this machine under qemu-aarch64, with the cross
# toolchain's C/C++ runtime and the shared libraries of the arm64 dependency root.
#   scripts/qemu-arm64.sh ROOT PROGRAM [ARGS...]
# (the CMAKE_CROSSCOMPILING_EMULATOR of cmake/toolchain-aarch64.cmake).
#
# The program sees this script as its argv[0]: a program that runs itself again through argv[0]
# (GoogleTest's "threadsafe" death tests) comes back here, where the ROOT and PROGRAM it was
# started with are in its environment, instead of asking the kernel to start an arm64 file.
set -euo pipefail
self=$(realpath "${BASH_SOURCE[0]}")
if [ -n "${TAVRI_QEMU_PROGRAM:-}" ]; then
  root=$TAVRI_QEMU_ROOT
  program=$TAVRI_QEMU_PROGRAM
else
  if [ $# -lt 2 ]; then
    echo "usage: $0 ROOT PROGRAM [ARGS...]" >&2
    exit 2
  fi
  root=$(realpath "$1")
  program=$(realpath "$2")
  shift 2
fi
case "$root$program" in
  *,*) echo "qemu-arm64: qemu-aarch64 -E cannot pass paths with commas: $root $program" >&2; exit 2 ;;
esac
# The guest's library path is for arm64 libraries only; the host tools here do without it.
unset LD_LIBRARY_PATH
# No qemu core files for programs that abort on purpose (death tests).
ulimit -c 0
exec qemu-aarch64 -L /usr/aarch64-linux-gnu \
  -E "LD_LIBRARY_PATH=$root/lib/aarch64-linux-gnu:$root/usr/lib/aarch64-linux-gnu" \
  -E "TAVRI_QEMU_ROOT=$root" -E "TAVRI_QEMU_PROGRAM=$program" \
  -0 "$self" "$program" "$@"
