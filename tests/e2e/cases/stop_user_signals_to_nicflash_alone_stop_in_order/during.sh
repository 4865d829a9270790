# SIGUSR1, then a power-failure and a real-time signal, sent to nicflash alone during the
# bootcode write: each is noted with its own number, none ends the run at once or orphans
# the tool, and the first one is the run's.
source "$E2E_HELPERS"
wait_for_slow_command
kill -USR1 "$E2E_RUN_PID"
wait_for_log "Signal 10 received"
kill -PWR "$E2E_RUN_PID"
wait_for_log "Signal 30 received"
kill -RTMIN+2 "$E2E_RUN_PID"
wait_for_log "Signal $(($(kill -l RTMIN) + 2)) received"
finish_slow_command
