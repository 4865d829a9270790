source "$E2E_HELPERS"
wait_for_slow_command
kill -HUP "$E2E_RUN_PID"
wait_for_log "Signal 1 received"
finish_slow_command
