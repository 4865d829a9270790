chmod 0775 vtrflsh2
