# No log directory can be made: the log and the results file fall back to the package.
mount -o remount,ro /var/log
