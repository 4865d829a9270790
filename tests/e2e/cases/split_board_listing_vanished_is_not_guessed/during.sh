source "$E2E_HELPERS"
wait_for_slow_command
rm 001018DEAD18
finish_slow_command
