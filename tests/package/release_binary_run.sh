#!/usr/bin/env bash
# The release binary, runtime linked in, still loads the management library with dlopen
# and gives the whole output of an end-to-end case byte for byte.
#
#   release_binary_run.sh <work dir> <run_case.sh> <case dir>
set -euo pipefail
. "$(dirname "$0")/common.sh"
work=$1 run_case=$2 case_dir=$3
[ "$(id -u)" = 0 ] || skip "the end-to-end harness needs root for its private mount namespace"
need_commands unshare
release=$work/release
exec bash "$run_case" "$case_dir" "$release/nicflash" "$release/sim/bin/vtrflsh2" "$release/sim/lib" "$work/e2e"
