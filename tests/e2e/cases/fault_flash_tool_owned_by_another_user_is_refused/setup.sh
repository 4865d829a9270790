# A flash tool owned by another user (not root, not us) is never run as root: status 1,
# no command.
chown 12345 vtrflsh2
