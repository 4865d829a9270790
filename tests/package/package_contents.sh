#!/usr/bin/env bash
# The .deb and the .tar.gz made by cpack: the Debian control fields (name, version,
# architecture, maintainer, description, the C library dependency measured from the
# binary), and the same tree in both, owned by root with the install tree's modes.
#
#   package_contents.sh <work dir> <expected tree> <version>
set -euo pipefail
. "$(dirname "$0")/common.sh"
need_commands dpkg-deb dpkg tar readelf file
work=$1 expected=$2 version=$3
deb=$(ls "$work"/packages/*.deb)
tgz=$(ls "$work"/packages/*.tar.gz)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "nicflash_${version}_${arch}.deb" ] || fail "unexpected package name $deb"

field() { dpkg-deb --field "$deb" "$1"; }
check_field() {
  local name=$1 want=$2 got
  got=$(field "$name")
  [ "$got" = "$want" ] || fail "field $name: expected [$want], got [$got]"
}
check_field Package nicflash
check_field Version "$version"
check_field Architecture "$arch"
check_field Section admin
field Maintainer | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' || fail "field Maintainer: [$(field Maintainer)]"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "Description lacks a long description: [$description]"

# The binaries of the package, stripped, with the C library dependency they declare: the
# newest C library version any of them asks for.
unpacked=$work/deb-unpacked
rm -rf "$unpacked"
dpkg-deb --extract "$deb" "$unpacked"
binaries=(usr/sbin/nicflash usr/sbin/nicflash-preview usr/lib/nicflash/vtrflsh2 usr/lib/nicflash/libzvmapi.so.6)
floors=()
for binary in "${binaries[@]}"; do
  file "$unpacked/$binary" | grep -q ', stripped' || fail "the packaged $binary is not stripped"
  floors+=("$(glibc_floor "$unpacked/$binary")")
done
floor=$(printf '%s\n' "${floors[@]}" | sort -V | tail -n 1)
check_field Depends "libc6 (>= $floor)"

# Same tree in both packages: the expected files, compressed where Debian wants it,
# with the install tree's modes, owned by root.
want=$work/packaged.expected
packaged_tree "$expected" | sed 's/$/ root\/root/' >"$want"
dpkg-deb --contents "$deb" | listed_files 2 >"$work/deb.files"
diff -u --label expected --label "$(basename "$deb")" "$want" "$work/deb.files" ||
  fail "the .deb does not hold the expected files (mode path owner)"
top=$(basename "$tgz" .tar.gz)
tar -tvzf "$tgz" --numeric-owner | listed_files 1 | sed 's# 0/0$# root/root#' >"$work/tgz.files"
diff -u --label expected --label "$(basename "$tgz")" "$want" "$work/tgz.files" ||
  fail "the tarball does not hold the expected files (mode path owner)"

untarred=$work/tgz-unpacked
rm -rf "$untarred"
mkdir -p "$untarred"
tar -xzf "$tgz" -C "$untarred"
[ -d "$untarred/$top" ] || fail "the tarball's top directory is not $top"
while read -r _ path _; do
  cmp -s "$untarred/$top/$path" "$unpacked/usr/$path" || fail "$path differs between the .deb and the tarball"
done <"$want"
echo "$(basename "$deb"): Depends libc6 (>= $floor), $(wc -l <"$want") files; $(basename "$tgz"): the same files"
