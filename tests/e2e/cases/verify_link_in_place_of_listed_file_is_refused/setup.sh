. "$E2E_CASE/../../signing/helpers.sh"
# A link to a file of the same content is no listed file: nothing is followed.
trust_key site
list_package
sign_package "seq=1"
cp 7A2Cbc.bin "$E2E_WORK/elsewhere.bin"
ln -sf "$E2E_WORK/elsewhere.bin" 7A2Cbc.bin
