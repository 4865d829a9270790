. "$E2E_CASE/../../signing/helpers.sh"
# An older package of the same key replayed: seq 6 after 7 was accepted.
trust_key site
accept_seq "$site_id" 7
list_package
sign_package "seq=6"
