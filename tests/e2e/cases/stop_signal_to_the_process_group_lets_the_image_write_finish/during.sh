# Ctrl-C at the terminal (SIGINT to the whole process group) while the bootcode is written.
# SIGINT reaches nicflash, the shell and the flash tool; only nicflash may take notice.
source "$E2E_HELPERS"
wait_for_slow_command
kill -INT -- "-$E2E_RUN_PID"
wait_for_log "Signal 2 received"
finish_slow_command
