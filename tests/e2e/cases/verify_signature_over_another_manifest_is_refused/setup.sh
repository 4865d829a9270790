. "$E2E_CASE/../../signing/helpers.sh"
# A genuine signature, but of another manifest.
trust_key site
list_package 7A2Cbc.bin
sign_package "seq=1"
list_package
