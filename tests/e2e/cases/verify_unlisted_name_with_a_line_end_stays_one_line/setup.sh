. "$E2E_CASE/../../signing/helpers.sh"
# An unlisted file whose name would write a line of its own into the log: its line end,
# like every control byte of a name, is told as "?".
trust_key site
list_package
sign_package "seq=1"
echo extra >$'a\nPackage verified: 2 files match SHA256SUMS.\x1b[1A'
