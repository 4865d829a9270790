#!/usr/bin/env bash
# The limits of a host's sandbox hold against the package's own nicflash: a hostile one
# fills /tmp and /dev, forks without end, writes a results file larger than any, burns
# CPU, traces the helper that runs it. Each is stopped, the host is reported with its
# reason, the other hosts are not held up, and the preview's own memory stays small. Two
# sandboxes run the eight hosts, each several one after another: a host that met a limit
# leaves nothing for the next (each run first looks for what an earlier one left).
#
#   preview_limits.sh <nicflash-preview> <vtrflsh2> <workroot>
set -euo pipefail
source "$(dirname "$(realpath "$0")")/preview_script_start.sh" "preview limits" preview-limits "$@"
long_name=host-with-a-name-longer-than-the-kernel-keeps-for-a-host-name-0123456789
hosts=(fill-tmp fill-dev fork huge-results big-results cpu trace "$long_name")
start_package_and_fleet "${hosts[@]}"

# Each host's run (named by the sandbox's host name) tries one thing, then tells on
# standard error how far it got; the preview reports that last line.
cat >"$work/package/nicflash" <<'HOSTILE'
#!/bin/bash
megabyte=$(printf '%*s' 1048576 '')
# Written by the shell itself, so that the limit meets nicflash's own process.
write_megabytes() { for ((i = 0; i < $1; i++)); do printf '%s' "$megabyte" || return 1; done; }
results=/var/log/Veskor_Support/korvfwup-last.json
for left in /tmp/left-by-* /dev/left-by-* /dev/shm/left-by-* /run/left-by-* /var/log/left-by-*; do
  [ -e "$left" ] && { echo "left by an earlier host: $left" >&2; exit 1; }
done
for place in /tmp /dev /dev/shm /run /var/log; do : >"$place/left-by-$(hostname | cut -c1-20)"; done
mkdir -p /var/log/Veskor_Support
case "$(hostname)" in
  fill-tmp)
    # In files below the file size limit, so that only the size of /tmp stops them.
    for i in $(seq 40); do head -c 30M /dev/zero >"/tmp/fill$i" 2>/dev/null || break; done
    took=$(cat /tmp/fill* | wc -c)
    rm -f /tmp/fill*  # standard error is a file in /tmp too
    echo "tmp took $took" >&2 ;;
  fill-dev) head -c 256M /dev/zero >/dev/fill 2>/dev/null; echo "dev took $(stat -c %s /dev/fill)" >&2 ;;
  fork) python3 -c '
import os, time
n = 0
while n < 3000:
    try:
        pid = os.fork()
    except OSError:
        break
    if pid == 0:
        time.sleep(60)
        os._exit(0)
    n += 1
print("forked", n)' >&2 ;;
  huge-results) write_megabytes 300 >"$results" ;;
  big-results) write_megabytes 20 >"$results"; exit 0 ;;
  cpu) while :; do :; done ;;
  trace) python3 -c '
import ctypes, os
libc = ctypes.CDLL(None, use_errno=True)
# The first process of the host namespace is the helper that reaps the run.
attached = libc.ptrace(16, 1, 0, 0)
error = ctypes.get_errno()
try:
    open("/proc/1/mem", "rb").read(1)
    mem = "read"
except OSError as e:
    mem = e.strerror
print("attach", attached, os.strerror(error), "mem", mem)' >&2 ;;
  *) echo "named $(hostname)" >&2 ;;
esac
exit 1
HOSTILE
chmod 0755 "$work/package/nicflash"

started=$(date +%s)
unshare -m --propagation private bash -c '
  set -euo pipefail
  . "$1/../../tools/private-mounts.sh"
  private_mounts "$2"
  cd "$2"
  # The preview'\''s peak memory, its sandboxes included, as the kernel counts it.
  env -i PATH=/usr/bin:/bin LC_ALL=C /usr/bin/python3 -c "
import os, resource, subprocess, sys
status = subprocess.call(sys.argv[1:], stdout=open(\"stdout\", \"w\"), stderr=open(\"stderr\", \"w\"))
open(\"status\", \"w\").write(str(status))
open(\"peak-kib\", \"w\").write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
" "$3" -q -j 2 --timeout 60 -o report.json package fleet
' limits "$here" "$work" "$preview"
elapsed=$(($(date +%s) - started))

failed=0
fail() { echo "--- preview limits: $*"; failed=1; }
[ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status"), expected 1"
[ -s "$work/stderr" ] && fail "standard error: $(cat "$work/stderr")"
error_of() { jq -r --arg h "$1" '.hosts[] | select(.host == $h) | .error' "$work/report.json"; }
took() { sed -n "s|^the run left no results file; nicflash ended with exit status 1: $2 \([0-9]*\)\$|\1|p" <<<"$(error_of "$1")"; }

# Sizes: /tmp holds 64 MiB besides the scratch copies, /dev 1 MiB.
tmp=$(took fill-tmp "tmp took")
[ -n "$tmp" ] && [ "$tmp" -lt $((100 << 20)) ] || fail "fill-tmp: $(error_of fill-tmp)"
dev=$(took fill-dev "dev took")
[ -n "$dev" ] && [ "$dev" -le $((1 << 20)) ] || fail "fill-dev: $(error_of fill-dev)"
# Processes: 64 per host times the 2 jobs, at most, of every sandbox at once.
forked=$(took fork forked)
[ -n "$forked" ] && [ "$forked" -lt 128 ] || fail "fork: $(error_of fork)"
rows=(
  "huge-results|the run exceeded its file size limit"
  "big-results|the run's results file is too large"
  "cpu|the run exceeded its CPU time limit"
  "trace|the run left no results file; nicflash ended with exit status 1: attach -1 Operation not permitted mem Permission denied"
  "$long_name|the run left no results file; nicflash ended with exit status 1: named ${long_name:0:64}"
)
for row in "${rows[@]}"; do
  host=${row%%|*} want=${row#*|}
  [ "$(error_of "$host")" = "$want" ] || fail "$host: $(error_of "$host"), expected: $want"
done
# A traced helper would hold its host until the time-out.
[ "$elapsed" -lt 55 ] || fail "the preview took ${elapsed}s: a host was held up"
peak=$(cat "$work/peak-kib")
[ "$peak" -lt $((300 << 10)) ] || fail "the preview's peak memory was ${peak} KiB"

[ $failed -eq 0 ] && echo "preview limits: passed (${elapsed}s, peak ${peak} KiB)"
exit $failed
