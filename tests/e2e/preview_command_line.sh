#!/usr/bin/env bash
# Command lines nicflash-preview refuses before it previews anything: exit status 2 and
# the reason on standard error, nothing written anywhere.
#
#   preview_command_line.sh <nicflash-preview> <nicflash> <workroot>
set -euo pipefail
preview=$(realpath "$1")
nicflash=$(realpath "$2")
work="$(realpath -m "$3")/preview-command-line"
rm -rf "$work"
mkdir -p "$work/pkg/images/old" "$work/bare" "$work/fleet/web1"
ln -s pkg/images "$work/images-link"
cp "$nicflash" "$work/pkg/nicflash"
echo '{}' >"$work/fleet/web1/korvfwup.json"
cd "$work"

# Each row: expected text on standard error | arguments (one word each).
cases=(
  "a package directory and at least one results file|pkg"
  "unknown mode update-all|--mode update-all pkg fleet"
  "--jobs needs a number above 0|-j 0 pkg fleet"
  "--split-variant takes both, copper or serdes|--split-variant fibre pkg fleet"
  "the package nowhere is not a directory|nowhere fleet"
  "the package holds no nicflash program; give one with --nicflash|bare fleet"
  "the JSON report would be written into the package directory|-o pkg/report.json pkg fleet"
  "the JSON report would be written into the package directory|-o ./pkg/../pkg/r.json pkg fleet"
  "the JSON report would be written into the package directory|-o pkg/images/old/r.json pkg fleet"
  "the JSON report would be written into the package directory|-o pkg/images/new/r.json pkg fleet"
  "the JSON report would be written into the package directory|-o images-link/r.json pkg fleet"
  "the JSON report would be written into the package directory|-o pkg pkg fleet"
  "the ready hosts file would be written into the package directory|--ready-hosts pkg/ready pkg fleet"
  "the failing hosts file would be written into the package directory|--failing-hosts images-link/f pkg fleet"
  "--max-age takes a number and s, m, h, d or w (for example 7d)|--max-age 7 pkg fleet"
  "--max-age takes a number and s, m, h, d or w (for example 7d)|--max-age 7y pkg fleet"
  "--max-age takes a number and s, m, h, d or w (for example 7d)|--max-age -1d pkg fleet"
  "--max-age takes a number and s, m, h, d or w (for example 7d)|--max-age 1.5d pkg fleet"
  "cannot read missing.json|pkg missing.json"
  "host web1 is given twice|pkg fleet fleet/web1/korvfwup.json"
)
failed=0
for row in "${cases[@]}"; do
  want=${row%%|*}
  read -r -a args <<<"${row#*|}"
  status=0
  "$preview" "${args[@]}" >stdout 2>stderr || status=$?
  if [ "$status" != 2 ] || ! grep -qF -- "$want" stderr || [ -s stdout ]; then
    echo "--- ${row#*|}: status $status, expected 2 and \"$want\" on standard error; got:"
    cat stdout stderr
    failed=1
  fi
done
if [ "$(cd pkg && find . | sort | tr '\n' ' ')" != ". ./images ./images/old ./nicflash " ]; then
  echo "--- the package directory was written to: $(cd pkg && find . | tr '\n' ' ')"
  failed=1
fi
[ $failed -eq 0 ] && echo "preview command lines: passed"
exit $failed
