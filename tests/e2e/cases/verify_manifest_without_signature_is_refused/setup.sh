. "$E2E_CASE/../../signing/helpers.sh"
# Trusted keys configured: a manifest alone is not enough.
trust_key site
list_package
