chown 12345 vtrflsh2
