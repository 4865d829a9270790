. "$E2E_CASE/../../signing/helpers.sh"
# An image listed in the manifest that the package lost.
trust_key site
list_package
sign_package "seq=1"
rm 7A2Cbc.bin
