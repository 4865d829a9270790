#!/usr/bin/env bash
# A man page renders without a warning from man and groff; its sections come in the
# order every page of the tool keeps (NAME, SYNOPSIS, DESCRIPTION, OPTIONS, the page's
# own, then EXIT STATUS, FILES, ENVIRONMENT, EXAMPLES, AUTHORS, SEE ALSO); it has the
# entries an operator looks for: every accepted option, every exit status. Each literal
# block reads on the page exactly as in the source (indentation aside), line for line,
# a line ending in a backslash included, and each block of EXAMPLES passes `sh -n`:
# what an operator pastes is what the source says. What each page must hold is chosen
# by its name (nicflash.8, nicflash-preview.8, nicflash-history.8, nicflash-package.1).
#
#   man_page.sh <rendered page, or "" when scdoc was missing at configure time> <its .scd source>
set -euo pipefail
. "$(dirname "$0")/common.sh"
page=$1 source=$2
[ -n "$page" ] || skip "scdoc was not found when the build was configured: no man page built"
need_commands man
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings -l $page: $warnings"
# Wide, so that no example line is cut; no bold or underline.
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')

first=(NAME SYNOPSIS DESCRIPTION OPTIONS)
last=("EXIT STATUS" FILES ENVIRONMENT EXAMPLES AUTHORS "SEE ALSO")
case $(basename "$page") in
  nicflash.8)
    own=("UPDATE PACKAGE" SIGNALS)
    # Each option and pair the tool accepts.
    options=(-s -v "-?" -nomfw -crc -force -f -ncsienable -ncsidisable -iscsicfgupdate -dir
      -iscsicfgversion -vrncsi "-s -force" "-force -s")
    statuses=(0 1 171 172)
    see_also=nicflash-preview
    ;;
  nicflash-preview.8)
    own=(ARGUMENTS OUTPUT)
    options=(-n --nicflash -m --mode -o --json -j --jobs --split-variant --sim-dir --timeout
      -q --quiet -h --help --version)
    statuses=(0 1 2)
    see_also=nicflash
    ;;
  nicflash-history.8)
    own=()
    options=(--dir --mode --updates --adapter --json --tsv --version -h --help)
    statuses=(0 1 2)
    see_also=nicflash
    ;;
  nicflash-package.1)
    own=("SIGNING KEYS")
    options=(-s --seq --no-seq --expires --comment --trusted-keys --trusted-key --accepted-seq --at --json
      --version -h --help)
    statuses=(0 1 2)
    see_also=nicflash
    ;;
  *) fail "no list of what $(basename "$page") must hold" ;;
esac

missing=()
# Section headings: the lines that start with a capital at the margin, less the header
# and footer lines.
mapfile -t sections < <(sed '1d;$d' <<<"$text" | grep -E '^[A-Z][A-Z ]*$')
n=${#sections[@]}
order="${sections[*]:0:${#first[@]}}|${sections[*]:$((n - ${#last[@]}))}"
[ "$order" = "${first[*]}|${last[*]}" ] ||
  missing+=("the section order (got: $(printf '%s, ' "${sections[@]}"))")
middle=" ${sections[*]:${#first[@]}:$((n - ${#first[@]} - ${#last[@]}))} "
for section in "${own[@]}"; do
  [[ $middle == *" $section "* ]] || missing+=("section $section between OPTIONS and EXIT STATUS")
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

# The literal blocks of the source, one file each (the fence's own indentation taken
# off), named by their section.
blocks=$(mktemp -d)
trap 'rm -rf "$blocks"' EXIT
awk -v dir="$blocks" '
  /^# / { section = substr($0, 3) }
  /^[ \t]*```/ {
    if (!inside) { n++; inside = 1; fence = $0; sub(/```.*/, "", fence); file = sprintf("%s/%03d", dir, n); print section >(file ".section"); printf "" >file; next }
    inside = 0; close(file); next
  }
  inside { if (index($0, fence) == 1) $0 = substr($0, length(fence) + 1); print >file }
' "$source"
dedent() {
  awk '{ line[NR] = $0; if ($0 ~ /[^ ]/) { match($0, /^ */); if (min == "" || RLENGTH < min) min = RLENGTH } }
       END { for (i = 1; i <= NR; i++) print substr(line[i], min + 1) }'
}
mapfile -t page_lines <<<"$text"
at=0 count=0
for block in $(ls "$blocks" | grep -v '\.section$'); do
  count=$((count + 1))
  section=$(cat "$blocks/$block.section")
  mapfile -t want <"$blocks/$block"
  lines=${#want[@]}
  [ "$lines" -gt 0 ] || continue
  # The block starts at the next page line that reads as its first line, a lost
  # trailing backslash aside (the comparison below shows it).
  key() { sed 's/^[ \t]*//; s/[ \\]*$//' <<<"$1"; }
  head=$(key "${want[0]}")
  start=-1
  for ((i = at; i < ${#page_lines[@]}; i++)); do
    if [ "$(key "${page_lines[$i]}")" = "$head" ]; then start=$i; break; fi
  done
  [ "$start" -ge 0 ] || fail "$section, block $count: its first line is not on the page: [$head]"
  at=$((start + lines))
  got=$(printf '%s\n' "${page_lines[@]:$start:$lines}" | dedent)
  expected=$(dedent <"$blocks/$block")
  if [ "$got" != "$expected" ]; then
    diff -u --label "$(basename "$source")" --label "man -l $(basename "$page")" <(cat <<<"$expected") <(cat <<<"$got") || true
    fail "$section, block $count reads differently on the page"
  fi
  if [ "$section" = EXAMPLES ]; then
    sh -n <<<"$got" 2>"$blocks/sh.err" || fail "$section, block $count does not pass sh -n: $(cat "$blocks/sh.err")"
  fi
done
echo "man page: renders without warnings, $(wc -l <<<"$text") lines, $count literal blocks as in the source"
