# A silent second run while the first writes the bootcode: its standard output stays
# empty, the busy line goes to standard error and the log as in any run.
source "$E2E_HELPERS"
wait_for_slow_command
mapfile -t run_env <"$E2E_WORK/run_env"
env -i --default-signal "${run_env[@]}" "$E2E_NICFLASH" -s </dev/null >"$E2E_WORK/second.out" 2>"$E2E_WORK/second.err"
echo "second run: exit $?"
# The first run's process id is the one that varies.
for stream in out err; do
  echo "standard $stream:"
  sed "s/(process $E2E_RUN_PID)/(process <first run>)/" "$E2E_WORK/second.$stream"
done
echo "log:"
sed "s/(process $E2E_RUN_PID)/(process <first run>)/" /var/log/Veskor_Support/korvfwup001.log
rm /var/log/Veskor_Support/korvfwup001.log /var/log/Veskor_Support/korvfwup001.json
finish_slow_command
