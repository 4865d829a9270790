#!/usr/bin/env bash
# Each host's scratch package binds the package's files instead of copying them: a probe
# package's own nicflash reports the statfs of its package directory, its mounts and
# what it sees of each file. The files show as a copy would (names, sizes, contents,
# root's, the copy's mode) and are read-only binds; the scratch tmpfs holds less than the
# package; and the second host of the same sandbox sees the same.
#
#   preview_scratch_package.sh <nicflash-preview> <vtrflsh2> <workroot>
set -euo pipefail
source "$(dirname "$(realpath "$0")")/preview_script_start.sh" "preview scratch package" preview-scratch-package "$@"
start_package_and_fleet web1 web2
package=$work/package
# 64 MiB, sparse: a copy in the scratch tmpfs would take all of it.
truncate -s 64M "$package/7A10mfw1.bin"
printf 'image' >"$package/other-owner.bin"
chown 1000:1000 "$package/other-owner.bin"
printf 'read only' >"$package/read-only.bin"
chmod 0444 "$package/read-only.bin"
printf '#!/bin/sh\n' >"$package/script.sh"
chmod 0755 "$package/script.sh"

# One line on standard error, which the report gives as the host's reason.
cat >"$package/nicflash" <<'PROBE'
#!/bin/bash
used=$(stat -f -c '%b %f %S' . | (read -r blocks free size; echo $(((blocks - free) * size))))
# The sandbox has no /etc, so no awk: its alternatives link leads there.
binds=$(while read -r _ _ _ _ point options _; do
  [[ $point == /tmp/nicflash-preview/package/* ]] && echo "${point##*/} ${options%%,*}"
done </proc/self/mountinfo | sort | tr '\n' ',')
files=$(for f in *; do echo "$(stat -c '%n %s %u:%g %a' "$f") $(sha256sum <"$f" | cut -c1-8)"; done | tr '\n' ',')
echo "host $(hostname) used $used binds $binds files $files" >&2
exit 1
PROBE
chmod 0755 "$package/nicflash"

unshare -m --propagation private bash -c '
  set -euo pipefail
  . "$1/../../tools/private-mounts.sh"
  private_mounts "$2"
  cd "$2"
  status=0
  env -i PATH=/usr/bin:/bin LC_ALL=C "$3" -q -j 1 -o report.json package fleet >stdout 2>stderr || status=$?
  echo "$status" >status
' scratch "$here" "$work" "$preview"

failed=0
fail() { echo "--- preview scratch package: $*"; failed=1; }
[ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status"), expected 1"
[ -s "$work/stderr" ] && fail "standard error: $(cat "$work/stderr")"
# What a copy would show of each file, from the package itself: a copy is root's, with
# the owner's read and write added to the file's mode.
want_files=$(cd "$package" && for f in *; do
  mode=$(stat -c %a "$f")
  case $f in
    nicflash | vtrflsh2) continue ;;
    read-only.bin) mode=644 ;;
  esac
  echo "$f $(stat -c %s "$f") 0:0 $mode $(sha256sum <"$f" | cut -c1-8)"
done)
package_bytes=$(du -b --apparent-size -s "$package" | cut -f1)
for host in web1 web2; do
  line=$(jq -r --arg h "$host" '.hosts[] | select(.host == $h) | .error' "$work/report.json")
  line=${line#the run left no results file; nicflash ended with exit status 1: }
  [[ $line == "host $host used "* ]] || { fail "$host: $line"; continue; }
  used=$(sed 's/.* used \([0-9]*\) .*/\1/' <<<"$line")
  [ "$used" -lt "$package_bytes" ] || fail "$host: the scratch tmpfs holds $used bytes, the package $package_bytes"
  # Every file, the program and the simulated tool too, but the one a bind cannot show as
  # its copy: a read-only bind.
  binds=$(sed 's/.* binds \(.*\) files .*/\1/' <<<"$line")
  [ "$binds" = "7A10mfw1.bin ro,BuildVersion.txt ro,nicflash ro,other-owner.bin ro,script.sh ro,vtrflsh2 ro," ] ||
    fail "$host: bound: $binds"
  files=$(sed 's/.* files //' <<<"$line" | tr ',' '\n' | grep -v '^nicflash \|^vtrflsh2 ')
  [ "$files" = "$want_files" ] || fail "$host: files seen:"$'\n'"$files"$'\n'"expected:"$'\n'"$want_files"
done

[ $failed -eq 0 ] && echo "preview scratch package: passed"
exit $failed
