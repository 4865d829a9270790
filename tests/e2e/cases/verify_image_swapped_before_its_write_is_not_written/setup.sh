. "$E2E_CASE/../../signing/helpers.sh"
# A verified package whose bootcode image is replaced after the verification: hashed again
# right before its write, it is not written, and the results give the digest measured.
trust_key site
list_package
sign_package "seq=1"
