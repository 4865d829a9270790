# A kill (SIGTERM) and then a hang-up (SIGHUP) sent to nicflash alone during the bootcode write.
source "$E2E_HELPERS"
wait_for_slow_command
kill -TERM "$E2E_RUN_PID"
wait_for_log "Signal 15 received"
kill -HUP "$E2E_RUN_PID"
wait_for_log "Signal 1 received"
finish_slow_command
