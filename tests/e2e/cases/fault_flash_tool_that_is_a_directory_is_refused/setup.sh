rm vtrflsh2
mkdir vtrflsh2
