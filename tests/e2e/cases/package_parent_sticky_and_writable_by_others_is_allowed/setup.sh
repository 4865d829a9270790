# A root-owned package directory in a sticky world-writable one (a package under /tmp):
# no other user can remove or rename it, so the run goes ahead.
chmod 1777 ..
