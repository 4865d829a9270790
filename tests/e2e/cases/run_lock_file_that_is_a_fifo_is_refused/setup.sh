# Something other than a regular file at the lock file's name.
mkdir -m 0700 /run/nicflash
mkfifo /run/nicflash/lock
