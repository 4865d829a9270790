# One 38100 updated while /var/log has no room at all: the log exists but stays empty,
# every message's write is reported on the console, and the closing does not claim a
# saved log.
# Fill the one page of the log file system.
head -c 4096 /dev/zero >/var/log/filler
