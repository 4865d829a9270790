. "$E2E_CASE/../../signing/helpers.sh"
# A trusted comment with two seq= words: which one would count is not guessed.
trust_key site
list_package
sign_package "release 7.14a seq=5 seq=900"
