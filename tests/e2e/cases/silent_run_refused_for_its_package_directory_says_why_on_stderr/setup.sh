# A silent run refused: standard output stays empty, the refusal goes to standard error
# as well as to the log, which is as in a run that is not silent.
# A package directory that any user may write: a user could swap vtrflsh2 after the
# checks or plant a link at a listing name. Refused before the first command.
chmod o+w .
