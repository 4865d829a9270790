#!/usr/bin/env bash
# Runs a command that runs nicflash from packages below its work directory, in a private
# mount namespace (tools/private-mounts.sh) where the work directory is seen at a
# root-owned place (scratch_view): the tool's package directory rule holds wherever the
# clone lies, a home directory of another user included. Arguments equal to the work
# directory or below it, and environment values equal to it, are given as seen there;
# absolute paths among the other arguments stay reachable. As another user (a test binary's listing at build
# time) the command runs as it is.
#
#   scratch_run.sh <work dir> <name> <command> [argument...]
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 <work dir> <name> <command> [argument...]" >&2
  exit 2
fi
if [ "${SCRATCH_RUN_INSIDE:-}" != 1 ]; then
  work=$(realpath -m "$1")
  mkdir -p "$work"
  shift
  if [ "$(id -u)" != 0 ]; then shift; exec "$@"; fi
  exec env SCRATCH_RUN_INSIDE=1 unshare -m --propagation private bash "$(realpath "$0")" "$work" "$@"
fi
unset SCRATCH_RUN_INSIDE
work=$1 name=$2
shift 2
source "$(dirname "$(realpath "$0")")/../tools/private-mounts.sh"
carried=()
for arg in "$@"; do
  if [[ $arg == /* ]]; then carried+=("$arg"); fi
done
private_mounts "$work" "$(realpath "$0")" "${carried[@]}"
seen=$(scratch_view "$work" "$name")
args=()
for arg in "$@"; do
  case $arg in
    "$work") args+=("$seen") ;;
    "$work"/*) args+=("$seen/${arg#"$work"/}") ;;
    *) args+=("$arg") ;;
  esac
done
while IFS= read -r variable; do
  if [ "${!variable}" = "$work" ]; then export "$variable=$seen"; fi
done < <(compgen -e)
cd "$seen"
exec "${args[@]}"
