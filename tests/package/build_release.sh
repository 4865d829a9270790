#!/usr/bin/env bash
# Builds the release configuration of the tree beside the test build and packs it with
# cpack; the package checks read what it leaves in <work>: release/ (the build tree) and
# packages/ (the .deb and the .tar.gz). Build output goes to <work>/build.log, shown on
# failure only.
#
#   build_release.sh <source dir> <work dir> <generator> <c++ compiler> <c compiler>
set -euo pipefail
if [ $# -ne 5 ]; then
  echo "usage: $0 <source dir> <work dir> <generator> <c++ compiler> <c compiler>" >&2
  exit 2
fi
src=$1 work=$2
mkdir -p "$work"
log=$work/build.log
if ! {
  cmake -S "$src" -B "$work/release" -G "$3" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$4" -DCMAKE_C_COMPILER="$5" \
    -DNICFLASH_TESTS=OFF -DNICFLASH_SANITIZE=OFF -DNICFLASH_FUZZ=OFF &&
    cmake --build "$work/release" -j 8 &&
    rm -rf "$work/packages" &&
    (cd "$work/release" && cpack -B "$work/packages")
} >"$log" 2>&1; then
  cat "$log"
  echo "FAILED: release build or cpack (output above)"
  exit 1
fi
ls "$work/packages"/*.deb "$work/packages"/*.tar.gz
