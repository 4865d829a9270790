. "$E2E_CASE/../../signing/helpers.sh"
# The same entries beside a manifest that no key signed: refused all the same.
plant_entries_that_are_not_regular_files
list_package
