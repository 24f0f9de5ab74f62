#!/usr/bin/env bash
# Builds the tests of what runs on several threads at once and runs them
# under ThreadSanitizer: concurrent PlenthQEMProxyLibrary::initialize() calls
# (the registry and its mutex), concurrent Logger messages and the host's
# measurement, which queries on threads. simplify itself stays on its
# caller's thread.
# Usage: scripts/tsan.sh [BUILD_DIR]   (default build-tsan)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(realpath -m -- "${1:-$root/build-tsan}")"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLENTH_BUILD_TESTS=ON \
  -DPLENTH_BUILD_BENCH=OFF \
  -DPLENTH_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
cmake --build "$build_dir" -j "${PLENTH_JOBS:-$(nproc)}" \
  --target registration_tests platform_mesh_tests mesh_measure_tests
# a report fails the run at once
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
"$build_dir/tests/registration_tests"
"$build_dir/tests/platform_mesh_tests" --gtest_filter='Logger.*'
# the host's measurement queries on threads of its own
TSAN_OPTIONS="$TSAN_OPTIONS suppressions=$root/scripts/tsan_suppressions.txt" \
  "$build_dir/tests/mesh_measure_tests"
echo "tsan.sh: registration, logger and measurement tests passed under ThreadSanitizer"
