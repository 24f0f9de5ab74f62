#!/usr/bin/env bash
# Fails unless the module's dynamic symbol table holds exactly the library
# class and simplify: anything more leaks platform internals into every host.
# Usage: scripts/check_exports.sh BUILD_DIR
set -euo pipefail

if [ "$#" -ne 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
lib="$1/src/libVarnel-Plenth_qem_proxy.so"
if [ ! -f "$lib" ]; then
  echo "check_exports: $lib not found (build the project in $1 first)" >&2
  exit 1
fi
if ! command -v nm >/dev/null; then
  echo "check_exports: nm not found (install binutils: bash scripts/setup.sh)" >&2
  exit 1
fi

expected=$(sort -u <<'LIST'
typeinfo for varnel::PlenthQEMProxyLibrary
typeinfo name for varnel::PlenthQEMProxyLibrary
varnel::PlenthQEMProxyLibrary::PlenthQEMProxyLibrary()
varnel::PlenthQEMProxyLibrary::do_initialize()
varnel::PlenthQEMProxyLibrary::initialize()
varnel::PlenthQEMProxyLibrary::~PlenthQEMProxyLibrary()
varnel::simplify(varnel::TriangulatedSurface<3u>&)
vtable for varnel::PlenthQEMProxyLibrary
LIST
)

# "ADDRESS TYPE NAME"; names hold spaces, so strip the first two fields only.
# Complete and base constructors (and destructors) demangle alike: a set.
if ! table=$(nm -D --defined-only -C "$lib"); then
  echo "check_exports: cannot read the dynamic symbol table of $lib" >&2
  exit 1
fi
actual=$(sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //' <<<"$table" | sort -u)

if [ "$actual" = "$expected" ]; then
  echo "check_exports: $lib exports exactly the $(wc -l <<<"$expected") expected symbols"
  exit 0
fi

echo "check_exports: FAILED: the export table of $lib differs from the expected one" >&2
unexpected=$(comm -13 <(echo "$expected") <(echo "$actual"))
missing=$(comm -23 <(echo "$expected") <(echo "$actual"))
if [ -n "$unexpected" ]; then
  echo "exported but not expected:" >&2
  sed 's/^/  + /' <<<"$unexpected" >&2
fi
if [ -n "$missing" ]; then
  echo "expected but not exported:" >&2
  sed 's/^/  - /' <<<"$missing" >&2
fi
echo "(the table is set by src/plenth_qem_proxy.map and the PLENTH_QEM_PROXY_API marks)" >&2
exit 1
