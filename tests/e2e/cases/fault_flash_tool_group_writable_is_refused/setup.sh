# A flash tool that its group may change is never run as root: status 1, no command.
chmod 0775 vtrflsh2
