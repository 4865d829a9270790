# The debugging marker that stops image writes: a regular file owned by root.
printf 'no image writes\n' >/tmp/zvsupdbg-no-f-update.txt
chown 0:0 /tmp/zvsupdbg-no-f-update.txt
