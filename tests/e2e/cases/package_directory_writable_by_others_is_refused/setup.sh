# A package directory that any user may write: a user could swap vtrflsh2 after the
# checks or plant a link at a listing name. Refused before the first command.
chmod o+w .
