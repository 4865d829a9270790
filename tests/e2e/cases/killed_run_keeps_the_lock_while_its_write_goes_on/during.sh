# nicflash killed outright (the OOM killer, a service manager's stop timeout) while the
# bootcode is written: the orphaned write goes on, and a second run started meanwhile must
# find the lock taken, and say that the process that took it has ended.
source "$E2E_HELPERS"
# Whatever happens here, the orphaned write is let go to its end: no process stays behind.
trap finish_slow_command EXIT
wait_for_slow_command
kill -KILL "$E2E_RUN_PID"
# Gone, or a zombie until the harness reaps it.
killed() { [ ! -e "/proc/$E2E_RUN_PID" ] || grep -qs '^State:[[:space:]]*Z' "/proc/$E2E_RUN_PID/status"; }
wait_until "the end of the killed run" killed
second_run "$E2E_WORK/second.out" -v
echo "second run: exit $?"
echo "console:"
sed "s/(process $E2E_RUN_PID)/(process <first run>)/" "$E2E_WORK/second.out"
echo "log:"
sed "s/process $E2E_RUN_PID\b/process <first run>/" /var/log/Veskor_Support/korvfwup001.log
echo "results: $(jq -c '[.outcome, .exit_status]' /var/log/Veskor_Support/korvfwup001.json)"
# The killed run leaves no results file; the second one's goes, so that the harness sees none.
rm /var/log/Veskor_Support/korvfwup001.log /var/log/Veskor_Support/korvfwup001.json \
  /var/log/Veskor_Support/korvfwup-last.json
finish_slow_command
# The orphaned write ends; with it the lock is free.
wait_until "the orphaned write's end" flock -n /run/nicflash/lock true
echo "lock free after the write"
