#!/usr/bin/env bash
# The release binary brings its C++ runtime: its dynamic section needs only the C library
# and the loader, and it asks for no C++ runtime or libgcc symbol version. Prints the
# oldest C library version it runs on, measured from its symbol versions.
#
#   binary_dependencies.sh <nicflash binary>
set -euo pipefail
. "$(dirname "$0")/common.sh"
need_commands readelf
binary=$1
needed=$(readelf --dynamic --wide "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "no NEEDED entries: not a dynamically linked binary"
while IFS= read -r lib; do
  case $lib in
    libc.so.6 | ld-linux*.so.*) ;;
    *) fail "$binary needs $lib (only the C library and the loader are allowed)" ;;
  esac
done <<<"$needed"
interp=$(readelf --program-headers --wide "$binary" | sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
case $interp in
  */ld-linux*.so.*) ;;
  *) fail "unexpected program interpreter [$interp]" ;;
esac
if readelf --dynamic --wide "$binary" | grep -Eq '\((RPATH|RUNPATH)\)'; then
  fail "$binary carries a library search path"
fi
runtime=$(readelf --version-info --wide "$binary" | grep -Eo 'Name: (GLIBCXX|CXXABI|GCC)_[0-9.]+' || true)
[ -z "$runtime" ] || fail "$binary asks for C++ runtime symbol versions: $(echo $runtime)"
floor=$(glibc_floor "$binary")
[ -n "$floor" ] || fail "no C library symbol versions found"
echo "needs: $(echo $needed) (interpreter $interp)"
echo "oldest C library: glibc $floor"
