# The 38100 with wrong YB data, run with a world-writable directory first in PATH that
# holds an rm of another user's. Only the system's rm may run as root: the planted one
# would leave its mark in the package directory and every temporary file behind.
mkdir -m 1777 /tmp/planted
printf '#!/bin/sh\ntouch planted-rm-ran\n' >/tmp/planted/rm
chmod 0755 /tmp/planted/rm
chown 65534:65534 /tmp/planted/rm
printf 'Korvane Vantrel II vendor specific data, adapter 1 (7A2C)\n' >YB_Data4.log
