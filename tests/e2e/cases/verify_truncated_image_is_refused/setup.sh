. "$E2E_CASE/../../signing/helpers.sh"
# An image cut short on its way.
trust_key site
list_package
sign_package "seq=1"
truncate -s 7 7A2Cbc.bin
