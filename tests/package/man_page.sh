#!/usr/bin/env bash
# A man page renders without a warning from man and groff, and has the sections and
# entries an operator looks for: every accepted option, every exit status. What each page
# must hold is chosen by its name (nicflash.8, nicflash-preview.8, nicflash-history.8).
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

case $(basename "$page") in
  nicflash.8)
    sections=(NAME SYNOPSIS DESCRIPTION OPTIONS "UPDATE PACKAGE" FILES "EXIT STATUS" SIGNALS
      ENVIRONMENT EXAMPLES "SEE ALSO")
    # Each option and pair the tool accepts.
    options=(-s -v "-?" -nomfw -crc -force -f -ncsienable -ncsidisable -iscsicfgupdate -dir
      -iscsicfgversion -vrncsi "-s -force" "-force -s")
    statuses=(0 1 171 172)
    see_also=nicflash-preview
    ;;
  nicflash-preview.8)
    sections=(NAME SYNOPSIS DESCRIPTION ARGUMENTS OPTIONS OUTPUT FILES "EXIT STATUS" EXAMPLES
      "SEE ALSO")
    options=(-n --nicflash -m --mode -o --json -j --jobs --split-variant --sim-dir --timeout
      -q --quiet -h --help)
    statuses=(0 1 2)
    see_also=nicflash
    ;;
  nicflash-history.8)
    sections=(NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES "SEE ALSO")
    options=(--dir --adapter --json --version -h --help)
    statuses=(0 1 2)
    see_also=nicflash
    ;;
  *) fail "no list of what $(basename "$page") must hold" ;;
esac

missing=()
for section in "${sections[@]}"; do
  grep -qx "$section" <<<"$text" || missing+=("section $section")
done
# As the OPTIONS section lists them: at the start of an entry or after a comma, then a
# comma, the option's argument or the end of the line.
for option in "${options[@]}"; do
  grep -qE "^ {4,}(.*, )?$(sed 's/[?.]/\\&/g' <<<"$option")(,| [a-z]+$|$)" <<<"$text" ||
    missing+=("option $option")
done
for status in "${statuses[@]}"; do
  grep -qE "^ {4,}$status( |$)" <<<"$text" || missing+=("exit status $status")
done
sed -n '/^SEE ALSO$/,/^[A-Z]/p' <<<"$text" | grep -q "$see_also(8)" || missing+=("$see_also(8) in SEE ALSO")
[ ${#missing[@]} -eq 0 ] || fail "the man page lacks: ${missing[*]}"
echo "man page: renders without warnings, $(wc -l <<<"$text") lines"
