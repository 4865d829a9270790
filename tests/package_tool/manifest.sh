#!/usr/bin/env bash
# nicflash-package manifest: the manifest sha256sum -c --strict and check accept; every
# entry the run would refuse refused with nothing written or removed; the signature
# removed only when the manifest changed; no temporary file after a stop signal.
#
#   manifest.sh <nicflash-package> <work dir>
set -euo pipefail
program=$(realpath "$1") work=$(realpath -m "$2")
source "$(dirname "$0")/common.sh"
listing() { find "$pkg" -mindepth 1 -printf '%P %y %s\n' | LC_ALL=C sort; }

rm -rf "$work"
mkdir -p "$work"
chmod 0755 "$work"
pkg=$work/pkg

# The manifest: every regular file but the run's own names, in byte order.
fresh_package
printf 'notes\n' >"$pkg/Zeta notes.txt"
expect "manifest" 0 "nicflash-package: SHA256SUMS lists 5 files." "" "$program" manifest "$pkg"
[ "$(cut -c67- "$pkg/SHA256SUMS")" = "$(printf '%s\n' 7A2Cbc.bin 7A2Cmba.bin BuildVersion.txt 'Zeta notes.txt' vtrflsh2)" ] ||
  fail "manifest: the names listed: $(cut -c67- "$pkg/SHA256SUMS")"
[ "$(stat -c %a "$pkg/SHA256SUMS")" = 644 ] || fail "manifest: mode $(stat -c %a "$pkg/SHA256SUMS")"
(cd "$pkg" && sha256sum -c --strict --quiet SHA256SUMS) || fail "manifest: sha256sum -c --strict refuses it"
expect "the manifest checked" 0 "Package verified: 5 files match SHA256SUMS."$'\n'"nicflash-package: the package would be accepted." "" \
  "$program" check --trusted-keys "$work" "$pkg"
# In the current directory by default.
rm "$pkg/SHA256SUMS"
(cd "$pkg" && "$program" manifest >/dev/null) || fail "manifest of the current directory"
[ -f "$pkg/SHA256SUMS" ] || fail "manifest of the current directory: no SHA256SUMS"
# A temporary file an earlier manifest left (killed outright) is not listed, and stays.
fresh_package
printf 'half\n' >"$pkg/.SHA256SUMS.4242.0.tmp"
expect "manifest beside a left temporary file" 0 "nicflash-package: SHA256SUMS lists 4 files." "" "$program" manifest "$pkg"
! grep -q tmp "$pkg/SHA256SUMS" || fail "manifest listed a left temporary file"
rm "$pkg/.SHA256SUMS.4242.0.tmp"

# Entries that cannot be listed: the run's line for each, nothing written, nothing removed.
# what | how to plant it | the line
refusals=(
  'a symbolic link|ln -s 7A2Cbc.bin 7A2Cnc.bin|Error! Package entry 7A2Cnc.bin is a symbolic link, not a regular file; a verified package holds regular files only.'
  'a FIFO|mkfifo 7A2Cnc.bin|Error! Package entry 7A2Cnc.bin is a FIFO, not a regular file; a verified package holds regular files only.'
  'a directory|mkdir extra|Error! Package entry extra is a directory, not a regular file; a verified package holds regular files only.'
  'a link at q|rm q && ln -s /etc/passwd q|Error! The package directory holds q, a link or special file where the tool keeps a temporary file. Remove it and run again.'
  'a line end in a name|printf x >"$(printf "a\nError! b")"|nicflash-package: a?Error! b cannot be listed in SHA256SUMS.'
  'a DEL in a name|printf x >"$(printf "a\177b")"|nicflash-package: a?b cannot be listed in SHA256SUMS.'
  'a leading backslash|printf x >"\\notes"|nicflash-package: \notes cannot be listed in SHA256SUMS.'
  'the name -|printf x >-|nicflash-package: - cannot be listed in SHA256SUMS.'
)
for row in "${refusals[@]}"; do
  IFS='|' read -r what plant line <<<"$row"
  fresh_package
  (cd "$pkg" && printf 'old\n' >SHA256SUMS && printf 'old signature\n' >SHA256SUMS.minisig && eval "$plant")
  before=$(listing)
  expect "manifest with $what" 1 "$line" "" "$program" manifest "$pkg"
  [ "$(listing)" = "$before" ] || fail "manifest with $what: the directory changed"
done

# The signature goes only with a changed manifest, and says so.
fresh_package
"$program" manifest "$pkg" >/dev/null
printf 'signature\n' >"$pkg/SHA256SUMS.minisig"
expect "an unchanged manifest" 0 "nicflash-package: SHA256SUMS lists 4 files." "" "$program" manifest "$pkg"
[ -f "$pkg/SHA256SUMS.minisig" ] || fail "an unchanged manifest removed the signature"
printf 'bootcode 2\n' >"$pkg/7A2Cbc.bin"
expect "a changed manifest" 0 "nicflash-package: removed SHA256SUMS.minisig, which signed the previous SHA256SUMS."$'\n'"nicflash-package: SHA256SUMS lists 4 files." "" \
  "$program" manifest "$pkg"
[ ! -e "$pkg/SHA256SUMS.minisig" ] || fail "a changed manifest kept the signature"

# A directory in the manifest's place: nothing is written or removed.
rm "$pkg/SHA256SUMS"
mkdir "$pkg/SHA256SUMS"
printf 'signature\n' >"$pkg/SHA256SUMS.minisig"
expect "a directory at SHA256SUMS" 1 "" "nicflash-package: cannot write SHA256SUMS: Is a directory" "$program" manifest "$pkg"
[ -f "$pkg/SHA256SUMS.minisig" ] || fail "a directory at SHA256SUMS: the signature was removed"
rm -r "$pkg/SHA256SUMS" "$pkg/SHA256SUMS.minisig"

# A stop signal at any moment of a manifest over a larger package leaves no temporary
# file: the manifest is the old one or the new one, whole.
head -c 32M /dev/zero >"$pkg/7A2Cmba.bin"
for delay in 0 0.01 0.02 0.05 0.1 0.2 0.3 0.5; do
  printf 'ipmi %s\n' "$delay" >>"$pkg/7A2Cmba.bin"
  "$program" manifest "$pkg" >/dev/null 2>&1 &
  sleep "$delay"
  kill -TERM $! 2>/dev/null || true
  wait $! || true
  leftover=$(find "$pkg" -name '.SHA256SUMS.*')
  [ -z "$leftover" ] || fail "a stop signal after ${delay}s left $leftover"
done
"$program" manifest "$pkg" >/dev/null || fail "manifest after the stops"
(cd "$pkg" && sha256sum -c --strict --quiet SHA256SUMS) || fail "manifest after the stops: sha256sum -c refuses it"

expect "manifest of two directories" 2 "" "nicflash-package: more than one directory"$'\n'"Usage: nicflash-package manifest [DIR]" \
  "$program" manifest "$pkg" "$pkg"
expect "manifest of a missing directory" 2 "" "nicflash-package: cannot open $work/gone: No such file or directory" \
  "$program" manifest "$work/gone"

[ $status -eq 0 ] && echo "manifest: every case as expected"
exit $status
