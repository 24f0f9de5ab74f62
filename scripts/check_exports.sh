#!/usr/bin/env bash
# Fails unless the module's dynamic symbol table holds exactly the library
# class and simplify: anything more leaks platform internals into every host.
# Reads the Linux library or, in a Windows build (scripts/windows.sh), the
# DLL's export table.
# Usage: scripts/check_exports.sh BUILD_DIR
set -euo pipefail

if [ "$#" -ne 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
dll="$1/bin/Varnel-Plenth_qem_proxy.dll"
if [ -f "$dll" ]; then
  lib="$dll"
  tools="x86_64-w64-mingw32-objdump x86_64-w64-mingw32-c++filt"
else
  lib="$1/src/libVarnel-Plenth_qem_proxy.so"
  tools="nm"
fi
if [ ! -f "$lib" ]; then
  echo "check_exports: $lib not found (build the project in $1 first)" >&2
  exit 1
fi
for tool in $tools; do
  if ! command -v "$tool" >/dev/null; then
    echo "check_exports: $tool not found (install binutils: bash scripts/setup.sh, or binutils-mingw-w64-x86-64 for a DLL)" >&2
    exit 1
  fi
done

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

# Complete and base constructors (and destructors) demangle alike: a set.
if [ "$lib" = "$dll" ]; then
  # a DLL exports the class's typeinfo, which points at its name inside the
  # DLL: the name itself is no export there
  expected=$(grep -v '^typeinfo name for ' <<<"$expected")
  # "[ N] NAME" rows under the export table's name pointer heading
  if ! table=$(x86_64-w64-mingw32-objdump -p "$lib"); then
    echo "check_exports: cannot read the export table of $lib" >&2
    exit 1
  fi
  actual=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' <<<"$table" |
    x86_64-w64-mingw32-c++filt | sort -u)
else
  # "ADDRESS TYPE NAME"; names hold spaces, so strip the first two fields only
  if ! table=$(nm -D --defined-only -C "$lib"); then
    echo "check_exports: cannot read the dynamic symbol table of $lib" >&2
    exit 1
  fi
  actual=$(sed -E 's/^[0-9a-fA-F]* *[A-Za-z] //' <<<"$table" | sort -u)
fi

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
