# A kill (SIGTERM) to nicflash alone during the listing of the second look, after every
# image is written: no version table and no closing that claims a completed update.
source "$E2E_HELPERS"
wait_for_slow_command
finish_slow_command
wait_for_log 'Command "rm 001018D5C001" returned'
wait_for_slow_command
kill -TERM "$E2E_RUN_PID"
wait_for_log "Signal 15 received"
finish_slow_command
