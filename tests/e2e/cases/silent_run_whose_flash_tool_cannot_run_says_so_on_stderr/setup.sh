# A silent run: the line that says the flash tool could not be run also goes to standard
# error; standard output and the log are as without the tool.
# The flash tool lacks its execute bits: the shell cannot run it (126). The log says so
# before the usual "no adapters" ending with 171.
chmod 0644 vtrflsh2
