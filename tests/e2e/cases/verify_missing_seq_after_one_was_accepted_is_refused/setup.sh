. "$E2E_CASE/../../signing/helpers.sh"
# Once a seq was accepted from a key, a package of that key without one is a replay.
trust_key site
accept_seq "$site_id" 7
list_package
sign_package "release 7.14a"
