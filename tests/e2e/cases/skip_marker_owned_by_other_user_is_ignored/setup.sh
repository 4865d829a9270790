# The marker is a regular file, but another user (not root, not the caller) owns it:
# it does not count, so the image writes run.
printf 'no image writes\n' >/tmp/zvsupdbg-no-f-update.txt
chown 4321:4321 /tmp/zvsupdbg-no-f-update.txt
