# No writable /run (a minimal system, a read-only root): the run goes on unlocked, with a
# warning in its log.
mount -o remount,ro /run
