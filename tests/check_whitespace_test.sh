#!/usr/bin/env bash
# check_whitespace.py finds each kind of fault, only in the files whose rules ask for it.
#
#   check_whitespace_test.sh <check_whitespace.py> <work dir>
set -euo pipefail
checker=$1
work=$2
/usr/bin/python3 -c 'import editorconfig' 2>/dev/null || { echo "skipped: python3-editorconfig is not installed"; exit 77; }
rm -rf "$work"
mkdir -p "$work/data"
cat >"$work/.editorconfig" <<'RULES'
root = true

[*]
end_of_line = lf
insert_final_newline = true
trim_trailing_whitespace = true
indent_style = space
charset = utf-8

[data/**]
end_of_line = unset
insert_final_newline = unset
trim_trailing_whitespace = unset
indent_style = unset
charset = unset
RULES

# File, its bytes (printf format), and the fault named for it (empty: none).
cases=(
  "crlf.txt|one\r\ntwo\r\n|a carriage return (line ends are LF) (line 1, 2)"
  "blank.txt|one \ntwo\t\nthree\n|blanks at the line end (line 1, 2)"
  "tab.txt|  ok\n\tno\n \tno\nmid\tok\n|a tab in the indentation (indent with spaces) (line 2, 3)"
  "final.txt|one\ntwo|no line end at the end of the file (line 2)"
  "latin1.txt|one\ncaf\xe9\n|bytes that are not UTF-8 (line 2)"
  "many.txt|1 \n2 \n3 \n4 \n5 \n6 \n7 \n|blanks at the line end (line 1, 2, 3, 4, 5 and 2 more)"
  "good.txt|  caf\xc3\xa9\n|"
  "empty.txt||"
  # Data keeps whatever bytes it has.
  "data/seed|\tcaf\xe9 \r\n\xff|"
)
faulty=0
for row in "${cases[@]}"; do
  IFS='|' read -r file bytes fault <<<"$row"
  # shellcheck disable=SC2059
  printf "$bytes" >"$work/$file"
  if [ -n "$fault" ]; then faulty=$((faulty + 1)); fi
done

status=0
out=$(/usr/bin/python3 "$checker" "$work") || status=$?
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}
[ $status = 1 ] || fail "exit status $status instead of 1"
for row in "${cases[@]}"; do
  IFS='|' read -r file bytes fault <<<"$row"
  named=$(grep -F "$file: " <<<"$out" || true)
  expected=${fault:+$file: $fault}
  [ "$named" = "$expected" ] || fail "$file: named as \"$named\" instead of \"$expected\""
done
grep -qx "$faulty of $((${#cases[@]} + 1)) files break the whitespace rules of .editorconfig" <<<"$out" ||
  fail "the summary does not count $faulty faulty files"
if [ $failed = 1 ]; then
  echo "output:"
  echo "$out"
fi
exit $failed
