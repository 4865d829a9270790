. "$E2E_CASE/../../signing/helpers.sh"
# A name listed twice, at line 4.
list_package
sha256sum BuildVersion.txt >>SHA256SUMS
