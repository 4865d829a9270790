. "$E2E_CASE/../../signing/helpers.sh"
# A FIFO anyone may write at the image name, beside a signed manifest; during.sh feeds it
# as another user.
trust_key site
rm 7A2Cbc.bin
mkfifo -m 0666 7A2Cbc.bin
list_package
sign_package "seq=1"
