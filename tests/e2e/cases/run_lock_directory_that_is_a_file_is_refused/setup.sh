# A file where the run lock directory belongs.
touch /run/nicflash
