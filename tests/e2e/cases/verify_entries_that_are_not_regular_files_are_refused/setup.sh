. "$E2E_CASE/../../signing/helpers.sh"
# Links, a FIFO and a subdirectory beside a signed manifest: each is told, none followed,
# nothing written.
trust_key site
plant_entries_that_are_not_regular_files
list_package
sign_package "seq=1"
