# A silent run refused: standard output stays empty, the refusal goes to standard error
# as well as to the log, which is as in a run that is not silent.
. "$E2E_CASE/../../signing/helpers.sh"
# Files added beside a signed manifest, each named; the run's own log names are not.
trust_key site
list_package
sign_package "seq=1"
echo extra >zz-notes.txt
echo extra >7A2Cmba.bin
echo "an earlier log" >korvfwup.log
