#!/usr/bin/env bash
# Runs one end-to-end case: the real tool in a fresh package directory against the
# simulated adapters, in a private mount namespace with tmpfs on /var/log, /tmp and
# /run (tools/private-mounts.sh; the clone may live anywhere, /tmp included), then
# compares console, exit status, logs and package leftovers with the case. The package
# directory and its files are root's and not writable by group or others, as an
# administrator unpacks them, and the tool sees the work directory at a root-owned place
# on the namespace's /tmp (scratch_view), so that a clone in a home directory passes the
# tool's package directory rule; console and logs name it "<package>" and its parent "<work>".
# /etc/nicflash and /var/lib/nicflash are empty and the case's own (a setup.sh puts
# trusted keys there).
#
#   run_case.sh <case_dir> <nicflash> <vtrflsh2> <simlibdir> <workroot>
#
# Case files (all optional unless said): args (one argument per line), machine.txt or
# machine (the name of a description in tests/e2e/machines/ that several cases share),
# package/ (copied into the package directory), options (one a line: no-tool, no-library,
# no-run-lock: no /run/lock directory, closed-console: standard output is a pipe whose
# reader is gone, path-empty or path-unset for the tool's PATH, path=<value> for any other,
# umask=<octal> for the tool's umask, log-size=<tmpfs size> for /var/log), setup.sh (run
# by bash in the namespace, in the package directory, before the tool; the processes it
# leaves running, listed one a line in $E2E_WORK/background.pids, are killed once the tool
# has ended), during.sh (run by bash beside the tool, which runs in a process group of its
# own; helpers in during_helpers.sh; its output is compared with expected_during),
# expected_status (required), expected_stdout, expected_stderr, expected_log (the only
# file under /var/log/Veskor_Support) or expected_logs/ (every file there),
# expected_leftovers ("+ name" per file the run added, "- name" per file it removed,
# "~ name" per regular file whose content it changed),
# expected_results.json (the results file without "started" and "finished", the package
# directory written as "<package>", the digest of its SHA256SUMS as "<SHA256SUMS>"; without it the results file is only checked to be
# valid JSON named by a valid korvfwup-last.json link, beside the log).
# Missing expected files mean empty output, no log file, no leftovers.
# Options also take no-results: the run leaves no results file and no link;
# machine-id=<text> for the content of /etc/machine-id (a valid fixed one otherwise);
# no-metrics-directory: there is no /var/lib/prometheus/node-exporter (otherwise it is an
# empty tmpfs, which setup.sh may fill). expected_metrics: the files the run leaves there
# ("== name" before each, this run's times in *_timestamp_seconds series as "<time>", the
# manifest digest as in expected_results.json; compared and blessed only where the case
# has one); every case's nicflash.prom must pass promtool check metrics.
# Every case runs on the node name e2e-host with a fixed boot id.
# With NICFLASH_E2E_BLESS=1 the actual results are written into the case instead
# (expected_results.json only where the case has one).
set -euo pipefail

# Second stage, inside the namespace: the environment carries the paths.
if [ "${1:-}" = "--inside" ]; then
  source "$(dirname "$(realpath "$0")")/../../tools/private-mounts.sh"
  mount_options=()
  if [ "$E2E_NO_RUN_LOCK" = 1 ]; then mount_options+=(--no-run-lock); fi
  if [ -n "$E2E_LOG_SIZE" ]; then mount_options+=(--log-size "$E2E_LOG_SIZE"); fi
  if [ "$E2E_NO_METRICS_DIR" = 1 ]; then mount_options+=(--no-metrics-directory); fi
  private_mounts "${mount_options[@]}" "$E2E_CASE" "$E2E_WORK" "$E2E_NICFLASH" "$E2E_LIBDIR" "$0"
  # The tool sees the work directory at a root-owned place, wherever the clone lies.
  E2E_WORK=$(scratch_view "$E2E_WORK" e2e)
  E2E_PKG=$E2E_WORK/package
  printf '%s\n' "$E2E_WORK" >"$E2E_WORK/seen-as"
  # The host the results file names is the same on every machine: a node name of its own
  # (the namespace's), and identity files laid over the real ones only in this namespace.
  hostname "$E2E_HOSTNAME"
  printf '%s\n' "$E2E_MACHINE_ID" >"$E2E_WORK/machine-id"
  printf '%s\n' "$E2E_BOOT_ID" >"$E2E_WORK/boot_id"
  mount --bind "$E2E_WORK/machine-id" /etc/machine-id
  mount --bind "$E2E_WORK/boot_id" /proc/sys/kernel/random/boot_id
  cd "$E2E_PKG"
  # Regular files only: reading a planted FIFO would block.
  sums() { find . -mindepth 1 -type f -printf '%P\0' | xargs -0 -r md5sum -- | LC_ALL=C sort; }
  if [ -f "$E2E_CASE/setup.sh" ]; then
    if ! E2E_WORK="$E2E_WORK" bash "$E2E_CASE/setup.sh" >"$E2E_WORK/setup.out" 2>&1; then
      echo "setup.sh failed:" >&2
      cat "$E2E_WORK/setup.out" >&2
      exit 3
    fi
  fi
  find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort >"$E2E_WORK/files.before"
  sums >"$E2E_WORK/sums.before"
  args=()
  if [ -f "$E2E_CASE/args" ]; then mapfile -t args <"$E2E_CASE/args"; fi
  run_env=(LC_ALL=C
           NICFLASH_SIM_MACHINE="$E2E_WORK/machine.txt" NICFLASH_SIM_STATE="$E2E_WORK/state"
           ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1)
  if [ -n "${E2E_LIBDIR:-}" ]; then run_env+=(LD_LIBRARY_PATH="$E2E_LIBDIR"); fi
  case "$E2E_PATH_MODE" in
    empty) run_env+=(PATH=) ;;
    unset) ;;
    set) run_env+=(PATH=/usr/local/bin:/usr/bin:/bin) ;;
    *) run_env+=("PATH=${E2E_PATH_MODE#value:}") ;;
  esac
  printf '%s\n' "${run_env[@]}" >"$E2E_WORK/run_env"
  # The tool's console is descriptor 4.
  if [ "$E2E_CLOSED_CONSOLE" = 1 ]; then
    # A pipe whose only reader is closed before the tool starts: every write fails.
    mkfifo "$E2E_WORK/console"
    exec 3<>"$E2E_WORK/console" 4>"$E2E_WORK/console" 3<&-
    : >"$E2E_WORK/stdout"
  else
    exec 4>"$E2E_WORK/stdout"
  fi
  set +e
  # Its own session and process group, with the signal dispositions of a terminal's
  # foreground job (not those of a background job), so that during.sh can signal the group.
  harness_umask=$(umask)
  if [ -n "$E2E_UMASK" ]; then umask "$E2E_UMASK"; fi
  date +%s >"$E2E_WORK/run.started"
  setsid env -i --default-signal "${run_env[@]}" "$E2E_NICFLASH" "${args[@]}" \
    </dev/null >&4 2>"$E2E_WORK/stderr" &
  run_pid=$!
  umask "$harness_umask"
  exec 4>&-
  if [ -f "$E2E_CASE/during.sh" ]; then
    E2E_WORK="$E2E_WORK" E2E_PKG="$E2E_PKG" E2E_NICFLASH="$E2E_NICFLASH" E2E_RUN_PID=$run_pid \
      E2E_HELPERS="$(dirname "$(realpath "$0")")/during_helpers.sh" \
      bash "$E2E_CASE/during.sh" >"$E2E_WORK/during" 2>&1
    during_status=$?
    if [ $during_status -ne 0 ]; then echo "during.sh failed with status $during_status" >>"$E2E_WORK/during"; fi
  fi
  wait $run_pid
  echo $? >"$E2E_WORK/status"
  date +%s >"$E2E_WORK/run.finished"
  # What setup.sh left running beside the tool (one process id a line) goes with it.
  if [ -f "$E2E_WORK/background.pids" ]; then
    while read -r pid; do kill -KILL "$pid" 2>/dev/null || true; done <"$E2E_WORK/background.pids"
  fi
  set -e
  find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort >"$E2E_WORK/files.after"
  sums >"$E2E_WORK/sums.after"
  mkdir -p "$E2E_WORK/logs"
  if [ -d /var/log/Veskor_Support ]; then cp -a /var/log/Veskor_Support/. "$E2E_WORK/logs/"; fi
  if [ -d /var/lib/prometheus/node-exporter ]; then
    mkdir -p "$E2E_WORK/metrics"
    cp -a /var/lib/prometheus/node-exporter/. "$E2E_WORK/metrics/"
  fi
  exit 0
fi

if [ $# -ne 5 ]; then
  echo "usage: $0 <case_dir> <nicflash> <vtrflsh2> <simlibdir> <workroot>" >&2
  exit 2
fi
case_dir=$(realpath "$1")
nicflash=$(realpath "$2")
tool=$(realpath "$3")
libdir=$(realpath "$4")
workroot=$(realpath -m "$5")
name=$(basename "$case_dir")
work="$workroot/$name"
pkg="$work/package"

source "$(dirname "$(realpath "$0")")/case_options.sh"

rm -rf "$work"
mkdir -p "$pkg"
if [ -d "$case_dir/package" ]; then cp -a "$case_dir/package/." "$pkg/"; fi
if ! has_option no-tool; then cp "$tool" "$pkg/vtrflsh2"; fi
# As an administrator unpacks a package: nothing in it that another user could change.
chown -R 0:0 "$pkg"
chmod -R go-w "$work"
if [ -f "$case_dir/machine.txt" ]; then cp "$case_dir/machine.txt" "$work/machine.txt"; fi
if [ -f "$case_dir/machine" ]; then
  cp "$(dirname "$case_dir")/../machines/$(cat "$case_dir/machine").txt" "$work/machine.txt"
fi
lib_for_run="$libdir"
if has_option no-library; then lib_for_run=""; fi
no_run_lock=0
if has_option no-run-lock; then no_run_lock=1; fi
no_metrics_dir=0
if has_option no-metrics-directory; then no_metrics_dir=1; fi
closed_console=0
if has_option closed-console; then closed_console=1; fi

machine_id=$(option_value machine-id)
if [ -z "$machine_id" ]; then machine_id=5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c0; fi

path_mode=set
if has_option path-empty; then path_mode=empty; fi
if has_option path-unset; then path_mode=unset; fi
if has_option_value path; then path_mode="value:$(option_value path)"; fi

E2E_CASE="$case_dir" E2E_WORK="$work" E2E_PKG="$pkg" E2E_NICFLASH="$nicflash" E2E_LIBDIR="$lib_for_run" \
  E2E_PATH_MODE="$path_mode" E2E_LOG_SIZE="$(option_value log-size)" E2E_UMASK="$(option_value umask)" \
  E2E_NO_RUN_LOCK=$no_run_lock E2E_CLOSED_CONSOLE=$closed_console E2E_NO_METRICS_DIR=$no_metrics_dir \
  E2E_HOSTNAME=e2e-host E2E_MACHINE_ID="$machine_id" E2E_BOOT_ID=4f0d5e2a-9c3b-4e7a-8d21-6b5a0c9e1f37 \
  unshare -m -u --propagation private bash "$(realpath "$0")" --inside

{
  LC_ALL=C comm -13 "$work/files.before" "$work/files.after" | sed 's/^/+ /'
  LC_ALL=C comm -23 "$work/files.before" "$work/files.after" | sed 's/^/- /'
  LC_ALL=C comm -13 "$work/sums.before" "$work/sums.after" | cut -c35- | LC_ALL=C sort |
    LC_ALL=C comm -12 - "$work/files.before" | sed 's/^/~ /'
} >"$work/leftovers"

# Where the tool saw the work directory shows in messages that name the package
# directory: cases read <package> and <work>.
seen_work=$(cat "$work/seen-as")
seen_pkg=$seen_work/package
while IFS= read -r -d '' f; do
  P="$seen_pkg" W="$seen_work" perl -pi -e 's/\Q$ENV{P}\E/<package>/g; s/\Q$ENV{W}\E/<work>/g' "$f"
done < <(find "$work/stdout" "$work/stderr" "$work/during" "$work/logs" -type f ! -name '*.json' -print0 2>/dev/null)

# The results files beside the log are checked on their own, below.
is_results_name() { [[ $1 == korvfwup-last.json || $1 == korvfwup*.json || $1 == korvfwup*.json/* ]]; }
log_files=$(cd "$work/logs" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort |
  while IFS= read -r f; do is_results_name "$f" || printf '%s\n' "$f"; done)

# The results file that the link names: beside the log, or in the package directory
# when the log fell back there. Empty when there is no link.
results_dir=""
for d in "$work/logs" "$pkg"; do
  if [ -L "$d/korvfwup-last.json" ]; then results_dir=$d; break; fi
done
# The metrics directory's files as expected_metrics holds them: the times of this run
# vary, those carried over from before it stay; the package's manifest digest is written
# "<SHA256SUMS>" as in the results file.
normalized_metrics() {
  [ -d "$work/metrics" ] || return 0
  local f manifest=none
  if [ -f "$pkg/SHA256SUMS" ]; then manifest=$(sha256sum <"$pkg/SHA256SUMS" | cut -c1-64); fi
  while IFS= read -r f; do
    printf '== %s\n' "$f"
    awk -v from="$(cat "$work/run.started")" -v to="$(cat "$work/run.finished")" -v manifest="$manifest" '
      $1 ~ /^nicflash_[a-z_]*_timestamp_seconds/ && $2 ~ /^[0-9]+$/ && $2 >= from && $2 <= to { $2 = "<time>" }
      { gsub("manifest=\"" manifest "\"", "manifest=\"<SHA256SUMS>\""); print }' "$work/metrics/$f"
  done < <(cd "$work/metrics" && find . -type f -printf '%P\n' | LC_ALL=C sort)
}
normalized_metrics >"$work/metrics.normal"

# The manifest's digest depends on the simulated tool's build: written as "<SHA256SUMS>"
# when it is that of the package's SHA256SUMS.
normalized_results() {
  local manifest=""
  if [ -f "$pkg/SHA256SUMS" ]; then manifest=$(sha256sum <"$pkg/SHA256SUMS" | cut -c1-64); fi
  jq --arg pkg "$seen_pkg" --arg manifest "$manifest" 'del(.started, .finished)
    | if .package_directory == $pkg then .package_directory = "<package>" else . end
    | if $manifest != "" and .package.manifest_sha256? == $manifest
      then .package.manifest_sha256 = "<SHA256SUMS>" else . end' "$1"
}

if [ "${NICFLASH_E2E_BLESS:-}" = "1" ]; then
  cp "$work/status" "$case_dir/expected_status"
  for f in stdout stderr leftovers during; do
    rm -f "$case_dir/expected_$f"
    if [ -s "$work/$f" ]; then cp "$work/$f" "$case_dir/expected_$f"; fi
  done
  if [ -f "$case_dir/expected_metrics" ]; then cp "$work/metrics.normal" "$case_dir/expected_metrics"; fi
  if [ -f "$case_dir/expected_results.json" ] && [ -n "$results_dir" ]; then
    normalized_results "$results_dir/$(readlink "$results_dir/korvfwup-last.json")" \
      >"$case_dir/expected_results.json"
  fi
  rm -rf "$case_dir/expected_log" "$case_dir/expected_logs"
  if [ "$log_files" = "korvfwup.log" ]; then
    cp "$work/logs/korvfwup.log" "$case_dir/expected_log"
  elif [ -n "$log_files" ]; then
    cp -a "$work/logs" "$case_dir/expected_logs"
  fi
  echo "blessed $name: status $(cat "$work/status")"
  exit 0
fi

failed=0
# Compares one expected file (missing: empty) with the actual one; shows a diff on mismatch.
compare() {
  local what=$1 expected=$2 actual=$3
  local source=$expected
  if [ ! -f "$expected" ]; then source=/dev/null; fi
  if ! cmp -s "$source" "$actual"; then
    echo "--- $name: $what differs (expected vs actual)"
    diff -u --label "expected $what" --label "actual $what" "$source" "$actual" || true
    failed=1
  fi
}

if [ ! -f "$case_dir/expected_status" ]; then
  echo "$name: expected_status is missing"
  failed=1
else
  compare "exit status" "$case_dir/expected_status" "$work/status"
fi
compare stdout "$case_dir/expected_stdout" "$work/stdout"
compare stderr "$case_dir/expected_stderr" "$work/stderr"
compare "package leftovers" "$case_dir/expected_leftovers" "$work/leftovers"
if [ -f "$work/during" ]; then compare "during.sh output" "$case_dir/expected_during" "$work/during"; fi

if [ -d "$case_dir/expected_logs" ]; then
  expected_files=$(cd "$case_dir/expected_logs" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
  if [ "$expected_files" != "$log_files" ]; then
    echo "--- $name: log files differ (expected vs actual)"
    diff -u --label "expected log files" --label "actual log files" \
      <(printf '%s\n' "$expected_files") <(printf '%s\n' "$log_files") || true
    failed=1
  fi
  while IFS= read -r f; do
    if [ -n "$f" ] && [ -f "$case_dir/expected_logs/$f" ] && [ -f "$work/logs/$f" ]; then
      compare "log $f" "$case_dir/expected_logs/$f" "$work/logs/$f"
    fi
  done <<<"$expected_files"
else
  want=""
  if [ -f "$case_dir/expected_log" ]; then want="korvfwup.log"; fi
  if [ "$log_files" != "$want" ]; then
    echo "--- $name: log files under /var/log/Veskor_Support: expected [${want}], got [${log_files//$'\n'/ }]"
    failed=1
  fi
  if [ -n "$want" ] && [ -f "$work/logs/korvfwup.log" ]; then
    compare "log korvfwup.log" "$case_dir/expected_log" "$work/logs/korvfwup.log"
  fi
fi

# Results: the link names a file beside it that holds valid JSON of this schema.
check_results() {
  if has_option no-results; then
    if [ -n "$results_dir" ] ||
       [ -n "$(find "$work/logs" "$pkg" -maxdepth 1 -type f -name 'korvfwup*.json')" ]; then
      echo "--- $name: a results file was written"
      failed=1
    fi
    return
  fi
  if [ -z "$results_dir" ]; then
    echo "--- $name: no korvfwup-last.json link beside the log"
    failed=1
    return
  fi
  local target
  target=$(readlink "$results_dir/korvfwup-last.json")
  if [[ $target == */* || $target != korvfwup*.json || ! -f $results_dir/$target || -L $results_dir/$target ]]; then
    echo "--- $name: korvfwup-last.json points at [$target], not a results file beside it"
    failed=1
    return
  fi
  if ! jq -e '.schema == "nicflash.results/1"' "$results_dir/$target" >/dev/null 2>&1; then
    echo "--- $name: $target is not valid results JSON"
    failed=1
    return
  fi
  if [ -f "$case_dir/expected_results.json" ]; then
    normalized_results "$results_dir/$target" >"$work/results.json"
    compare "results $target" "$case_dir/expected_results.json" "$work/results.json"
  fi
}
check_results

# Every results file the run wrote, beside the log or in the package directory, matches
# the schema, which forbids keys it does not list.
validate_results() {
  local -a files=()
  local f
  while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$work/logs" "$pkg" -maxdepth 1 -type f \
    -name 'korvfwup*.json' -print0)
  if [ ${#files[@]} -gt 0 ] &&
     ! /usr/bin/python3 "$(dirname "$(realpath "$0")")/../schema/validate.py" results "${files[@]}"; then
    echo "--- $name: a results file does not match the schema"
    failed=1
  fi
}
validate_results

if [ -f "$case_dir/expected_metrics" ]; then compare "metrics files" "$case_dir/expected_metrics" "$work/metrics.normal"; fi
if [ -f "$work/metrics/nicflash.prom" ] && ! promtool check metrics <"$work/metrics/nicflash.prom" >"$work/promtool" 2>&1; then
  echo "--- $name: nicflash.prom does not pass promtool check metrics"
  cat "$work/promtool"
  failed=1
fi

if [ $failed -ne 0 ]; then
  echo "$name: FAILED (work directory $work)"
  exit 1
fi
echo "$name: passed"
