#!/usr/bin/env bash
# Each installed release program, and the simulated library the preview's runs load,
# brings its C++ runtime: its dynamic section needs only the C library (and a program the
# loader; nicflash and nicflash-preview also OpenSSL's libcrypto, which verifies packages),
# and it asks for no C++ runtime or libgcc symbol version. Prints for each the
# oldest C library version it runs on, measured from its symbol versions.
#
#   binary_dependencies.sh <program or shared library>...
set -euo pipefail
. "$(dirname "$0")/common.sh"
need_commands readelf
[ $# -ge 1 ] || fail "no binary given"
for binary in "$@"; do
  needed=$(readelf --dynamic --wide "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || fail "$binary: no NEEDED entries: not dynamically linked"
  while IFS= read -r lib; do
    case $lib in
      libc.so.6 | ld-linux*.so.*) ;;
      libcrypto.so.3) [[ $(basename "$binary") == nicflash* ]] || fail "$binary needs $lib" ;;
      *) fail "$binary needs $lib (only the C library and the loader are allowed)" ;;
    esac
  done <<<"$needed"
  interp=$(readelf --program-headers --wide "$binary" | sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
  case $binary:$interp in
    *.so.*: | *:/*/ld-linux*.so.*) ;;
    *) fail "$binary: unexpected program interpreter [$interp]" ;;
  esac
  if readelf --dynamic --wide "$binary" | grep -Eq '\((RPATH|RUNPATH)\)'; then
    fail "$binary carries a library search path"
  fi
  runtime=$(readelf --version-info --wide "$binary" | grep -Eo 'Name: (GLIBCXX|CXXABI|GCC)_[0-9.]+' || true)
  [ -z "$runtime" ] || fail "$binary asks for C++ runtime symbol versions: $(echo $runtime)"
  floor=$(glibc_floor "$binary")
  [ -n "$floor" ] || fail "$binary: no C library symbol versions found"
  echo "$(basename "$binary") needs: $(echo $needed)${interp:+ (interpreter $interp)}; oldest C library: glibc $floor"
done
