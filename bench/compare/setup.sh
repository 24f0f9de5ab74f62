#!/usr/bin/env bash
# Installs the peer simplifiers of bench/compare and CGAL's demo meshes from
# Debian's packages. Idempotent. Kept apart from scripts/setup.sh on purpose:
# the normal build, the tests and CI never need these.
set -euo pipefail

wanted=(
  libmeshoptimizer-dev
  libopenmesh-dev
  libcgal-dev libgmp-dev libmpfr-dev libboost-dev
  libcgal-demo
)

# one dpkg-query for all; a package it does not know prints nothing
installed=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${wanted[@]}" 2>/dev/null |
  awk '$1 == "installed" { sub(/:.*/, "", $2); print $2 }' || true)
missing=()
for name in "${wanted[@]}"; do
  grep -qx "$name" <<<"$installed" || missing+=("$name")
done
if [ "${#missing[@]}" -eq 0 ]; then
  echo "bench/compare/setup.sh: peers already installed"
  exit 0
fi

run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "bench/compare/setup.sh: need root for: ${missing[*]}" >&2
    exit 1
  }
  run_as_root=(sudo)
fi
echo "bench/compare/setup.sh: installing ${missing[*]}"
"${run_as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${run_as_root[@]}" apt-get install -y -qq \
  --no-install-recommends "${missing[@]}"
