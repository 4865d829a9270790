# The flash tool is a script whose interpreter is missing: the shell reports 127. The log
# says so before the usual "no adapters" ending with 171.
printf '#!/nonexistent/interpreter\n' >vtrflsh2
