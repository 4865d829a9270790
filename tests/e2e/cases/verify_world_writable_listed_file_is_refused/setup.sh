. "$E2E_CASE/../../signing/helpers.sh"
# A listed image any user could change after the check.
trust_key site
list_package
sign_package "seq=1"
chmod o+w 7A2Cbc.bin
