#!/usr/bin/env bash
# nicflash-package check and key, as a release engineer and a controller's user run them:
# keys made by minisign -G -W, --trusted-key as a user who is not root, a --trusted-keys
# directory that does not exist, --at on either side of expires=, --accepted-seq holding
# a higher seq than the package's, --json, and key over a good and a bad file.
#
#   check_and_key.sh <nicflash-package> <work dir>
set -euo pipefail
program=$(realpath "$1") work=$(realpath -m "$2")
user=65534
source "$(dirname "$0")/common.sh"
as_user() { setpriv --reuid "$user" --regid "$user" --clear-groups -- "$@"; }

rm -rf "$work"
mkdir -p "$work/keys" "$work/pkg"
chmod 0755 "$work"
minisign -G -W -p "$work/keys/site.pub" -s "$work/keys/site.key" >/dev/null
key_id=$(sed -n '2p' "$work/keys/site.pub" | base64 -d | od -An -tx1 -j2 -N8 | tr -d ' \n' |
  sed -E 's/(..)(..)(..)(..)(..)(..)(..)(..)/\8\7\6\5\4\3\2\1/' | tr a-f A-F)
pkg=$work/pkg
printf 'image\n' >"$pkg/7A2Cbc.bin"
printf '7.14a\n' >"$pkg/BuildVersion.txt"
printf '#!/bin/sh\n' >"$pkg/vtrflsh2"
chmod 0755 "$pkg/vtrflsh2"
(cd "$pkg" && sha256sum 7A2Cbc.bin BuildVersion.txt vtrflsh2 >SHA256SUMS)
minisign -S -s "$work/keys/site.key" -m "$pkg/SHA256SUMS" -t "seq=12 expires=2040-01-01T00:00:00Z" >/dev/null
accepted="nicflash-package: the package would be accepted."
verified="Package verified: 3 files match SHA256SUMS."
signed="Package signed by trusted key $key_id: seq=12 expires=2040-01-01T00:00:00Z"

# key: one line per file, a refusal for a file that is no public key.
printf 'untrusted comment: no key\nAAAA\n' >"$work/keys/bad.pub"
expect "key over a good and a bad file" 1 "$work/keys/site.pub $key_id" \
  "nicflash-package: $work/keys/bad.pub is not a minisign public key." \
  "$program" key "$work/keys/site.pub" "$work/keys/bad.pub"

# A controller run by a user: its own copy of the key and its own unpacked package.
chown -R "$user:$user" "$work/keys" "$pkg"
expect "--trusted-key as a user" 0 "$verified"$'\n'"$signed"$'\n'"$accepted" "" \
  as_user "$program" check --trusted-key "$work/keys/site.pub" "$pkg"
# Root runs the same check over the user's package: another user's directory is refused,
# as on a server.
expect "the user's package judged by root" 1 \
  "Error! The package directory $pkg can be changed by other users; no firmware update can run from it."$'\n'"nicflash-package: the package would be refused (package-directory-unsafe)." "" \
  "$program" check --trusted-key "$work/keys/site.pub" "$pkg"
chown -R 0:0 "$work/keys" "$pkg"
chmod g+w "$work/keys/site.pub"
expect "a group-writable --trusted-key" 1 \
  "Error! Trusted key $work/keys/site.pub is not owned by root or is writable by other users; no package can be trusted."$'\n'"nicflash-package: the package would be refused (trusted-key-unsafe)." "" \
  "$program" check --trusted-key "$work/keys/site.pub" "$pkg"
chmod g-w "$work/keys/site.pub"
# Only a plain file is a key: a link is refused, and so are two files of one key.
ln -s site.pub "$work/keys/link.pub"
cp "$work/keys/site.pub" "$work/keys/copy.pub"
unsafe_key() { echo "Error! Trusted key $1 is not owned by root or is writable by other users; no package can be trusted."; }
expect "--trusted-key of a link" 1 "$(unsafe_key "$work/keys/link.pub")"$'\n'"nicflash-package: the package would be refused (trusted-key-unsafe)." "" \
  "$program" check --trusted-key "$work/keys/site.pub" --trusted-key "$work/keys/link.pub" "$pkg"
expect "--trusted-key of one key twice" 1 "Error! Trusted keys $work/keys/copy.pub and $work/keys/site.pub hold the same key $key_id; keep one file per key."$'\n'"nicflash-package: the package would be refused (trusted-key-unsafe)." "" \
  "$program" check --trusted-key "$work/keys/site.pub" --trusted-key "$work/keys/copy.pub" "$pkg"
rm "$work/keys/link.pub" "$work/keys/copy.pub"

# A --trusted-keys directory given must be there: a typo never turns the check off.
usage="Usage: nicflash-package check [--trusted-keys DIR | --trusted-key FILE...] [--accepted-seq DIR] [--at TIME] [--json] [PKGDIR]"
expect "a missing --trusted-keys directory" 2 "" \
  "nicflash-package: --trusted-keys $work/no-such-keys: no such directory"$'\n'"$usage" \
  "$program" check --trusted-keys "$work/no-such-keys" "$pkg"
mkdir -p "$work/trusted"
cp "$work/keys/site.pub" "$work/trusted/"
expect "--trusted-keys of a directory" 0 "$verified"$'\n'"$signed"$'\n'"$accepted" "" \
  "$program" check --trusted-keys "$work/trusted" "$pkg"

# --at before and after expires=, in both of its forms.
expect "--at before expires=" 0 "$verified"$'\n'"$signed"$'\n'"$accepted" "" \
  "$program" check --trusted-key "$work/keys/site.pub" --at 2039-12-31T23:59:59Z "$pkg"
expect "--at after expires=" 1 \
  "Error! The package signature expired at 2040-01-01T00:00:00Z."$'\n'"nicflash-package: the package would be refused (package-expired)." "" \
  "$program" check --trusted-key "$work/keys/site.pub" --at 2040-01-01T00:00:01Z "$pkg"
expect "--at N days after expires=" 1 \
  "Error! The package signature expired at 2040-01-01T00:00:00Z."$'\n'"nicflash-package: the package would be refused (package-expired)." "" \
  "$program" check --trusted-key "$work/keys/site.pub" --at 10000d "$pkg"
expect "--at of no time" 2 "" "nicflash-package: --at 2040-13-01T00:00:00Z: not YYYY-MM-DDTHH:MM:SSZ or Nd"$'\n'"$usage" \
  "$program" check --at 2040-13-01T00:00:00Z "$pkg"

# --accepted-seq is only read: a higher seq accepted refuses the package, nothing changes.
mkdir -p "$work/seq"
printf '13\n' >"$work/seq/$key_id"
expect "--accepted-seq with a higher seq" 1 \
  "Error! The package sequence number 12 is lower than 13, already accepted from key $key_id."$'\n'"nicflash-package: the package would be refused (package-rollback)." "" \
  "$program" check --trusted-key "$work/keys/site.pub" --accepted-seq "$work/seq" "$pkg"
printf '11\n' >"$work/seq/$key_id"
expect "--accepted-seq with a lower seq" 0 "$verified"$'\n'"$signed"$'\n'"$accepted" "" \
  "$program" check --trusted-key "$work/keys/site.pub" --accepted-seq "$work/seq" "$pkg"
[ "$(cat "$work/seq/$key_id")" = 11 ] || fail "--accepted-seq: the state was written"
[ "$(ls "$work/seq")" = "$key_id" ] || fail "--accepted-seq: files were added: $(ls "$work/seq")"

# --json: one object; lines without their line ends; the results file's package shape.
"$program" check --json --trusted-key "$work/keys/site.pub" --at 2040-02-01T00:00:00Z "$pkg" >"$work/json" &&
  fail "--json of a refused package ended with 0"
jq -e --arg id "$key_id" '
  (keys_unsorted == ["accepted", "error", "lines", "package"]) and .accepted == false and
  .error == "package-expired" and .lines == ["Error! The package signature expired at 2040-01-01T00:00:00Z."] and
  (.package | keys_unsorted == ["manifest", "manifest_sha256", "files_verified", "signature"]) and
  .package.manifest == "package-expired" and .package.signature.key_id == $id and .package.signature.seq == 12
' "$work/json" >/dev/null || fail "--json: $(cat "$work/json")"

# Usage errors and a directory that cannot be opened.
expect "two ways to give keys" 2 "" "nicflash-package: --trusted-keys and --trusted-key exclude each other"$'\n'"$usage" \
  "$program" check --trusted-keys "$work/trusted" --trusted-key "$work/keys/site.pub" "$pkg"
expect "a missing package directory" 2 "" "nicflash-package: cannot open $work/gone: No such file or directory" \
  "$program" check "$work/gone"
expect "no command" 2 "" "nicflash-package: no command given"$'\n'"Usage: nicflash-package manifest|sign|check|key ARGUMENTS... (nicflash-package --help)" \
  "$program"

[ $status -eq 0 ] && echo "check and key: every case as expected"
exit $status
