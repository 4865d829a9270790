#!/usr/bin/env bash
# nicflash-history over a log directory of runs taken from the end-to-end cases (their
# expected results files, given finished times), with what it must pass over: the link to
# the latest run, a hidden file, a FIFO, a file of another schema, one that is not JSON
# and one without its finished time. Compares standard output, standard error and the exit
# status of each invocation with expected/<name>.out, .err and .status.
#
#   history_test.sh <nicflash-history> <workdir>
# With NICFLASH_E2E_BLESS=1 the actual results are written as the expected ones.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cases=$here/../e2e/cases
history=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work/log" "$work/actual"
log=$work/log

# <name> <case> <finished>: the case's results file as a run that finished then.
run() {
  jq --arg finished "$3" '. + {started: $finished, finished: $finished}' \
    "$cases/$2/expected_results.json" >"$log/$1"
}
run korvfwup.json version_report 2026-12-17T08:00:00Z
run korvfwup001.json failed_image_write_brings_crc_checks 2026-12-17T09:00:00Z
run korvfwup002.json clean_update_skips_second_function_on_bus 2026-12-18T10:00:00Z
# The same second as the run before: the later name comes first.
run korvfwup003.json skip_marker_skips_image_writes 2026-12-18T10:00:00Z
run korvfwup004.json partition_mac_correction_requests_reboot 2026-12-18T11:00:00Z
# Refused runs (each with its error word), a check and an update of another mode.
run korvfwup010.json verify_listed_file_missing_is_refused 2026-12-18T12:00:00Z
run korvfwup011.json silent_forced_run_refused_for_unlisted_files_says_why_on_stderr 2026-12-18T13:00:00Z
run korvfwup012.json crc_failing_check_fails_run 2026-12-18T14:00:00Z
run korvfwup013.json iscsi_cfg_update_removes_boot_configs_and_forces 2026-12-18T15:00:00Z
# An image swapped after the package was verified counts as a failed image.
run korvfwup020.json verify_image_swapped_before_its_write_is_not_written 2026-12-18T10:30:00Z
ln -s korvfwup004.json "$log/korvfwup-last.json"
run .korvfwup005.json.tmp version_report 2026-12-19T00:00:00Z
mkfifo "$log/korvfwup006.json"
printf '{"schema": "nicflash.preview/1"}\n' >"$log/korvfwup007.json"
printf '{"schema": "nicflash.results/1", "mode": "upd' >"$log/korvfwup008.json"
jq 'del(.finished)' "$cases/version_report/expected_results.json" >"$log/korvfwup009.json"
cp "$log/korvfwup.json" "$log/notes.json"

failed=0
# <name> <argument>...: one invocation, compared with expected/<name>.*
check() {
  local name=$1 status=0
  shift
  (cd "$work" && "$history" "$@" >"actual/$name.out" 2>"actual/$name.err") || status=$?
  echo "$status" >"$work/actual/$name.status"
  sed -i "s|$work|@WORK@|g" "$work/actual/$name.err"
  local kind
  for kind in out err status; do
    if [ "${NICFLASH_E2E_BLESS:-}" = 1 ]; then
      cp "$work/actual/$name.$kind" "$here/expected/$name.$kind"
    elif ! diff -u "$here/expected/$name.$kind" "$work/actual/$name.$kind"; then
      echo "--- history: $name: $kind differs (expected vs actual)"
      failed=1
    fi
  done
}
mkdir -p "$here/expected"
check runs --dir "$log"
check runs_tsv --tsv --dir "$log"
check runs_json --json --dir "$log"
check adapter --dir "$log" --adapter 001018a1b2c0
check adapter_json --adapter 001018A1B2C0 --json --dir log
# The mode filters, alone and together (the runs of any), over every view.
check updates --dir "$log" --updates
check modes --dir "$log" --mode version-report --mode crc-check
check updates_and_mode_json --dir "$log" --mode crc-check --updates --json
check updates_adapter --dir "$log" --updates --adapter 001018a1b2c0 --tsv
check unknown_mode --dir "$log" --mode updates
check mode_without_value --dir "$log" --mode
check tsv_and_json --dir "$log" --tsv --json
check unreadable_directory --dir "$work/missing"
check bad_command_line --dir
check version --version

# A copy of the directory that took the link's target in its place (cp -L, a fetch that
# follows links) still lists each run once.
mkdir "$work/copied"
find "$log" -maxdepth 1 -type f -name 'korvfwup0*.json' ! -name 'korvfwup006.json' -exec cp {} "$work/copied/" \;
cp "$log/korvfwup.json" "$work/copied/"
cp "$log/korvfwup004.json" "$work/copied/korvfwup-last.json"
if [ "${NICFLASH_E2E_BLESS:-}" != 1 ] &&
   ! "$history" --dir "$work/copied" 2>/dev/null | diff -u "$here/expected/runs.out" -; then
  echo "--- history: a copy with the latest run's file at the link's name lists a run twice"
  failed=1
fi

# The JSON is the table's content with its JSON types, and the padded table the
# tab-separated one's cells.
if [ "${NICFLASH_E2E_BLESS:-}" != 1 ]; then
  table=$(tail -n +2 "$work/actual/runs_tsv.out")
  json=$(jq -r '.[] | [.finished, .mode, .outcome, .exit_status, .adapters, .images_updated, .images_failed,
    .reboot_required, (.build_version // "-"), (.error // "-"), .file] | map(tostring) | join("\t")' \
    "$work/actual/runs_json.out")
  if [ "$table" != "$json" ]; then
    echo "--- history: the JSON does not hold the table's runs"
    failed=1
  fi
  if [ "$(sed -E 's/  +/\t/g' "$work/actual/runs.out")" != "$(cat "$work/actual/runs_tsv.out")" ]; then
    echo "--- history: the padded table does not hold the tab-separated one's cells"
    failed=1
  fi
fi
# Files a hostile host could hand over: each is skipped with its reason or shown with its
# texts defused, and none costs more than what is shown.
hostile=$work/hostile
mkdir -p "$hostile"
good=$cases/clean_update_skips_second_function_on_bus/expected_results.json
# <name> <jq filter>: the good run, finished at noon, changed.
variant() {
  jq '.started = "2026-12-18T12:00:00Z" | .finished = "2026-12-18T12:00:00Z" | '"$2" "$good" >"$hostile/$1"
}
# An adapter nested a million levels deep (a stack overflow once).
{
  printf '{"schema": "nicflash.results/1", "adapters": [{"mac": "001018A1B2C0", "firmware": '
  head -c 1000000 /dev/zero | tr '\0' '['
  head -c 1000000 /dev/zero | tr '\0' ']'
  printf '}]}\n'
} >"$hostile/korvfwup010.json"
# 16 MiB is the largest a results file may be: one byte more is not read (the unit
# test reads one of 16 MiB).
variant korvfwup011.json '.'
size=$(stat -c %s "$hostile/korvfwup011.json")
head -c $((16777217 - size)) /dev/zero | tr '\0' ' ' >>"$hostile/korvfwup011.json"
variant korvfwup012.json '.finished = "2026-12-18T11:00:00Z"'
variant korvfwup013.json '.exit_status = 4294967297'
variant korvfwup014.json '.exit_status = -1'
variant korvfwup015.json '.exit_status = 256'
variant korvfwup016.json '.exit_status = 1.5'
variant korvfwup017.json '.exit_status = "1"'
# Texts that would steer the terminal: an escape sequence, C1's CSI, a bidirectional
# override and isolate, a line end; a name with an escape sequence.
variant korvfwup018.json '.finished = "2026-12-19T08:00:00Z" | .outcome = "success\u2066\u202e"
  | .build_version = "7.14\u001b[2J\u009b31m\u202eb2a\u200f\n\u007f"
  | .adapters[0].firmware.bc = "7.12.3\u001b]0;owned\u0007"'
printf '{"schema": "nicflash.results/1"' >"$hostile/korvfwup"$'\e'"[2J.json"
check hostile --dir "$hostile"
check hostile_json --dir "$hostile" --json
check hostile_adapter --dir "$hostile" --adapter 001018a1b2c0
check hostile_adapter_json --dir "$hostile" --adapter 001018a1b2c0 --json

# Only what is shown is kept: three large files (3 MiB of adapters each) take less than
# the size of one more file than one of them alone (ASan's quarantine would keep each
# file's freed text).
big=$work/big
mkdir -p "$big/one" "$big/three"
jq -c '(.adapters[0] | tojson | 3145728 / length | floor) as $n | .adapters[0] as $a
  | .finished = "2026-12-18T12:00:00Z" | .adapters = [range($n) | $a]' "$good" >"$big/one/korvfwup001.json"
for n in 001 002 003; do cp "$big/one/korvfwup001.json" "$big/three/korvfwup$n.json"; done
peak() {
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0 python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$history" --dir "$1"
}
one=$(peak "$big/one")
three=$(peak "$big/three")
file_kib=$(($(stat -c %s "$big/one/korvfwup001.json") / 1024))
if [ "$("$history" --dir "$big/three" 2>&1 | wc -l)" != 4 ]; then
  echo "--- history: the three large files are not three runs"
  failed=1
fi
if [ "$three" -ge $((one + file_kib)) ]; then
  echo "--- history: three large files took ${three} KiB at most, one took ${one} KiB (each file is ${file_kib} KiB)"
  failed=1
fi
rm -rf "$big"

[ $failed -eq 0 ] && echo "history: passed"
exit $failed
