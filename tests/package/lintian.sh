#!/usr/bin/env bash
# lintian reports no error on the .deb. Its other tags are printed; the README lists the
# warnings that are left and why.
#
#   lintian.sh <work dir>
set -euo pipefail
. "$(dirname "$0")/common.sh"
need_commands lintian
work=$1
deb=$(ls "$work"/packages/*.deb)
report=$work/lintian.txt
status=0
# Its warning about running as root goes to stderr and says nothing of the package.
lintian --fail-on error --no-tag-display-limit --display-info "$deb" >"$report" 2>"$work/lintian.stderr" ||
  status=$?
cat "$report"
if grep -q '^E: ' "$report"; then
  fail "lintian reports errors on $(basename "$deb")"
fi
if [ $status -ne 0 ]; then
  cat "$work/lintian.stderr"
  fail "lintian ended with status $status"
fi
echo "lintian: no errors, $(grep -c '^W: ' "$report" || true) warnings"
