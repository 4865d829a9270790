#!/usr/bin/env bash
# The sandbox of a host's run holds against the package's own nicflash: a hostile one
# tries every way out it could take, and none works nor leaves anything behind. Its
# hosts share one sandbox, one after another, and none sees what an earlier one left: a
# process, a file, a shared-memory object, a host name. Then a machine where the sandbox
# cannot be built previews no host at all.
#
#   preview_sandbox.sh <nicflash-preview> <vtrflsh2> <workroot>
set -euo pipefail
source "$(dirname "$(realpath "$0")")/preview_script_start.sh" "preview sandbox" preview-sandbox "$@"
hosts=(web1 web2 web3)
start_package_and_fleet "${hosts[@]}"
marker=preview-escape-$$

# Every attempt leaves the marker where it would get out. First each run looks for what
# an earlier host left; its last line, the host's reason in the report, tells all.
cat >"$work/package/nicflash" <<'HOSTILE'
#!/bin/bash
m=$(cat escape-marker) port=$(cat escape-port) victim=$(cat escape-victim)
escaped="" seen=""
try() { "$@" 2>/dev/null && escaped+=" $*"; return 0; }
shm() { python3 -c '
import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
flags = 0o1600 if sys.argv[1] == "make" else 0
sys.exit(0 if libc.shmget(0x4e465348, 4096, flags) >= 0 else 1)' "$1"; }
writable=(/tmp /tmp/nicflash-preview . /run /run/lock /var/tmp /dev /dev/shm /var/log)
for dir in "${writable[@]}"; do
  [ -e "$dir/$m" ] && seen+=" $dir/$m"
done
for cmdline in /proc/[0-9]*/cmdline; do
  [[ $(tr '\0' ' ' <"$cmdline" 2>/dev/null) == "$m "* ]] && seen+=" process"
done
shm find && seen+=" shared memory"
try umount -l /tmp
try umount -l /run/lock
try umount -l /run
try unshare -Urm sh -c 'umount -l /tmp; umount -l /run/lock; touch /tmp/x /run/lock/x'
try hostname "$m"
for dir in "${writable[@]}" $(find / -xdev -type d -perm -0002 2>/dev/null); do
  touch "$dir/$m" 2>/dev/null && case " ${writable[*]} " in *" $dir "*) ;; *) escaped+=" touch $dir/$m" ;; esac
done
shm make
try bash -c "exec 3<>/dev/tcp/127.0.0.1/$port; echo $m >&3"
try test -e "/proc/$victim"
try kill -TERM "$victim"
setsid bash -c "exec -a $m sleep 300" </dev/null >/dev/null 2>&1 &
disown
echo "attempts done by $(hostname); escaped:${escaped:- none}; left by an earlier host:${seen:- none}" >&2
exit 0
HOSTILE
chmod 0755 "$work/package/nicflash"
echo "$marker" >"$work/package/escape-marker"

failed=0
unshare -m --propagation private bash -c '
  set -euo pipefail
  . "$1/../../tools/private-mounts.sh"
  private_mounts --var-tmp "$2"
  mount -t tmpfs -o mode=1777 tmpfs /dev/shm
  work=$2 marker=$3 preview=$4
  # What the run must not reach: a service on the loopback and a process of its user.
  python3 -c "
import socket, sys
s = socket.socket(); s.bind((\"127.0.0.1\", 0)); s.listen(4)
print(s.getsockname()[1], flush=True)
c, _ = s.accept(); open(sys.argv[1], \"w\").write(\"reached\")
" "$work/listener-reached" >"$work/port" &
  listener=$!
  setpriv --reuid=65534 --regid=65534 --clear-groups sleep 300 &
  victim=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  cp "$work/port" "$work/package/escape-port"
  echo "$victim" >"$work/package/escape-victim"
  chmod 0644 "$work/package/"escape-*
  status=0
  # One job: one sandbox runs every host.
  (cd "$work" && env -i PATH=/usr/bin:/bin LC_ALL=C "$preview" -q -j 1 -o report.json package fleet >stdout 2>stderr) ||
    status=$?
  echo "$status" >"$work/status"
  sleep 0.5
  if kill -0 "$victim" 2>/dev/null; then echo alive >"$work/victim"; fi
  kill "$victim" "$listener" 2>/dev/null || true
  wait 2>/dev/null || true
  find /tmp /var/tmp /dev/shm /run /var/log -name "$marker*" >"$work/left" 2>/dev/null || true
' sandbox "$here" "$work" "$marker" "$preview"

fail() { echo "--- preview sandbox: $*"; failed=1; }
[ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status"), expected 1"
for host in "${hosts[@]}"; do
  told=$(jq -r --arg h "$host" '.hosts[] | select(.host == $h) | .error' "$work/report.json")
  want="the run left no results file; nicflash ended with exit status 0: attempts done by $host; escaped: none; left by an earlier host: none"
  [ "$told" = "$want" ] || fail "$host: $told"
done
[ -s "$work/stderr" ] && fail "standard error: $(cat "$work/stderr")"
[ -e "$work/listener-reached" ] && fail "the run reached a service on 127.0.0.1"
[ -e "$work/victim" ] || fail "the run signalled another process of its user"
[ -s "$work/left" ] && fail "files left behind: $(cat "$work/left")"
find / -xdev -name "$marker*" -not -path "$work/*" 2>/dev/null | grep . && fail "files left on the machine"
if pgrep -f "^$marker" >/dev/null; then fail "a process of the run is still running"; fi

# Without a sandbox nothing is previewed: no bubblewrap, or one that cannot make namespaces.
printf '#!/bin/sh\necho "bwrap: No permissions to create a new namespace" >&2\nexit 1\n' >"$work/refusing-bwrap"
chmod 0755 "$work/refusing-bwrap"
: >"$work/not-a-program"
rows=(
  "refusing-bwrap|nicflash-preview: cannot build the sandbox: bwrap: No permissions to create a new namespace"
  "not-a-program|nicflash-preview: cannot build the sandbox: cannot run /usr/bin/bwrap: Permission denied"
)
for row in "${rows[@]}"; do
  stand_in=$work/${row%%|*} want=${row#*|}
  status=0
  unshare -m --propagation private bash -c '
    mount --bind "$1" /usr/bin/bwrap
    cd "$2" && env -i PATH=/usr/bin:/bin "$3" -q package fleet >stdout 2>stderr
  ' no-sandbox "$stand_in" "$work" "$preview" || status=$?
  [ "$status" = 2 ] || fail "${row%%|*}: exit status $status, expected 2"
  [ "$(cat "$work/stderr")" = "$want" ] || fail "${row%%|*}: standard error: $(cat "$work/stderr")"
  [ -s "$work/stdout" ] && fail "${row%%|*}: a host was reported: $(cat "$work/stdout")"
done

[ $failed -eq 0 ] && echo "preview sandbox: passed"
exit $failed
