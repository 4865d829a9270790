#!/usr/bin/env bash
# Runs one preview case: the version report of every simulated host of the case (the real
# nicflash -v against the simulated adapters, fetched as <fleet>/<host>/korvfwup.json),
# then nicflash-preview with the case's package, and compares its console, exit status
# and JSON report with the case. Checks on every run: the package directory is left
# byte for byte as it was, nothing appears in /var/log, /run/lock or /tmp/nicflash-preview,
# and standard error holds nothing but progress lines.
#
#   run_preview_case.sh <case_dir> <nicflash-preview> <nicflash> <vtrflsh2> <simlibdir> <workroot>
#
# Case files: hosts (names of machine descriptions in preview_fixtures/hosts/, one host
# each, one per line; required), package_without (files of preview_fixtures/package left
# out of the case's package, shell patterns, one per line), package/ (files added to it
# or replacing its own; BuildVersion.txt may be a dangling link), args (preview
# options, one per line), options (words: no-nicflash: the package holds no nicflash and
# the preview is given one; no-tool: the package holds no flash tool; hosts=N: the hosts
# are repeated round-robin as host01..hostN; compare-serial: the report with -j 8 must
# equal the one with -j 1; unprivileged: run as nobody in a user namespace, skipped (77)
# where that is impossible; age=HOST:SECONDS: that host's version report finished so long
# ago; host-files: --ready-hosts and --failing-hosts, each over an older file, compared with
# expected_ready_hosts and expected_failing_hosts; fifo=NAME: the package's NAME is a FIFO;
# outside-secret: a root-only file @WORK@/secret.txt beside the package, whose content
# must appear in nothing the preview writes; manifest: the package gets a SHA256SUMS;
# signed: it is signed by a key made for the case, given with --trusted-keys; keys-only:
# that key is given, the package not signed; tamper=FILE: a byte of it changed), fleet/ (files added to the fetched
# fleet: more hosts, broken reports), expected_status (required), expected_stdout,
# expected_report.json (paths below the work directory read "@WORK@", the nicflash given
# to a case without one "@NICFLASH@", the report's time fields "@GENERATED@",
# "@FINISHED@" and "@AGE@" once their form is checked). The package's
# flash tool is a copy of the simulated one: a preview that ran it would fail the case.
# With NICFLASH_E2E_BLESS=1 the actual results are written into the case instead.
set -euo pipefail

if [ $# -ne 6 ]; then
  echo "usage: $0 <case_dir> <nicflash-preview> <nicflash> <vtrflsh2> <simlibdir> <workroot>" >&2
  exit 2
fi
case_dir=$(realpath "$1")
preview=$(realpath "$2")
nicflash=$(realpath "$3")
tool=$(realpath "$4")
libdir=$(realpath "$5")
workroot=$(realpath -m "$6")
name=$(basename "$case_dir")
work="$workroot/$name"
fixtures=$(dirname "$(realpath "$0")")/preview_fixtures
mounts=$(dirname "$(realpath "$0")")/../../tools/private-mounts.sh

source "$(dirname "$(realpath "$0")")/case_options.sh"

rm -rf "$work"
mkdir -p "$work/inventory" "$work/fleet" "$work/out"

# The inventory: each host's version report, in a namespace of its own for /var/log.
version_report() {
  local host=$1 machine=$2 dir="$work/inventory/$host"
  mkdir -p "$dir/package"
  cp "$tool" "$dir/package/vtrflsh2"
  cp "$machine" "$dir/machine.txt"
  # Its metrics, logs and lock in the namespace's own directories; the package in a
  # root-owned place wherever the clone lies.
  unshare -m --propagation private bash -c '
    set -e
    source "$4"
    private_mounts "$1" "$2" "$3"
    seen=$(scratch_view "$1" inventory)
    cd "$seen/package"
    env -i PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C NICFLASH_SIM_MACHINE="$seen/machine.txt" \
      NICFLASH_SIM_STATE="$seen/state" LD_LIBRARY_PATH="$2" "$3" -v </dev/null >"$seen/stdout" 2>&1 || true
    cp -L /var/log/Veskor_Support/korvfwup-last.json "$seen/korvfwup.json"
  ' inventory "$dir" "$libdir" "$nicflash" "$mounts"
}
mapfile -t hosts <"$case_dir/hosts"
for host in "${hosts[@]}"; do version_report "$host" "$fixtures/hosts/$host.txt"; done
count=$(option_value hosts)
if [ -z "$count" ]; then
  for host in "${hosts[@]}"; do mkdir -p "$work/fleet/$host" && cp "$work/inventory/$host/korvfwup.json" "$work/fleet/$host/"; done
else
  for ((i = 1; i <= count; i++)); do
    host=$(printf 'host%02d' "$i")
    source=${hosts[$(((i - 1) % ${#hosts[@]}))]}
    mkdir -p "$work/fleet/$host" && cp "$work/inventory/$source/korvfwup.json" "$work/fleet/$host/"
  done
fi
for aged in $(option_values age); do
  when=$(date -u -d "@$(($(date +%s) - ${aged#*:}))" +%Y-%m-%dT%H:%M:%SZ)
  jq --arg when "$when" '.finished = $when' "$work/fleet/${aged%%:*}/korvfwup.json" >"$work/aged.json"
  mv "$work/aged.json" "$work/fleet/${aged%%:*}/korvfwup.json"
done
if [ -d "$case_dir/fleet" ]; then cp -a "$case_dir/fleet/." "$work/fleet/"; fi

pkg="$work/package"
cp -a "$fixtures/package" "$pkg"
if [ -f "$case_dir/package_without" ]; then
  while IFS= read -r pattern; do (cd "$pkg" && rm -f -- $pattern); done <"$case_dir/package_without"
fi
if [ -d "$case_dir/package" ]; then cp -a "$case_dir/package/." "$pkg/"; fi
for fifo in $(option_values fifo); do rm -f "$pkg/$fifo" && mkfifo -m 0666 "$pkg/$fifo"; done
secret=
if has_option outside-secret; then
  secret="root-only-secret-$$-$RANDOM"
  (umask 077 && echo "$secret" >"$work/secret.txt")
fi
if ! has_option no-tool; then cp "$tool" "$pkg/vtrflsh2"; fi
args=()
if [ -f "$case_dir/args" ]; then mapfile -t args <"$case_dir/args"; fi
# Older host lists, each with a second link that keeps the old content if the list is
# replaced whole, as it must be, rather than rewritten in place.
if has_option host-files; then
  for list in ready-hosts failing-hosts; do
    echo stale >"$work/out/$list" && ln "$work/out/$list" "$work/out/$list.old"
    args+=("--$list" "$work/out/$list")
  done
fi
if has_option no-nicflash; then args+=(--nicflash "$nicflash"); else cp "$nicflash" "$pkg/nicflash"; fi
if has_option manifest; then
  (cd "$pkg" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort | xargs sha256sum >"$work/SHA256SUMS")
  mv "$work/SHA256SUMS" "$pkg/SHA256SUMS"
fi
keyid=@KEYID@
if has_option signed || has_option keys-only; then
  mkdir -m 0755 "$work/keys"
  minisign -G -W -f -p "$work/keys/site.pub" -s "$work/site.key" >/dev/null
  keyid=$(sed -n 's/^untrusted comment: minisign public key //p' "$work/keys/site.pub")
  # minisign leaves out leading zeros; nicflash always writes all 16 digits.
  keyid=$(printf '%16s' "$keyid" | tr ' ' 0)
  if has_option signed; then minisign -S -s "$work/site.key" -m "$pkg/SHA256SUMS" -t 'seq=5' >/dev/null; fi
  args+=(--trusted-keys "$work/keys")
fi
# As an administrator unpacks a package: nothing in it that another user could change,
# whoever owns the clone its files came from.
chown -R 0:0 "$pkg"
chmod -R go-w "$pkg"
for tampered in $(option_values tamper); do printf 'X' | dd of="$pkg/$tampered" bs=1 seek=0 conv=notrunc status=none; done
snapshot() { (cd "$pkg" && find . -printf '%P %y %m %s %l\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort); }
snapshot >"$work/package.before"

run_as=()
if has_option unprivileged; then
  run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 0777 "$work/out"
  if ! "${run_as[@]}" test -x "$preview" || ! "${run_as[@]}" test -r "$pkg/nicflash" ||
     ! "${run_as[@]}" unshare -Urm true 2>/dev/null; then
    echo "$name: skipped: nobody cannot reach the build tree or may not make user namespaces"
    exit 77
  fi
fi

# The preview itself, in a namespace whose /var/log and /run/lock hold only a sentinel
# and whose /tmp gains nothing. It sees the work directory at a root-owned place
# (scratch_view), wherever the clone lies; paths given to it below the work directory
# are given as seen there.
run_preview() {
  local jobs=$1 out=$2
  PREVIEW_CARRIED=$preview PREVIEW_NICFLASH=$nicflash PREVIEW_LIBDIR=$libdir unshare -m --propagation private bash -c '
    set -e
    source "$1"
    work=$2 jobs=$3 out=$4
    shift 4
    private_mounts "$work" "$PREVIEW_CARRIED" "$PREVIEW_NICFLASH" "$PREVIEW_LIBDIR"
    seen=$(scratch_view "$work" preview)
    printf "%s\n" "$seen" >"$work/seen-as"
    touch /var/log/sentinel /run/lock/sentinel
    ls -A /tmp >"$out/tmp-before"
    cd "$seen"
    status=0
    # A preview that blocks (a FIFO in the package) fails the case instead of holding it.
    timeout -k 5 900 env -i PATH=/usr/local/bin:/usr/bin:/bin LC_ALL=C ASAN_OPTIONS=detect_leaks=1 "${@//"$work"/"$seen"}" \
      -j "$jobs" -o "$seen/${out#"$work"/}/report.json" package fleet >"$out/stdout" 2>"$out/stderr" </dev/null ||
      status=$?
    echo "$status" >"$out/status"
    find /var/log /run/lock -mindepth 1 >"$out/private-dirs"
    ls -A /tmp | diff "$out/tmp-before" - >"$out/tmp-gained" || true
  ' preview "$mounts" "$work" "$jobs" "$out" "${run_as[@]}" "$preview" "${args[@]}"
}
mkdir -p "$work/out/parallel"
chmod 0777 "$work/out/parallel"
run_preview 8 "$work/out/parallel"
out="$work/out/parallel"
snapshot >"$work/package.after"

normalize() {
  sed -e "s|$(cat "$work/seen-as")|@WORK@|g" -e "s|$work|@WORK@|g" -e "s|$keyid|@KEYID@|g" -e "s|\"$nicflash\"|\"@NICFLASH@\"|g" -e 's|^  "generated": "[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z",$|  "generated": "@GENERATED@",|' \
    -e 's|^      "finished": "[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z",$|      "finished": "@FINISHED@",|' \
    -e 's|^      "age_seconds": [0-9][0-9]*,$|      "age_seconds": "@AGE@",|' "$1"
}
normalize "$out/stdout" >"$out/stdout.normal"
if [ -f "$out/report.json" ]; then normalize "$out/report.json" >"$out/report.normal"; else : >"$out/report.normal"; fi

if [ "${NICFLASH_E2E_BLESS:-}" = "1" ]; then
  cp "$out/status" "$case_dir/expected_status"
  cp "$out/stdout.normal" "$case_dir/expected_stdout"
  cp "$out/report.normal" "$case_dir/expected_report.json"
  if has_option host-files; then
    cp "$work/out/ready-hosts" "$case_dir/expected_ready_hosts"
    cp "$work/out/failing-hosts" "$case_dir/expected_failing_hosts"
  fi
  echo "blessed $name: status $(cat "$out/status")"
  exit 0
fi

failed=0
compare() {
  local what=$1 expected=$2 actual=$3
  if ! cmp -s "$expected" "$actual"; then
    echo "--- $name: $what differs (expected vs actual)"
    diff -u --label "expected $what" --label "actual $what" "$expected" "$actual" || true
    failed=1
  fi
}
compare "exit status" "$case_dir/expected_status" "$out/status"
if [ -f "$case_dir/expected_stdout" ]; then compare stdout "$case_dir/expected_stdout" "$out/stdout.normal"; fi
if [ -f "$case_dir/expected_report.json" ]; then
  compare "JSON report" "$case_dir/expected_report.json" "$out/report.normal"
fi
compare "package directory" "$work/package.before" "$work/package.after"
if has_option host-files; then
  compare "ready hosts" "$case_dir/expected_ready_hosts" "$work/out/ready-hosts"
  compare "failing hosts" "$case_dir/expected_failing_hosts" "$work/out/failing-hosts"
  for list in ready-hosts failing-hosts; do
    [ "$(cat "$work/out/$list.old")" = stale ] || { echo "--- $name: $list was rewritten in place"; failed=1; }
  done
  leftovers=$(find "$work/out" -maxdepth 1 -name '*-hosts.*' ! -name '*.old')
  [ -z "$leftovers" ] || { echo "--- $name: temporary files left: $leftovers"; failed=1; }
fi
# The report and the version reports it read match their schemas, which forbid keys
# they do not list.
validate=$(dirname "$(realpath "$0")")/../schema/validate.py
if [ -f "$out/report.json" ] && ! /usr/bin/python3 "$validate" preview "$out/report.json"; then
  echo "--- $name: the JSON report does not match the schema"
  failed=1
fi
if ! /usr/bin/python3 "$validate" results "$work"/inventory/*/korvfwup.json; then
  echo "--- $name: a version report does not match the schema"
  failed=1
fi
if [ -n "$secret" ] && grep -rqF "$secret" "$out" "$work/out"/*-hosts 2>/dev/null; then
  echo "--- $name: the root-only file outside the package was read into the preview's output"
  failed=1
fi
printf '%s\n' /run/lock/sentinel /var/log/sentinel >"$work/sentinels"
compare "/var/log and /run/lock" "$work/sentinels" <(LC_ALL=C sort "$out/private-dirs")
if [ -s "$out/tmp-gained" ]; then
  echo "--- $name: /tmp gained entries outside the preview's namespace: $(cat "$out/tmp-gained")"
  failed=1
fi
# Standard error: progress lines only, one per host once its runs ended, numbered to the total.
if grep -v '^nicflash-preview: [0-9]*/[0-9]* hosts previewed (' "$out/stderr"; then
  echo "--- $name: standard error holds more than progress (above)"
  failed=1
fi
last=$(tail -n 1 "$out/stderr")
if [ -n "$last" ]; then
  total=$(sed -n 's|^nicflash-preview: \([0-9]*\)/\([0-9]*\) .*|\1 \2|p' <<<"$last")
  if [ "${total% *}" != "${total#* }" ] || [ "$(wc -l <"$out/stderr")" != "${total% *}" ]; then
    echo "--- $name: progress does not count every host: $last"
    failed=1
  fi
fi

if has_option compare-serial; then
  mkdir -p "$work/out/serial"
  chmod 0777 "$work/out/serial"
  run_preview 1 "$work/out/serial"
  compare "status, serial vs parallel" "$work/out/serial/status" "$out/status"
  compare "stdout, serial vs parallel" "$work/out/serial/stdout" "$out/stdout"
  compare "JSON report, serial vs parallel" <(normalize "$work/out/serial/report.json") "$out/report.normal"
fi

if [ $failed -ne 0 ]; then
  echo "$name: FAILED (work directory $work)"
  exit 1
fi
echo "$name: passed"
