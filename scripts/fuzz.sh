#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/fuzz_*.cpp) with clang-14 under
# AddressSanitizer and UndefinedBehaviorSanitizer, then runs each for SECONDS
# (default 60) on a scratch copy of its seed corpus (tests/fuzz/corpus/NAME),
# so the repository is never written. Any finding (crash, sanitizer report,
# leak, timeout, out-of-memory) fails; the scratch folder with the log and
# the reproducer is kept and named.
#
# Usage: scripts/fuzz.sh [SECONDS] [--build-dir DIR]
#   SECONDS          time per target (default 60)
#   --build-dir DIR  build folder (default build-fuzz)
set -euo pipefail

usage() {
  sed -n 's/^# \{0,1\}//; 9,11p' "$0" >&2
}

seconds=60
build_dir=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --build-dir|-B)
      if [ "$#" -lt 2 ] || [ -z "$2" ]; then
        echo "fuzz.sh: $1 needs a folder" >&2
        exit 2
      fi
      build_dir="$2"
      shift ;;
    --build-dir=*) build_dir="${1#--build-dir=}" ;;
    -h|--help) usage; exit 0 ;;
    *[!0-9]*|"") echo "fuzz.sh: unknown argument '$1'" >&2; usage; exit 2 ;;
    *) seconds="$1" ;;
  esac
  shift
done
if [ "$seconds" -lt 1 ]; then
  echo "fuzz.sh: SECONDS must be at least 1" >&2
  exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(realpath -m -- "${build_dir:-$root/build-fuzz}")"

step() { echo; echo "=== fuzz.sh: $* ==="; }

step "dependencies"
bash "$root/scripts/setup.sh"

targets=()
for source in "$root"/tests/fuzz/fuzz_*.cpp; do
  name="$(basename "$source" .cpp)"
  if [ ! -d "$root/tests/fuzz/corpus/${name#fuzz_}" ]; then
    echo "fuzz.sh: $name has no seed corpus tests/fuzz/corpus/${name#fuzz_}" >&2
    exit 1
  fi
  targets+=("$name")
done

step "configure $build_dir"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLENTH_BUILD_FUZZERS=ON \
  -DPLENTH_BUILD_TESTS=OFF \
  -DPLENTH_BUILD_BENCH=OFF \
  -DPLENTH_SANITIZE=OFF

step "build ${targets[*]}"
cmake --build "$build_dir" -j "${PLENTH_JOBS:-$(nproc)}" --target "${targets[@]}"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/plenth-fuzz.XXXXXX")"
keep_scratch=0
trap 'if [ "$keep_scratch" -eq 0 ]; then rm -rf "$scratch"; else echo "fuzz.sh: kept $scratch for inspection" >&2; fi' EXIT

export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan_suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
nb_passed=0
nb_failed=0
for name in "${targets[@]}"; do
  step "$name for $seconds s"
  work="$scratch/$name"
  mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
  cp -R "$root/tests/fuzz/corpus/${name#fuzz_}/." "$work/corpus/"
  status=0
  # the target's own files (scratch directories) stay inside $work too
  (cd "$work" && TMPDIR="$work/tmp" "$build_dir/tests/fuzz/$name" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -malloc_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1) ||
    status=$?
  executions="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)"
  if [ "$status" -ne 0 ] || [ -z "$executions" ] || [ "$executions" -eq 0 ]; then
    echo "fuzz.sh: $name FAILED (exit $status); the end of its log:" >&2
    tail -n 60 "$work/log" >&2
    ls -l "$work/artifacts" >&2
    nb_failed=$((nb_failed + 1))
    keep_scratch=1
    continue
  fi
  echo "fuzz: $name ran $seconds s, $executions executions, $(find "$work/corpus" -type f | wc -l) corpus entries, no finding"
  nb_passed=$((nb_passed + 1))
done

echo
echo "fuzz: $nb_passed passed, $nb_failed failed"
[ "$nb_failed" -eq 0 ]
