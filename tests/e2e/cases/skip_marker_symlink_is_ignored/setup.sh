# The marker name is a symbolic link to a root-owned file: it does not count, so the
# image writes run.
printf 'no image writes\n' >/tmp/marker-target.txt
ln -s /tmp/marker-target.txt /tmp/zvsupdbg-no-f-update.txt
