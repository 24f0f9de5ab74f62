#!/usr/bin/env bash
# Installs the peers, builds bench/compare (Release) and runs it on the
# comparison inputs: cube sphere ~1M and ~4M, bunny00 refined to ~1M and
# ~4M, armadillo refined to ~1M, noisy sheet ~1M. CGAL's demo meshes are
# extracted to a scratch folder and removed afterwards.
#
#   bash bench/compare/run.sh [--quick | --meshes "MESH..."] [--build-dir DIR]
#                             [--out DIR] [COMPARE OPTION...]
#
# --quick runs small inputs of every kind instead (a minute or two);
# --meshes runs the given ones (the program's MESH words; BUNNY and
# ARMADILLO stand for the extracted files, e.g. "off:BUNNY:1000000"). The
# Markdown goes to stdout and to OUT/compare.md, the CSV to OUT/compare.csv
# (OUT defaults to the build folder). Other options go to the program
# (--runs, --repeat-below, --samples, --tools; see its --help).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build-cmp"
out=""
quick=0
chosen=""
passed=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --meshes) chosen=$2; shift ;;
    --build-dir) build=$2; shift ;;
    --out) out=$2; shift ;;
    *) passed+=("$1") ;;
  esac
  shift
done
out=${out:-$build}

bash "$here/setup.sh"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" compare

data=$(mktemp -d "${TMPDIR:-/tmp}/plenth-compare-data-XXXXXX")
trap 'rm -rf "$data"' EXIT
tar -xzf /usr/share/doc/libcgal-dev/data.tar.gz -C "$data" \
  data/meshes/bunny00.off data/meshes/armadillo.off
meshes_dir="$data/data/meshes"

if [ -n "$chosen" ]; then
  chosen=${chosen//BUNNY/$meshes_dir/bunny00.off}
  read -r -a meshes <<<"${chosen//ARMADILLO/$meshes_dir/armadillo.off}"
elif [ "$quick" -eq 1 ]; then
  meshes=(sphere:60 torus:200:100 box:60 sheet:150
    "off:$meshes_dir/bunny00.off" "off:$meshes_dir/armadillo.off")
else
  meshes=(sphere:289 sphere:577
    "off:$meshes_dir/bunny00.off:1000000" "off:$meshes_dir/bunny00.off:4000000"
    "off:$meshes_dir/armadillo.off:1000000" sheet:707)
fi

mkdir -p "$out"
echo "machine: $(nproc) threads, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start" >&2
"$build/bench/compare/compare" --csv "$out/compare.csv" \
  --markdown "$out/compare.md" "${passed[@]}" "${meshes[@]}"
