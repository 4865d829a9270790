#!/usr/bin/env bash
# nicflash-package sign: a signature by a key of minisign -G -W that minisign -Vm and
# check accept, its trusted comment in the fixed form; a manifest that no longer matches
# refused; the usage errors and a missing minisign.
#
#   sign.sh <nicflash-package> <work dir>
set -euo pipefail
program=$(realpath "$1") work=$(realpath -m "$2")
source "$(dirname "$0")/common.sh"
# The manifest, as sha256sum writes it.
list_package() { (cd "$pkg" && sha256sum 7A2Cbc.bin 7A2Cmba.bin BuildVersion.txt vtrflsh2 >SHA256SUMS); }

rm -rf "$work"
mkdir -p "$work"
chmod 0755 "$work"
pkg=$work/pkg
minisign -G -W -p "$work/site.pub" -s "$work/site.key" >/dev/null

# sign: the trusted comment in its one form; minisign and check accept the signature.
fresh_package
list_package
expect "sign" 0 "nicflash-package: SHA256SUMS signed: seq=12 expires=2040-01-01T00:00:00Z release 7.14a" "" \
  "$program" sign -s "$work/site.key" --seq 12 --expires 2040-01-01T00:00:00Z --comment 'release 7.14a' "$pkg"
minisign -Vm "$pkg/SHA256SUMS" -p "$work/site.pub" -q || fail "minisign -Vm refuses the signature"
[ "$(sed -n 3p "$pkg/SHA256SUMS.minisig")" = "trusted comment: seq=12 expires=2040-01-01T00:00:00Z release 7.14a" ] ||
  fail "sign: $(sed -n 3p "$pkg/SHA256SUMS.minisig")"
key_id=$("$program" key "$work/site.pub" | cut -d' ' -f2)
expect "check of the signed package" 0 "Package verified: 4 files match SHA256SUMS."$'\n'"Package signed by trusted key $key_id: seq=12 expires=2040-01-01T00:00:00Z release 7.14a"$'\n'"nicflash-package: the package would be accepted." "" \
  "$program" check --trusted-key "$work/site.pub" "$pkg"
# The other forms: --no-seq alone, and Nd.
(cd "$pkg" && "$program" sign -s "$work/site.key" --no-seq >/dev/null) || fail "sign --no-seq"
[ "$(sed -n 3p "$pkg/SHA256SUMS.minisig")" = "trusted comment: nicflash-package" ] || fail "sign --no-seq: $(sed -n 3p "$pkg/SHA256SUMS.minisig")"
"$program" sign -s "$work/site.key" --seq 007 --expires 2d "$pkg" >"$work/out" || fail "sign --expires 2d"
grep -qE '^nicflash-package: SHA256SUMS signed: seq=7 expires=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$' "$work/out" ||
  fail "sign --expires 2d: $(cat "$work/out")"
expires=$(sed 's/.*expires=//' "$work/out")
now=$(date -u +%s)
[ $(($(date -u -d "$expires" +%s) - now - 2 * 86400)) -le 0 ] && [ $(($(date -u -d "$expires" +%s) - now - 2 * 86400)) -ge -60 ] ||
  fail "sign --expires 2d: $expires is not two days from now"

# A manifest that no longer matches is refused with the run's line; nothing is signed.
rm "$pkg/SHA256SUMS.minisig"
printf 'bootcode 3\n' >"$pkg/7A2Cbc.bin"
expect "sign of a manifest that no longer matches" 1 "Error! Package file 7A2Cbc.bin does not match SHA256SUMS." "" \
  "$program" sign -s "$work/site.key" --seq 13 "$pkg"
[ ! -e "$pkg/SHA256SUMS.minisig" ] || fail "a manifest that no longer matches was signed"
rm "$pkg/SHA256SUMS"
expect "sign without a manifest" 1 "" "nicflash-package: $pkg has no SHA256SUMS; make it first with nicflash-package manifest." \
  "$program" sign -s "$work/site.key" --seq 13 "$pkg"

# Usage errors: nothing runs.
usage="Usage: nicflash-package sign -s KEYFILE (--seq N | --no-seq) [--expires TIME] [--comment TEXT] [DIR]"
# arguments, separated by ; | the error
usage_errors=(
  "--seq;3;--comment;seq=4|--comment holds a seq= or expires= word; use --seq or --expires"
  "--seq;3;--comment;release expires=2040-01-01T00:00:00Z|--comment holds a seq= or expires= word; use --seq or --expires"
  "--seq;3;--no-seq|--seq and --no-seq exclude each other"
  "--expires;2040-01-01T00:00:00Z|--seq N or --no-seq is required"
  "--seq;1234567890123456|--seq 1234567890123456: not a number of 1 to 15 digits"
  "--seq;3;--expires;tomorrow|--expires tomorrow: not YYYY-MM-DDTHH:MM:SSZ or Nd"
)
for row in "${usage_errors[@]}"; do
  IFS='|' read -r args error <<<"$row"
  IFS=';' read -ra words <<<"$args"
  expect "sign ${args}" 2 "" "nicflash-package: $error"$'\n'"$usage" "$program" sign -s "$work/site.key" "${words[@]}" "$pkg"
done
for comment in $'a\tb' $'a\nb' $'a\033b'; do
  expect "sign --comment with a control byte" 2 "" "nicflash-package: --comment holds a $(
    case $comment in *$'\t'*) echo tab ;; *$'\n'*) echo line end ;; *) echo control byte ;; esac)"$'\n'"$usage" \
    "$program" sign -s "$work/site.key" --seq 3 --comment "$comment" "$pkg"
done
expect "sign without -s" 2 "" "nicflash-package: -s KEYFILE is required"$'\n'"$usage" "$program" sign --seq 3 "$pkg"

# Without minisign on the PATH.
fresh_package
list_package
expect "sign without minisign" 2 "" "nicflash-package: minisign is not installed (apt-get install minisign)." \
  env PATH="$work/no-bin" "$program" sign -s "$work/site.key" --seq 3 "$pkg"

[ $status -eq 0 ] && echo "sign: every case as expected"
exit $status
