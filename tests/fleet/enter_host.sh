#!/bin/sh
# Runs a command as one simulated host of the fleet, for nicflash_command_prefix:
#
#   enter_host.sh <host dir> <simulated library dir> <command> [argument...]
#
# In a private mount namespace: /run is a tmpfs whose run lock directory /run/nicflash is
# the host's lock/ directory, the node exporter's textfile directory its metrics/
# directory, /etc/nicflash/trusted-keys its trusted-keys/ directory (when it has one),
# /var/lib/nicflash its var-lib-nicflash/, the boot id the host's boot_id file, /var/log is a
# tmpfs holding only Veskor_Support (the host's log/ directory) and /tmp is a private
# tmpfs (the fleet stays reachable when it lives under /tmp). The simulated tool and
# library read the host's machine.txt and keep its state in state/. A host with a file
# results-filter gets each run's results file rewritten by that jq filter.
set -eu
host=$1 lib=$2
shift 2
if [ "${FLEET_HOST_INSIDE:-}" != "$host" ]; then
  exec env FLEET_HOST_INSIDE="$host" unshare -m --propagation private sh "$0" "$host" "$lib" "$@"
fi
unset FLEET_HOST_INSIDE
cwd=$(pwd)
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir /run/nicflash /run/lock
mount --bind "$host/lock" /run/nicflash
# The host's own trusted keys and /var/lib/nicflash (its accepted sequence numbers): the
# machine's /etc and /var/lib are overlaid with a tmpfs for the mount points, never
# written. A host without its keys directory has no trusted keys.
overlay() {
  mkdir -p "/run/.fleet$1/upper" "/run/.fleet$1/work"
  mount -t overlay overlay -o "lowerdir=$1,upperdir=/run/.fleet$1/upper,workdir=/run/.fleet$1/work" "$1"
}
overlay /etc
rm -rf /etc/nicflash
mkdir -m 0755 /etc/nicflash
if [ -d "$host/trusted-keys" ]; then
  mkdir /etc/nicflash/trusted-keys
  mount --bind "$host/trusted-keys" /etc/nicflash/trusted-keys
fi
overlay /var/lib
mkdir -p "$host/var-lib-nicflash"
rm -rf /var/lib/nicflash
mkdir /var/lib/nicflash
mount --bind "$host/var-lib-nicflash" /var/lib/nicflash
# Each host's metrics stay its own, off the machine's textfile directory.
if [ -d /var/lib/prometheus/node-exporter ]; then
  mkdir -p "$host/metrics"
  mount --bind "$host/metrics" /var/lib/prometheus/node-exporter
fi
# The host's own boot id, which its simulated reboot renews.
mount --bind "$host/boot_id" /proc/sys/kernel/random/boot_id
mount -t tmpfs -o mode=0755 tmpfs /var/log
mkdir /var/log/Veskor_Support /var/log/.tmp
mount --bind "$host/log" /var/log/Veskor_Support
# Private /tmp; whatever of ours lived below the old one is bound back at its place, with
# what is mounted below it (the work directory seen at a root-owned place).
mount --rbind /tmp /var/log/.tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
for path in "$host" "$lib" "$cwd"; do
  case $path in
    /tmp/*)
      rel=${path#/tmp/}
      top=${rel%%/*}
      if [ ! -d "/tmp/$top" ]; then
        mkdir "/tmp/$top"
        mount --rbind "/var/log/.tmp/$top" "/tmp/$top"
      fi
      ;;
  esac
done
umount -l /var/log/.tmp
rmdir /var/log/.tmp
# The debug marker that holds image writes back, for the host that has one.
if [ -e "$host/skip-marker" ]; then
  : >/tmp/zvsupdbg-no-f-update.txt
fi
cd "$cwd"
if [ ! -e "$host/results-filter" ]; then
  exec env NICFLASH_SIM_MACHINE="$host/machine.txt" NICFLASH_SIM_STATE="$host/state" \
    LD_LIBRARY_PATH="$lib" "$@"
fi
# A host whose files are malformed: each run's results file is rewritten by the jq
# filter in results-filter, the file as written kept beside it (<name>.as-written).
status=0
env NICFLASH_SIM_MACHINE="$host/machine.txt" NICFLASH_SIM_STATE="$host/state" \
  LD_LIBRARY_PATH="$lib" "$@" || status=$?
link=/var/log/Veskor_Support/korvfwup-last.json
if [ -L "$link" ]; then
  results=/var/log/Veskor_Support/$(readlink "$link")
  cp -p "$results" "$results.as-written"
  jq -c "$(cat "$host/results-filter")" "$results.as-written" >"$results"
fi
exit $status
