# Run under umask 000. While the bootcode is written, the listing, the VPD-V0 dump and q
# are there; none may be writable by others, or a user could append a board variant to
# the listing and choose the images.
source "$E2E_HELPERS"
wait_for_slow_command
stat -c '%a %n' q 001018D5C001 001018D5C001_VPD_V0_Data1.log
if setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'echo " Board 3818S" >>001018D5C001' 2>/dev/null; then
  echo "a user appended to the listing"
else
  echo "a user cannot append to the listing"
fi
finish_slow_command
