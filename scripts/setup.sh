#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages.
# Idempotent: packages already present are left alone.
#
# Usage: scripts/setup.sh [--windows]
#   --windows  only what the Windows cross-build (scripts/windows.sh) needs:
#              MinGW-w64, wine, Debian's headers and sources it builds on
set -euo pipefail

windows=0
case "${1:-}" in
  "") ;;
  --windows) windows=1 ;;
  *) echo "setup.sh: unknown argument '$1' (usage: setup.sh [--windows])" >&2; exit 2 ;;
esac

# Abseil's version is read off libabsl-dev, its source package fetched with
# dpkg-dev's tools; GoogleTest's sources come with googletest
windows_packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix wine64
  dpkg-dev libabsl-dev googletest
  libcgal-dev libboost-dev libspdlog-dev libfmt-dev
)

packages=(
  build-essential cmake ninja-build pkg-config
  libabsl-dev libspdlog-dev
  libtinygltf-dev
  libembree-dev
  libcli11-dev nlohmann-json3-dev
  libcgal-dev libgmp-dev libmpfr-dev libboost-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  binutils python3
  tmux
  chromium
  python3-dev pybind11-dev python3-numpy python3-pytest
  python3-dask python3-distributed
)
# Node.js and npm for the report page's three.js; a machine may already
# have them from elsewhere than Debian
if ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

if [ "$windows" -eq 1 ]; then
  packages=("${windows_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# three.js, inlined into the report page at build time: installed as the
# lock file pins it, again whenever the lock file changes
report_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/apps/mesh_report"
install_three() {
  if [ ! -f "$report_dir/node_modules/three/package.json" ] ||
    [ "$report_dir/package-lock.json" -nt "$report_dir/node_modules/.package-lock.json" ]; then
    echo "installing three.js (npm ci in $report_dir)"
    (cd "$report_dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

# the Khronos glTF validator, which the host tests run on written glTF files
validator_dir="$(dirname "$(dirname "$report_dir")")/tests/host/gltf_validator"
install_validator() {
  if [ ! -f "$validator_dir/node_modules/gltf-validator/package.json" ] ||
    [ "$validator_dir/package-lock.json" -nt "$validator_dir/node_modules/.package-lock.json" ]; then
    echo "installing the glTF validator (npm ci in $validator_dir)"
    (cd "$validator_dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

if [ "${#missing[@]}" -eq 0 ]; then
  if [ "$windows" -eq 0 ]; then
    install_three
    install_validator
  fi
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup.sh: missing packages: ${missing[*]}; run this script as root (no sudo here)" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
if [ "$windows" -eq 0 ]; then
  install_three
  install_validator
fi
