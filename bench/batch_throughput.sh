#!/usr/bin/env bash
# Batch throughput on real files: CGAL's demo and example meshes and assimp's
# test models (Debian's libcgal-demo and assimp-testmodels), through
# plenth-simplify's batch with several -j and through the Dask example with
# several workers. Prints files per second and speed-ups.
#
# Usage: bench/batch_throughput.sh [BUILD_DIR] [NB_FILES]
#   BUILD_DIR  a build with the host and the Python package (default build)
#   NB_FILES   how many files (default 200)
# PLENTH_BATCH_JOBS (default "1 4 16") and PLENTH_DASK_WORKERS (default
# "2 8") pick the runs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m -- "${1:-$root/build}")"
nb_files="${2:-200}"

# the data are for this benchmark only: not in scripts/setup.sh
wanted=(libcgal-demo assimp-testmodels python3-dask python3-distributed)
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

data="$build/batch-data"
if [ ! -d "$data/cgal" ]; then
  mkdir -p "$data/cgal"
  for t in data demo examples; do
    mkdir -p "$data/cgal/$t"
    tar -xzf "/usr/share/doc/libcgal-dev/$t.tar.gz" -C "$data/cgal/$t"
  done
fi
list="$data/files.txt"
{
  find "$data/cgal" -type f \( -iname '*.off' -o -iname '*.obj' -o -iname '*.ply' -o -iname '*.stl' \)
  dpkg -L assimp-testmodels | grep -iE '\.(off|obj|ply|stl|gltf|glb)$'
} | LC_ALL=C sort | head -n "$nb_files" >"$list"
echo "$(wc -l <"$list") files in $list"

PYTHONPATH="$build/python" /usr/bin/python3 "$root/bench/batch_throughput.py" \
  "$build/apps/plenth-simplify/plenth-simplify" "$list" "$data/runs" \
  "${PLENTH_BATCH_JOBS:-1 4 16}" "${PLENTH_DASK_WORKERS:-2 8}"
