# A directory where the flash tool belongs is refused: status 1, no command.
rm vtrflsh2
mkdir vtrflsh2
