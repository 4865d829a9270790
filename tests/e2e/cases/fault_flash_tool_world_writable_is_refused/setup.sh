chmod 0757 vtrflsh2
