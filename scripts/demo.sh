#!/usr/bin/env bash
# Installs the dependencies, builds the Release configuration in
# build-release/ (test.sh keeps build/ for its own configuration, so neither
# rebuilds the other's from scratch) and runs the main program on its
# built-in default input.
# Usage: scripts/demo.sh [ARGS...]   (ARGS go to the program)
set -euo pipefail

# the main program: its target and its path under the build folder
program=plenth-simplify
binary=apps/plenth-simplify/plenth-simplify

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$root/build-release"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DPLENTH_BUILD_TESTS=OFF \
  -DPLENTH_BUILD_BENCH=OFF \
  -DPLENTH_SANITIZE=OFF
cmake --build "$build_dir" -j "${PLENTH_JOBS:-$(nproc)}" --target "$program"

# simplify leaves its trace and result in the working directory: keep them
# out of the source tree
run_dir="$build_dir/demo-run"
mkdir -p "$run_dir"
echo "running $program in $run_dir"
(cd "$run_dir" && "$build_dir/$binary" "$@")
echo "demo.sh: $program finished (working directory $run_dir)"
