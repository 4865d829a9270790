# A flash tool that every user may change is never run as root: status 1, no command.
chmod 0757 vtrflsh2
