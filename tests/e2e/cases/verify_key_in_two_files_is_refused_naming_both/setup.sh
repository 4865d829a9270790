. "$E2E_CASE/../../signing/helpers.sh"
# The site key installed a second and a third time under other names, beside a key its
# group could replace: no key is trusted, and each line says what is wrong with its files.
trust_key site
trust_key site site-2026.pub
trust_key site 00-site-copy.pub
trust_key other
chmod g+w "$trusted_keys/other.pub"
list_package
sign_package "seq=1"
