chmod 0644 vtrflsh2
