. "$E2E_CASE/../../signing/helpers.sh"
# A trusted key owned by another user: no key is trusted.
trust_key site
chown 65534 "$trusted_keys/site.pub"
list_package
sign_package "seq=1"
