. "$E2E_CASE/../../signing/helpers.sh"
# The flash tool runs as root: it must be listed like every other file.
trust_key site
list_package 7A2Cbc.bin BuildVersion.txt
sign_package "seq=1"
