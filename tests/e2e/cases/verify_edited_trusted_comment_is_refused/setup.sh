. "$E2E_CASE/../../signing/helpers.sh"
# The trusted comment raised after signing: the global signature no longer holds.
trust_key site
list_package
sign_package "seq=1"
sed -i "s/^trusted comment: seq=1$/trusted comment: seq=99/" SHA256SUMS.minisig
