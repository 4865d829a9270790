. "$E2E_CASE/../../signing/helpers.sh"
# An accepted-seq file that holds no number cannot be trusted either way.
trust_key site
accept_seq "$site_id" "seven"
list_package
sign_package "seq=7"
