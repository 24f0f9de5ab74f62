#!/usr/bin/env bash
# Builds with the tests, runs them, checks the module's export table, then
# installs into a temporary prefix and builds and runs tests/consumer, and
# runs the installed plenth-simplify, against that installed tree alone.
#
# Usage: scripts/test.sh [--sanitize] [--build-dir DIR]
#   --sanitize       AddressSanitizer + UndefinedBehaviorSanitizer build
#                    (default folder build-asan); any sanitizer report fails
#   --build-dir DIR  build folder (default build, or build-asan)
set -euo pipefail

usage() {
  sed -n 's/^# \{0,1\}//; 6,9p' "$0" >&2
}

sanitize=0
build_dir=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --sanitize) sanitize=1 ;;
    --build-dir|-B)
      if [ "$#" -lt 2 ] || [ -z "$2" ]; then
        echo "test.sh: $1 needs a folder" >&2
        exit 2
      fi
      build_dir="$2"
      shift ;;
    --build-dir=*) build_dir="${1#--build-dir=}" ;;
    -h|--help) usage; exit 0 ;;
    *) echo "test.sh: unknown argument '$1'" >&2; usage; exit 2 ;;
  esac
  shift
done

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "$build_dir" ]; then
  if [ "$sanitize" -eq 1 ]; then build_dir="$root/build-asan"; else build_dir="$root/build"; fi
fi
# relative to where the caller stands, before any cd
build_dir="$(realpath -m -- "$build_dir")"
jobs="${PLENTH_JOBS:-$(nproc)}"
sanitizer_reports='runtime error:|ERROR: AddressSanitizer|ERROR: LeakSanitizer|SUMMARY: UndefinedBehaviorSanitizer'

step() { echo; echo "=== test.sh: $* ==="; }

step "dependencies"
bash "$root/scripts/setup.sh"

cmake_args=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DPLENTH_BUILD_TESTS=ON
  -DPLENTH_BUILD_BENCH=OFF
)
consumer_flags=""
if [ "$sanitize" -eq 1 ]; then
  cmake_args+=(-DPLENTH_SANITIZE=ON)
  # the installed libraries need the sanitizer runtime loaded first, so the
  # consumer is instrumented too
  consumer_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
  cmake_args+=(-DPLENTH_SANITIZE=OFF)
fi

step "configure $build_dir"
cmake -S "$root" -B "$build_dir" "${cmake_args[@]}"

step "build"
build_log="$build_dir/build.log"
cmake --build "$build_dir" -j "$jobs" 2>&1 | tee "$build_log"
warnings=$(grep -c 'warning:' "$build_log" || true)

step "ctest"
# passed tests' output is kept whole so the sanitizer scan below sees it
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --no-tests=error \
  --test-output-size-passed 10000000 --test-output-size-failed 10000000
if [ "$sanitize" -eq 1 ]; then
  log="$build_dir/Testing/Temporary/LastTest.log"
  if [ ! -f "$log" ]; then
    echo "test.sh: $log missing: cannot scan the tests' output for sanitizer reports" >&2
    exit 1
  fi
  if grep -Eq "$sanitizer_reports" "$log"; then
    echo "test.sh: sanitizer reports in the tests' output ($log):" >&2
    grep -En "$sanitizer_reports" "$log" | head -n 40 >&2
    exit 1
  fi
  echo "no sanitizer report in $log"
fi

step "export table"
bash "$root/scripts/check_exports.sh" "$build_dir"

step "install and consumer"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/plenth-test.XXXXXX")"
keep_tmp=1
trap 'if [ "$keep_tmp" -eq 0 ]; then rm -rf "$tmp"; else echo "test.sh: kept $tmp for inspection" >&2; fi' EXIT
prefix="$tmp/prefix"
cmake --install "$build_dir" --prefix "$prefix"
cmake -S "$root/tests/consumer" -B "$tmp/consumer-build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_CXX_FLAGS="$consumer_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$consumer_flags"
found=$(sed -n 's/^VarnelPlenth_DIR:PATH=//p' "$tmp/consumer-build/CMakeCache.txt")
case "$found" in
  "$prefix"/*) ;;
  *) echo "test.sh: the consumer found VarnelPlenth in '$found', not in $prefix" >&2; exit 1 ;;
esac
cmake --build "$tmp/consumer-build" -j "$jobs"
mkdir "$tmp/run"
# simplify writes its trace and result into the working directory
(cd "$tmp/run" && "$tmp/consumer-build/plenth-consumer") 2>&1 | tee "$tmp/consumer.log"
# the installed host runs off the installed tree alone
mkdir "$tmp/host-run"
(cd "$tmp/host-run" && "$prefix/bin/plenth-simplify" --version &&
  "$prefix/bin/plenth-simplify" -o result.obj) 2>&1 | tee -a "$tmp/consumer.log"
if [ "$sanitize" -eq 1 ] && grep -Eq "$sanitizer_reports" "$tmp/consumer.log"; then
  echo "test.sh: sanitizer report from the consumer" >&2
  exit 1
fi
keep_tmp=0

echo
if [ "$warnings" -gt 0 ]; then
  echo "test.sh: note: $warnings compiler warning line(s) in $build_log"
fi
echo "test.sh: all steps passed ($build_dir)"
