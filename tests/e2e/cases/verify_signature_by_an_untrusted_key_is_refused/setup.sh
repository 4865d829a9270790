. "$E2E_CASE/../../signing/helpers.sh"
# Signed by a key the machine does not trust.
trust_key site
list_package
KEY=other sign_package "seq=1"
