# A user who pre-creates the old lock file world-writable and holds a lock on it: the run
# does not look there and completes.
touch /run/lock/nicflash.lock
chmod 0666 /run/lock/nicflash.lock
chown 65534:65534 /run/lock/nicflash.lock
echo 4242 >/run/lock/nicflash.lock
# One process that holds the lock itself, so that killing it frees everything.
setpriv --reuid=65534 --regid=65534 --clear-groups \
  sh -c 'exec 9<>/run/lock/nicflash.lock; flock -n 9 && exec sleep 60' &
echo $! >>"$E2E_WORK/background.pids"
# Until the user's lock is in place.
for i in $(seq 500); do flock -n /run/lock/nicflash.lock true || break; sleep 0.01; done
