# A second run started in the same package directory while the first writes the bootcode.
# The second run must find the lock taken, say whose it is, and leave every file alone.
source "$E2E_HELPERS"
wait_for_slow_command
snapshot() { find . -printf '%p %s %T@\n' | LC_ALL=C sort; find . -type f -exec md5sum {} + | LC_ALL=C sort -k2; }
before=$(snapshot)
second_run "$E2E_WORK/second.out"
echo "second run: exit $?"
after=$(snapshot)
if [ "$before" = "$after" ]; then echo "package directory untouched"; else diff <(echo "$before") <(echo "$after"); fi
# The first run's process id is the one that varies.
echo "console:"
sed "s/(process $E2E_RUN_PID)/(process <first run>)/" "$E2E_WORK/second.out"
echo "log:"
sed "s/(process $E2E_RUN_PID)/(process <first run>)/" /var/log/Veskor_Support/korvfwup001.log
echo "results: $(jq -c '[.outcome, .exit_status, .adapters]' /var/log/Veskor_Support/korvfwup001.json)"
# The first run's log and results file are compared whole by the harness.
rm /var/log/Veskor_Support/korvfwup001.log /var/log/Veskor_Support/korvfwup001.json
finish_slow_command
