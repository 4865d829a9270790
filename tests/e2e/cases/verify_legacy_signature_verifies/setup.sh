. "$E2E_CASE/../../signing/helpers.sh"
# The plain form (minisign -l) signs the manifest itself.
trust_key site
list_package
sign_package "release 7.14a" -l
