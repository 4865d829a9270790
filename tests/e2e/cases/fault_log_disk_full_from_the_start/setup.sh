# Fill the one page of the log file system.
head -c 4096 /dev/zero >/var/log/filler
