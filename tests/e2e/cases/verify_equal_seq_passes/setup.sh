. "$E2E_CASE/../../signing/helpers.sh"
# The same package run again: an equal seq passes.
trust_key site
accept_seq "$site_id" 7
list_package
sign_package "seq=7"
