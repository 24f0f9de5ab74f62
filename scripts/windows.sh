#!/usr/bin/env bash
# Cross-builds the module and the platform libraries as 64-bit Windows DLLs
# with Debian's MinGW-w64 and runs, under wine, every test program that
# needs no host: ctest, the export check on the module's DLL, a trace
# written under wine (every line ending in CR LF), and the installed-consumer
# test against the Windows install tree alone. With --linux-build it also
# simplifies one sphere with that Linux build and under wine, prints both
# times and fails unless the results hash alike.
#
# Usage: scripts/windows.sh [--build-dir DIR] [--linux-build DIR] [--sphere N]
#   --build-dir DIR    build folder (default build-windows)
#   --linux-build DIR  a Linux build with plenth-demo (scripts/test.sh's build)
#   --sphere N         the compared sphere: N × N squares a cube face (default 128)
#
# Abseil (from Debian's source package of the release libabsl-dev has) and
# GoogleTest (from Debian's googletest sources) are cross-built on first use
# and kept in PLENTH_WINDOWS_CACHE (default ~/.cache/plenth-windows), one
# folder per version and recipe. PLENTH_JOBS sets the job count.
set -euo pipefail

usage() {
  sed -n 's/^# \{0,1\}//; 10,13p' "$0" >&2
}

fail() {
  echo "windows.sh: $*" >&2
  exit 1
}

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$root/build-windows"
linux_build=""
sphere=128
while [ "$#" -gt 0 ]; do
  case "$1" in
    --build-dir | --linux-build | --sphere)
      if [ "$#" -lt 2 ] || [ -z "$2" ]; then
        echo "windows.sh: $1 needs a value" >&2
        exit 2
      fi
      case "$1" in
        --build-dir) build_dir="$2" ;;
        --linux-build) linux_build="$2" ;;
        --sphere) sphere="$2" ;;
      esac
      shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "windows.sh: unknown argument '$1'" >&2; usage; exit 2 ;;
  esac
  shift
done
case "$sphere" in
  '' | *[!0-9]*) echo "windows.sh: --sphere takes a count, not '$sphere'" >&2; exit 2 ;;
esac
# relative to where the caller stands, before any cd
build_dir="$(realpath -m -- "$build_dir")"
if [ -n "$linux_build" ]; then
  linux_build="$(realpath -m -- "$linux_build")"
  linux_demo="$linux_build/apps/plenth-demo"
  [ -x "$linux_demo" ] || fail "$linux_demo not found: build the Linux tree first (bash scripts/test.sh)"
fi
jobs="${PLENTH_JOBS:-$(nproc)}"
if [ -n "${HOME:-}" ]; then
  cache="${PLENTH_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/plenth-windows}"
else
  cache="${PLENTH_WINDOWS_CACHE:-/var/cache/plenth-windows}"
fi
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
triple=x86_64-w64-mingw32
cxx="$triple-g++-posix"
start=$SECONDS

step() { echo; echo "=== windows.sh: $* ($((SECONDS - start)) s) ==="; }

step "packages"
if ! bash "$root/scripts/setup.sh" --windows; then
  fail "cannot install the cross-compiler and wine (MinGW-w64, wine64: see above); nothing was built"
fi
find_tool() {
  local name="$1" fallback="$2"
  if command -v "$name" >/dev/null; then
    command -v "$name"
  elif [ -x "$fallback" ]; then
    echo "$fallback"
  fi
}
wine="$(find_tool wine64 /usr/lib/wine/wine64)"
wineserver="$(find_tool wineserver /usr/lib/wine/wineserver)"
[ -n "$wine" ] || fail "wine64 not found after installing Debian's wine64"
[ -n "$wineserver" ] || fail "wineserver not found after installing Debian's wine64"
command -v "$cxx" >/dev/null || fail "$cxx not found after installing g++-mingw-w64-x86-64-posix"
for tool in dpkg-source apt-get cmake ninja; do
  command -v "$tool" >/dev/null || fail "$tool not found after installing the packages"
done
echo "$("$cxx" --version | head -n 1); $("$wine" --version)"

# a dependency's folder in the cache is named after its version and a hash
# of how it is built, so a change of either builds it anew beside the old
recipe_key() {
  { "$cxx" --version | head -n 1; cat "$toolchain"; echo "$*"; } | sha256sum | cut -c1-12
}

# builds SOURCE into PREFIX with the cross toolchain, through a folder of
# its own that becomes PREFIX only when complete: a run stopped halfway
# leaves nothing that looks finished, and two runs at once both succeed
cross_build() {
  local source="$1" prefix="$2" work="$3"
  shift 3
  cmake -S "$source" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX="$work/prefix" "$@" >"$work/configure.log" ||
    { cat "$work/configure.log" >&2; fail "configuring $source failed"; }
  cmake --build "$work/build" -j "$jobs" >"$work/build.log" ||
    { tail -n 40 "$work/build.log" >&2; fail "building $source failed (log: $work/build.log)"; }
  cmake --install "$work/build" >/dev/null
  touch "$work/prefix/.complete"
  mv -T "$work/prefix" "$prefix" 2>/dev/null || [ -f "$prefix/.complete" ] ||
    fail "cannot move the build of $source to $prefix"
  rm -rf "$work"
}

# deb-src entries for the machine's own Debian sources (the same archives,
# suites and components as their deb entries), so that a source package
# comes from where its binaries come from; written into the work folder only
debian_source_entries() {
  local codename suites='' file
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  [ -n "$codename" ] || return 0
  suites="^($codename|$codename-updates|$codename-security)\$"
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v suites="$suites" '
      BEGIN { RS = ""; ORS = "\n\n" }
      {
        n = split($0, lines, "\n"); deb = 0; ours = 0; enabled = 1; out = ""
        for (i = 1; i <= n; i++) {
          if (lines[i] ~ /^#/) continue
          if (lines[i] ~ /^Types:/ && lines[i] ~ /[: ]deb( |$)/) deb = 1
          if (lines[i] ~ /^Enabled: *[Nn]o/) enabled = 0
          if (lines[i] ~ /^Suites:/) {
            m = split(substr(lines[i], 8), names, " ")
            for (j = 1; j <= m; j++) if (names[j] ~ suites) ours = 1
          }
          out = out (lines[i] ~ /^Types:/ ? "Types: deb-src" : lines[i]) "\n"
        }
        if (deb && ours && enabled) print out
      }' "$file"
  done >"$1/debian-src.sources"
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk -v suites="$suites" '
      $1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while ($i !~ /\]$/ && i < NF) i++; i++ }
        if ($(i + 1) ~ suites) { $1 = "deb-src"; print }
      }' >"$1/debian-src.list"
  [ -s "$1/debian-src.sources" ] || [ -s "$1/debian-src.list" ]
}

# PACKAGE's source at VERSION, unpacked with Debian's patches into DIR/src,
# through apt folders of the work folder's own: the machine's apt setup is
# left as it is
fetch_debian_source() {
  local package="$1" version="$2" work="$3" apt="$3/apt"
  mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial"
  debian_source_entries "$apt/sources" ||
    fail "no Debian deb entry in /etc/apt to make a deb-src entry from"
  local options=(
    -o Dir::Etc::SourceList="$apt/sources/debian-src.list"
    -o Dir::Etc::SourceParts="$apt/sources"
    -o Dir::State::Lists="$apt/lists"
    -o Dir::Cache="$apt/cache"
    -o Acquire::Retries=2
  )
  apt-get "${options[@]}" -qq update ||
    fail "cannot read the Debian source lists (apt-get update for the deb-src entries failed)"
  (cd "$work" && apt-get "${options[@]}" -qq source --download-only "$package=$version") ||
    fail "cannot download the source package $package $version"
  dpkg-source -x "$work/${package}_${version#*:}.dsc" "$work/src" >/dev/null ||
    fail "cannot unpack the source package $package $version"
}

step "dependencies (cache $cache)"
mkdir -p "$cache"
# the release the Linux build uses, from Debian's own source package; shared
# DLLs, so that every DLL of a process shares one Abseil
absl_version="$(dpkg-query -W -f='${Version}' libabsl-dev)"
absl_options=(-DCMAKE_CXX_STANDARD=17 -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF -DABSL_PROPAGATE_CXX_STD=ON)
absl_prefix="$cache/abseil-$absl_version-$(recipe_key "${absl_options[@]}")"
if [ -f "$absl_prefix/.complete" ]; then
  echo "Abseil $absl_version: cached in $absl_prefix"
else
  echo "Abseil $absl_version: building into $absl_prefix"
  work="$(mktemp -d "$cache/abseil.XXXXXX")"
  fetch_debian_source abseil "$absl_version" "$work"
  cross_build "$work/src" "$absl_prefix" "$work" "${absl_options[@]}"
fi
gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
gtest_options=(-DBUILD_GMOCK=ON -DINSTALL_GTEST=ON)
gtest_prefix="$cache/googletest-$gtest_version-$(recipe_key "${gtest_options[@]}")"
if [ -f "$gtest_prefix/.complete" ]; then
  echo "GoogleTest $gtest_version: cached in $gtest_prefix"
else
  echo "GoogleTest $gtest_version: building into $gtest_prefix"
  work="$(mktemp -d "$cache/googletest.XXXXXX")"
  cross_build /usr/src/googletest "$gtest_prefix" "$work" "${gtest_options[@]}"
fi

step "wine"
# one wineserver for the whole job, and its services started with no output
# attached: a service that inherits a pipe (ninja's or ctest's) keeps the
# pipe's reader waiting for ever
export WINEPREFIX="$build_dir/wine" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# the programs find their DLLs beside them (the build's bin), the MinGW
# runtime and Abseil here
runtime_dirs=()
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  runtime_dirs+=("$(dirname "$(realpath "$("$cxx" -print-file-name="$dll")")")")
done
wine_path() {
  local dir out=""
  for dir in "$@"; do out="$out${out:+;}Z:$dir"; done
  echo "$out"
}
export WINEPATH="$(wine_path $(printf '%s\n' "${runtime_dirs[@]}" | sort -u) "$absl_prefix/bin")"
mkdir -p "$WINEPREFIX"
stop_wine() { "$wineserver" -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
# the prefix is this build folder's: a server still up on it is left over
# from an earlier run that was stopped
"$wineserver" -k >/dev/null 2>&1 && timeout 30 "$wineserver" -w >/dev/null 2>&1 || true
setsid "$wineserver" -p </dev/null >/dev/null 2>&1 || fail "cannot start wineserver for $WINEPREFIX"
if ! timeout 300 setsid "$wine" wineboot --init </dev/null >/dev/null 2>&1; then
  fail "wine could not set up its prefix $WINEPREFIX (wineboot failed or took over 300 s)"
fi
echo "wineserver up, prefix $WINEPREFIX"

step "configure $build_dir"
cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DPLENTH_WINDOWS_DEPS="$absl_prefix;$gtest_prefix" \
  -DPLENTH_WINE="$wine" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLENTH_BUILD_TESTS=ON \
  -DPLENTH_BUILD_HOST=OFF -DPLENTH_BUILD_PYTHON=OFF -DPLENTH_BUILD_BENCH=OFF

step "build"
build_start=$SECONDS
build_log="$build_dir/build.log"
cmake --build "$build_dir" -j "$jobs" 2>&1 | tee "$build_log"
warnings=$(grep -c 'warning:' "$build_log" || true)
echo "built in $((SECONDS - build_start)) s"

step "ctest under wine"
test_start=$SECONDS
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --no-tests=error --timeout 600
echo "tested in $((SECONDS - test_start)) s"
# each skip with the reason the test gave (its first line)
awk '/: Skipped$/ {
    getline reason; getline name
    sub(/^\[  SKIPPED \] /, "", name); sub(/ \(.*$/, "", name)
    print "skipped " name ": " reason
  }' "$build_dir/Testing/Temporary/LastTest.log"

step "export table"
bash "$root/scripts/check_exports.sh" "$build_dir"

tmp="$(mktemp -d "${TMPDIR:-/tmp}/plenth-windows.XXXXXX")"
keep_tmp=1
trap 'stop_wine; if [ "$keep_tmp" -eq 0 ]; then rm -rf "$tmp"; else echo "windows.sh: kept $tmp for inspection" >&2; fi' EXIT

# fails unless every line of the text file ends in CR LF
check_crlf() {
  local file="$1" lines crlf
  [ -s "$file" ] || fail "$file is missing or empty"
  lines=$(wc -l <"$file")
  crlf=$(grep -c $'\r$' "$file" || true)
  if [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" != '\n' ] || [ "$crlf" -ne "$lines" ] ||
    [ "$(tr -cd '\r' <"$file" | wc -c)" -ne "$lines" ]; then
    fail "$file: not every line ends in CR LF ($crlf of $lines lines do)"
  fi
  echo "$file: all $lines lines end in CR LF"
}

step "simplify under wine: the trace's line ends"
mkdir "$tmp/wine-run"
(cd "$tmp/wine-run" && "$wine" "$build_dir/bin/plenth-demo.exe" --sphere "$sphere") |
  tr -d '\r' | tee "$tmp/wine-run.log"
check_crlf "$tmp/wine-run/min_costs.csv"

if [ -n "$linux_build" ]; then
  step "simplify on Linux and under wine: the same sphere, the same results"
  mkdir "$tmp/linux-run"
  (cd "$tmp/linux-run" && "$linux_demo" --sphere "$sphere") | tee "$tmp/linux-run.log"
  dump_hashes="$(sha256sum "$tmp/linux-run/modified_iter1.tn_tsf3d" "$tmp/wine-run/modified_iter1.tn_tsf3d" | cut -d' ' -f1 | uniq)"
  trace_hashes="$({ sha256sum <"$tmp/linux-run/min_costs.csv"; tr -d '\r' <"$tmp/wine-run/min_costs.csv" | sha256sum; } | cut -d' ' -f1 | uniq)"
  linux_seconds="$(sed -n 's/^simplify: \(.*\) s$/\1/p' "$tmp/linux-run.log")"
  wine_seconds="$(sed -n 's/^simplify: \(.*\) s$/\1/p' "$tmp/wine-run.log")"
  echo "simplify, $(sed -n 's/^input: //p' "$tmp/linux-run.log"): Linux $linux_seconds s, wine $wine_seconds s" \
    "($(awk -v l="$linux_seconds" -v w="$wine_seconds" 'BEGIN { printf "%.2f", w / l }') times)"
  echo "dump sha256 $dump_hashes"
  echo "trace sha256 (line ends as LF) $trace_hashes"
  [ "$(wc -l <<<"$dump_hashes")" -eq 1 ] || fail "the dumps written on Linux and under wine differ"
  [ "$(wc -l <<<"$trace_hashes")" -eq 1 ] || fail "the traces written on Linux and under wine differ beyond their line ends"
fi

step "install and consumer"
prefix="$tmp/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
ls "$prefix/bin"
cmake -S "$root/tests/consumer" -B "$tmp/consumer-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DPLENTH_WINDOWS_DEPS="$absl_prefix;$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
found=$(sed -n 's/^VarnelPlenth_DIR:PATH=//p' "$tmp/consumer-build/CMakeCache.txt")
case "$found" in
  "$prefix"/*) ;;
  *) fail "the consumer found VarnelPlenth in '$found', not in $prefix" ;;
esac
cmake --build "$tmp/consumer-build" -j "$jobs"
mkdir "$tmp/consumer-run"
# the installed DLLs alone, not the build's: the consumer's folder has none
(cd "$tmp/consumer-run" &&
  WINEPATH="$(wine_path "$prefix/bin")${WINEPATH:+;$WINEPATH}" "$wine" "$tmp/consumer-build/plenth-consumer.exe") |
  tr -d '\r'
check_crlf "$tmp/consumer-run/min_costs.csv"
keep_tmp=0

echo
if [ "$warnings" -gt 0 ]; then
  echo "windows.sh: note: $warnings compiler warning line(s) in $build_log"
fi
echo "windows.sh: all steps passed in $((SECONDS - start)) s ($build_dir)"
