#!/usr/bin/env bash
# The man page renders without a warning from man and groff, and has the sections and
# entries an operator looks for: every accepted option, every exit status.
#
#   man_page.sh <rendered page, or "" when scdoc was missing at configure time>
set -euo pipefail
. "$(dirname "$0")/common.sh"
page=$1
[ -n "$page" ] || skip "scdoc was not found when the build was configured: no man page built"
need_commands man
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings -l $page: $warnings"
text=$(LC_ALL=C.UTF-8 MANWIDTH=120 man -E UTF-8 -l "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')

missing=()
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "UPDATE PACKAGE" FILES "EXIT STATUS" SIGNALS \
  ENVIRONMENT EXAMPLES "SEE ALSO"; do
  grep -qx "$section" <<<"$text" || missing+=("section $section")
done
# Each option and pair the tool accepts, as the OPTIONS section lists it.
for option in -s -v "-?" -nomfw -crc -force -f -ncsienable -ncsidisable -iscsicfgupdate -dir \
  -iscsicfgversion -vrncsi "-s -force" "-force -s"; do
  grep -qE "^ {4,}(.*, )?$(sed 's/[?.]/\\&/g' <<<"$option")(,|$)" <<<"$text" || missing+=("option $option")
done
for status in 0 1 171 172; do
  grep -qE "^ {4,}$status( |$)" <<<"$text" || missing+=("exit status $status")
done
[ ${#missing[@]} -eq 0 ] || fail "the man page lacks: ${missing[*]}"
echo "man page: renders without warnings, $(wc -l <<<"$text") lines"
