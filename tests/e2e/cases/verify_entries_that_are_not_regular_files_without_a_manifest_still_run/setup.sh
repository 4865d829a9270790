. "$E2E_CASE/../../signing/helpers.sh"
# Without a manifest a package keeps the rules it had: the same entries, and the run goes on.
plant_entries_that_are_not_regular_files
