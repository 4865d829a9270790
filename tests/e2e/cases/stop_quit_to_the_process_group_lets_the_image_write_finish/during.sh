# Ctrl-\ at the terminal (SIGQUIT to the whole process group) while the bootcode is written.
# The flash tool must not die of it halfway through the image; nicflash stops after it.
source "$E2E_HELPERS"
wait_for_slow_command
kill -QUIT -- "-$E2E_RUN_PID"
wait_for_log "Signal 3 received"
finish_slow_command
