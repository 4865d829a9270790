. "$E2E_CASE/../../signing/helpers.sh"
# The name refers to another file once the write has ended: what the tool wrote is not
# known, so the image counts as changed after the verification.
trust_key site
list_package
sign_package "seq=1"
