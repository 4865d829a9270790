. "$E2E_CASE/../../signing/helpers.sh"
# A package signed by a trusted key (prehashed, minisign's default) is verified, then updated.
trust_key site
list_package
sign_package "release 7.14a seq=5 expires=2099-12-31T23:59:59Z"
