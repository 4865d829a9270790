. "$E2E_CASE/../../signing/helpers.sh"
# A manifest on a machine without trusted keys: checksums only.
list_package
