# A run lock directory that anyone may write, as /run/lock is: the sticky bit does not
# keep a user from planting the lock file before root does.
mkdir /run/nicflash
chmod 1777 /run/nicflash
