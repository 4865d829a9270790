. "$E2E_CASE/../../signing/helpers.sh"
# Trusted keys configured, but a package without manifest or signature.
trust_key site
