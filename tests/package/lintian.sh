#!/usr/bin/env bash
# lintian reports no error on the .deb files, no hardening tag at any level, and every warning
# it gives is one the README lists (with its reason). All its tags are printed.
#
#   lintian.sh <work dir> <README.md>
set -euo pipefail
. "$(dirname "$0")/common.sh"
need_commands lintian
work=$1 readme=$2
debs=("$work"/packages/*.deb)
[ -e "${debs[0]}" ] || fail "no .deb in $work/packages"
report=$work/lintian.txt
status=0
# Its warning about running as root goes to stderr and says nothing of the package.
lintian --fail-on error --no-tag-display-limit --display-info "${debs[@]}" >"$report" 2>"$work/lintian.stderr" ||
  status=$?
cat "$report"
if grep -q '^E: ' "$report"; then
  fail "lintian reports errors"
fi
if [ $status -ne 0 ]; then
  cat "$work/lintian.stderr"
  fail "lintian ended with status $status"
fi
unlisted=()
for tag in $(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' "$report" | sort -u); do
  grep -qF "\`$tag\`" "$readme" || unlisted+=("$tag")
done
hardening=$(sed -n 's/^[A-Z]: [^:]*: \(hardening-[^ ]*\).*/\1/p' "$report" | sort -u)
[ -z "$hardening" ] || fail "lintian finds binaries not hardened: $(echo $hardening)"
[ ${#unlisted[@]} -eq 0 ] || fail "lintian warnings the README does not list: ${unlisted[*]}"
echo "lintian: no errors, $(grep -c '^W: ' "$report" || true) warnings"
