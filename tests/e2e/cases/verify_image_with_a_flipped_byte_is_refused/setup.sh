. "$E2E_CASE/../../signing/helpers.sh"
# One byte of an image changed after the manifest was signed.
trust_key site
list_package
sign_package "seq=1"
printf 'version 7.14.4\n' >7A2Cbc.bin
