. "$E2E_CASE/../../signing/helpers.sh"
# A line with one space between digest and name (sha256sum takes it; nicflash does not).
list_package
sha256sum 7A2Cbc.bin | sed "s/  / /" >>SHA256SUMS
