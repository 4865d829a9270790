#!/usr/bin/env bash
# Debian's node exporter reads what nicflash writes: a version report over two functions
# that share a MAC and a driver version that needs escaping, in a private namespace whose
# textfile directory is a test directory; then prometheus-node-exporter on a free
# 127.0.0.1 port reads that directory, and its /metrics must hold the series without a
# scrape error. The exporter is stopped by its process id.
#
#   node_exporter_scrape.sh <nicflash> <vtrflsh2> <simlibdir> <workdir>
set -euo pipefail
if [ "$(id -u)" != 0 ]; then echo "node exporter scrape: skipped: needs root for its private mounts"; exit 77; fi
exporter=$(command -v prometheus-node-exporter || true)
if [ -z "$exporter" ]; then echo "node exporter scrape: skipped: no prometheus-node-exporter"; exit 77; fi
src=$(cd "$(dirname "$0")/../.." && pwd)
nicflash=$(realpath "$1") tool=$(realpath "$2") lib=$(realpath "$3") work=$(realpath -m "$4")
rm -rf "$work"
mkdir -p "$work/package" "$work/textfile"
cp "$tool" "$work/package/vtrflsh2"
cat >"$work/machine.txt" <<'MACHINE'
adapter 1 7A10 001018A1B2C0
  bdf 3 0 0
  driver 1 1.7.4 "lab\\build"
  image BC1 7.12.3
adapter 2 7A10 001018A1B2C0
  bdf 3 0 1
  image BC1 7.12.3
MACHINE

unshare -m --propagation private bash -c '
  set -e
  source "$1/tools/private-mounts.sh"
  private_mounts "$2" "$3" "$4"
  mount --bind "$2/textfile" /var/lib/prometheus/node-exporter
  # Wherever the clone lies, the package is in a root-owned place.
  seen=$(scratch_view "$2" scrape)
  cd "$seen/package"
  env -i PATH=/usr/bin:/bin LC_ALL=C NICFLASH_SIM_MACHINE="$seen/machine.txt" NICFLASH_SIM_STATE="$seen/state" \
    LD_LIBRARY_PATH="$4" "$3" -v >"$seen/stdout" 2>&1 || true
' scrape "$src" "$work" "$nicflash" "$lib"
if [ ! -f "$work/textfile/nicflash.prom" ]; then
  echo "node exporter scrape: the run wrote no nicflash.prom"; cat "$work/stdout"; exit 1
fi

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$work/textfile" >"$work/exporter.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
# Python reads the page: one tool fewer for a fresh machine.
scrape() {
  /usr/bin/python3 -c 'import sys, urllib.request
sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1], timeout=5).read())' "http://127.0.0.1:$port/metrics"
}
scraped=0
for _ in $(seq 100); do
  if scrape >"$work/scrape" 2>/dev/null; then scraped=1; break; fi
  if ! kill -0 "$pid" 2>/dev/null; then echo "node exporter scrape: the exporter ended"; cat "$work/exporter.log"; exit 1; fi
  sleep 0.1
done
if [ $scraped = 0 ]; then echo "node exporter scrape: no answer on 127.0.0.1:$port"; cat "$work/exporter.log"; exit 1; fi

failed=0
expect() {
  if ! grep -qxF "$1" "$work/scrape"; then echo "node exporter scrape: missing: $1"; failed=1; fi
}
expect 'node_textfile_scrape_error 0'
expect 'nicflash_adapter_info{device_id="7A10",driver_version="1.7.4 \"lab\\build\"",index="0",mac="001018A1B2C0",model="3810"} 1'
expect 'nicflash_adapter_info{device_id="7A10",driver_version="1.7.4 \"lab\\build\"",index="1",mac="001018A1B2C0",model="3810"} 1'
expect 'nicflash_adapter_firmware_info{image="bc",index="1",mac="001018A1B2C0",version="7.12.3"} 1'
expect 'nicflash_last_run_info{error="",mode="version-report",outcome="success"} 1'
if [ $failed -ne 0 ]; then
  grep '^nicflash_\|^node_textfile' "$work/scrape" || true
  cat "$work/exporter.log"
  exit 1
fi
echo "node exporter scrape: passed"
