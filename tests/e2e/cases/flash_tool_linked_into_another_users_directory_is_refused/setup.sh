# vtrflsh2 is a link to a tool in a directory another user owns: the user could replace
# the tool after the checks, and it would run as root.
mkdir /tmp/tools
mv vtrflsh2 /tmp/tools/vtrflsh2
chown 65534:65534 /tmp/tools
ln -s /tmp/tools/vtrflsh2 vtrflsh2
