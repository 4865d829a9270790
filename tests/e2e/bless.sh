#!/usr/bin/env bash
# Writes the actual results of end-to-end cases as their expected files:
#   tests/e2e/bless.sh <case>...     (BUILD_DIR selects the build, default build/test)
# Read every blessed file against the documented texts before keeping it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath -m "${BUILD_DIR:-$here/../../build/test}")
for c in "$@"; do
  dir=$here/cases/$(basename "$c")
  [ -d "$dir" ] || { echo "no case $dir" >&2; exit 2; }
  NICFLASH_E2E_BLESS=1 bash "$here/run_case.sh" "$dir" "$build/nicflash" "$build/sim/bin/vtrflsh2" \
    "$build/sim/lib" "$build/tests/e2e-work"
done
