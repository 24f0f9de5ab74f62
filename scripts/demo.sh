#!/usr/bin/env bash
# Installs the dependencies, builds the Release configuration in
# build-release/ (test.sh keeps build/ for its own configuration, so neither
# rebuilds the other's from scratch): the main program and, when pybind11 is
# there (setup.sh installs it), the Python package in build-release/python.
# Then runs the main program on its built-in default input, in the current
# folder (the module's own files go to a temporary folder, removed after).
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
targets=("$program")
if cmake --build "$build_dir" --target help | grep -q '^_plenth:'; then
  targets+=(_plenth)
fi
cmake --build "$build_dir" -j "${PLENTH_JOBS:-$(nproc)}" --target "${targets[@]}"

echo "running $program"
"$build_dir/$binary" "$@"
echo "demo.sh: $program finished ($build_dir/$binary)"
if [ -f "$build_dir/python/plenth/__init__.py" ]; then
  echo "demo.sh: the Python package: PYTHONPATH=$build_dir/python /usr/bin/python3 -c 'import plenth'"
fi
