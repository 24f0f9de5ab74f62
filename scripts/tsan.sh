#!/usr/bin/env bash
# Builds the module's tests with ThreadSanitizer and runs them: the worker
# threads that build candidates must leave no data race behind.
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
cmake --build "$build_dir" -j "${PLENTH_JOBS:-$(nproc)}" --target simplification_tests
# a report fails the run at once
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$build_dir/tests/simplification_tests"
echo "tsan.sh: module tests passed under ThreadSanitizer"
