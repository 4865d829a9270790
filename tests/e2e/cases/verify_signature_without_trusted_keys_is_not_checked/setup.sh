. "$E2E_CASE/../../signing/helpers.sh"
# Without trusted keys a signature is not read, whatever it holds.
list_package
echo "not a signature" >SHA256SUMS.minisig
