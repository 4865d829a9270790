# Sourced by a case's during.sh, which runs beside the tool inside the case's namespace,
# in the package directory. The environment names the paths: E2E_WORK, E2E_PKG,
# E2E_NICFLASH and E2E_RUN_PID (the tool's process id, also its process group).
# Every wait gives up after 30 seconds, so that a broken run never hangs the suite.

log=/var/log/Veskor_Support/korvfwup.log
sleeping="$E2E_WORK/state/sleeping"

# Polls until the command succeeds; fails the script on timeout.
wait_until() {
  local what=$1 i
  shift
  for ((i = 0; i < 3000; i++)); do
    if "$@"; then return 0; fi
    sleep 0.01
  done
  echo "timed out waiting for $what"
  exit 1
}

# Until the simulated tool pauses in a command with a `sleep` action.
wait_for_slow_command() { wait_until "the slow command" test -f "$sleeping"; }
# Lets the paused command go on to its end.
finish_slow_command() { rm -f "$sleeping"; }
# Until the first run's log holds the text.
wait_for_log() { wait_until "\"$1\" in the log" grep -qF -- "$1" "$log"; }

# Runs the tool once more, now, with the first run's environment and the given options;
# its console goes to the file named first.
second_run() {
  local console=$1 run_env
  shift
  mapfile -t run_env <"$E2E_WORK/run_env"
  env -i --default-signal "${run_env[@]}" "$E2E_NICFLASH" "$@" </dev/null >"$console" 2>&1
}
