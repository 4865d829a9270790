. "$E2E_CASE/../../signing/helpers.sh"
# A trusted key its group could replace: no key is trusted.
trust_key site
trust_key other
chmod g+w "$trusted_keys/other.pub"
list_package
sign_package "seq=1"
