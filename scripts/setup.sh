#!/usr/bin/env bash
# Installs the Debian packages that building and testing the library need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libboost-thread-dev libboost-date-time-dev
  libjsoncpp-dev
  cimg-dev libjpeg-dev libpng-dev
  libopencv-core-dev libopencv-calib3d-dev
  thrift-compiler libthrift-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  openjdk-17-jdk-headless
  # test and benchmark peers
  libopencv-imgproc-dev libopencv-objdetect-dev libopencv-dnn-dev opencv-data
  libdlib-dev libdlib-data libyuv-dev
  # arm64 cross build and user-mode emulation
  g++-aarch64-linux-gnu qemu-user
  # libFuzzer harnesses (scripts/fuzz.sh)
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=sudo
  else
    echo "setup: root is needed to install: ${missing[*]}" >&2
    echo "setup: run this script as root, or install them with apt-get" >&2
    exit 1
  fi
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
