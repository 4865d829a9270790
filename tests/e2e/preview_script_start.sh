# The start the preview's sandbox scripts share, sourced with the script's label, the
# name of its work directory and its own arguments:
#   source "$(dirname "$(realpath "$0")")/preview_script_start.sh" "<label>" <dir> "$@"
# Sets preview, tool, work (emptied) and here; skips (77) when not root.
# start_package_and_fleet HOST... then makes $work/package (a build version and the
# simulated tool) and an empty version report for each host in $work/fleet.
label=$1 dir=$2
shift 2
if [ $# -ne 3 ]; then
  echo "usage: $0 <nicflash-preview> <vtrflsh2> <workroot>" >&2
  exit 2
fi
if [ "$(id -u)" != 0 ]; then
  echo "$label: skipped: needs root for its private mounts"
  exit 77
fi
preview=$(realpath "$1")
tool=$(realpath "$2")
work="$(realpath -m "$3")/$dir"
here=$(dirname "$(realpath "$0")")
rm -rf "$work"
unset label dir

start_package_and_fleet() {
  local host
  mkdir -p "$work/package"
  for host in "$@"; do
    mkdir -p "$work/fleet/$host"
    printf '%s\n' '{"schema": "nicflash.results/1", "mode": "version-report", "outcome": "success",' \
      '"finished": "2026-01-01T00:00:00Z", "adapters": []}' >"$work/fleet/$host/korvfwup.json"
  done
  echo 7.14a.1.2b >"$work/package/BuildVersion.txt"
  cp "$tool" "$work/package/vtrflsh2"
}
