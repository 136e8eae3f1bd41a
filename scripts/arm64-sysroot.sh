#!/usr/bin/env bash
# Prepares the arm64 dependency root of the aarch64 cross build.
#   scripts/arm64-sysroot.sh [ROOT]      (default: build/arm64-sysroot)
# Downloads the arm64 Debian packages that the build uses, with all their dependencies, and
# unpacks them with dpkg -x into ROOT. Nothing is installed into the system: a private apt state
# under build/arm64-apt resolves the packages for arm64 against the system's sources. The C and
# C++ runtime comes from the cross toolchain (the *-arm64-cross packages), not from ROOT.
# A second run with the same package list and script returns at once.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
sysroot=$(realpath -m "${1:-$repo/build/arm64-sysroot}")
if [ "$sysroot" = / ]; then
  echo "arm64-sysroot: the root must be a folder of its own" >&2
  exit 2
fi
work=$repo/build/arm64-apt
# Downloaded packages; point TAVRI_ARM64_DEB_CACHE at a folder outside the clone to keep them
# across fresh clones.
debs=${TAVRI_ARM64_DEB_CACHE:-$work/debs}

# Everything the library and its tests link against or include, and Google Benchmark. cimg-dev
# also brings libopencv-dev, which holds OpenCV's CMake package files; the JDK is there for the
# JNI library (jni.h, libjvm). dlib, a benchmark peer only, is left out.
PACKAGES=(
  libboost-thread-dev libboost-date-time-dev
  libjsoncpp-dev
  cimg-dev libjpeg-dev libpng-dev zlib1g-dev
  libopencv-core-dev libopencv-calib3d-dev libopencv-imgproc-dev libopencv-objdetect-dev
  libopencv-dnn-dev
  opencv-data
  libthrift-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libyuv-dev
  default-jdk
)

key=$( { printf '%s\n' "${PACKAGES[@]}"; cat "${BASH_SOURCE[0]}"; } | sha256sum | cut -d' ' -f1)
stamp=$sysroot/.tavri-arm64-sysroot
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
  echo "arm64-sysroot: up to date ($sysroot)"
  exit 0
fi
start=$SECONDS

# Private apt state for arm64 only; the system's sources and keys, none of its hooks.
mkdir -p "$work/state/lists/partial" "$work/cache/archives/partial" "$work/etc/parts" \
  "$work/etc/preferences.d" "$debs"
: >"$work/state/status"
{
  echo 'APT::Architecture "arm64";'
  echo 'APT::Architectures { "arm64"; };'
  echo "Dir::State \"$work/state\";"
  echo "Dir::State::status \"$work/state/status\";"
  echo "Dir::Cache \"$work/cache\";"
  echo "Dir::Etc::Parts \"$work/etc/parts\";"
  echo "Dir::Etc::Preferences \"/dev/null\";"
  echo "Dir::Etc::PreferencesParts \"$work/etc/preferences.d\";"
  echo 'Acquire::Languages "none";'
  echo 'APT::Install-Recommends "false";'
  echo 'APT::Sandbox::User "root";'
  # Keep the system's network and validity settings (proxies, mirrors' date checks).
  apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy|https?::proxy) ' || true
} >"$work/apt.conf"
export APT_CONFIG=$work/apt.conf

echo "arm64-sysroot: resolving packages"
apt-get update -qq
apt-get install -qq -y --print-uris "${PACKAGES[@]}" >"$work/uris.txt"

# Lines: 'URI' FILE SIZE HASH. Leave out what the cross toolchain provides (foo-arm64-cross).
cross=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' '*-arm64-cross' 2>/dev/null |
  awk '$1 == "ii" { sub(/-arm64-cross$/, "", $2); print $2 }')
files=()
wanted=()
while read -r _ file _ _; do
  name=${file%%_*}
  if grep -qxF "$name" <<<"$cross"; then
    continue
  fi
  files+=("$file")
  if [ ! -s "$debs/$file" ]; then
    version=${file#*_}
    version=${version%_*}
    wanted+=("$name=${version//%3a/:}")
  fi
done <"$work/uris.txt"
if [ ${#wanted[@]} -gt 0 ]; then
  echo "arm64-sysroot: downloading ${#wanted[@]} packages"
  (cd "$debs" && apt-get download -qq "${wanted[@]}")
fi

echo "arm64-sysroot: unpacking ${#files[@]} packages into $sysroot"
rm -rf "$sysroot"
mkdir -p "$sysroot"
for f in "${files[@]}"; do printf '%s\0' "$debs/$f"; done |
  xargs -0 -P 6 -I{} dpkg -x {} "$sysroot"

# Absolute symbolic links point into the system; make them point into the root.
find "$sysroot" -type l -lname '/*' -print0 |
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done

# What the maintainer scripts would set up through update-alternatives: BLAS and LAPACK.
multiarch=$sysroot/usr/lib/aarch64-linux-gnu
for alt in blas lapack; do
  for lib in "$multiarch/$alt"/lib*.so*; do
    [ -e "$lib" ] || continue
    [ -e "$multiarch/$(basename "$lib")" ] || ln -s "$alt/$(basename "$lib")" "$multiarch/"
  done
done

echo "$key" >"$stamp"
echo "arm64-sysroot: ready in $((SECONDS - start)) s ($sysroot)"
