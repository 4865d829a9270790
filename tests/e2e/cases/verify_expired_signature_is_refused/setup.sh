. "$E2E_CASE/../../signing/helpers.sh"
# A signature past its expiry time.
trust_key site
list_package
sign_package "release 7.12 expires=2020-06-30T12:00:00Z seq=1"
