#!/usr/bin/env bash
# The .deb files and the .tar.gz made by cpack from one build: one .deb per package of the
# expected tree, each with its Debian control fields (name, version <program>-<revision of
# docs/changelog>, architecture, maintainer, description, relations, the C library
# dependency measured from its binaries) and exactly its files; the tarball holds all of
# them, byte for byte the same. Everything owned by root with the install tree's modes.
#
#   package_contents.sh <work dir> <expected tree> <version> <docs/changelog>
set -euo pipefail
. "$(dirname "$0")/common.sh"
need_commands dpkg-deb dpkg dpkg-parsechangelog tar readelf file
work=$1 expected=$2 version=$3 changelog=$4
arch=$(dpkg --print-architecture)
# The changelog is in Debian's format, every entry of it; its newest names the version.
dpkg-parsechangelog -l "$changelog" --all >/dev/null || fail "dpkg-parsechangelog cannot read $changelog"
deb_version=$(dpkg-parsechangelog -l "$changelog" -S Version)
[[ $deb_version == "$version"-[0-9]* ]] || fail "$changelog: the newest entry is $deb_version, not $version-<revision>"
split="nicflash (<< $version-2)"

# package|field|expected value ("@libc@": the C library dependency of the package's
# binaries; an empty value: the field is absent).
relations="
nicflash|Architecture|$arch
nicflash|Depends|@libc@, libssl3 (>= 3.0.0)
nicflash|Replaces|
nicflash|Breaks|
nicflash|Recommends|
nicflash|Suggests|minisign
nicflash-preview|Architecture|$arch
nicflash-preview|Depends|@libc@, libssl3 (>= 3.0.0), bubblewrap (>= 0.12.0)
nicflash-preview|Replaces|$split
nicflash-preview|Breaks|$split
nicflash-ansible|Architecture|all
nicflash-ansible|Depends|
nicflash-ansible|Replaces|$split
nicflash-ansible|Breaks|$split
nicflash-ansible|Recommends|ansible-core, nicflash-preview"

mapfile -t packages < <(tree_packages "$expected")
found=$(cd "$work/packages" && ls -- *.deb | LC_ALL=C sort)
want_names=$(for package in "${packages[@]}"; do
  grep -q "^$package|Architecture|all$" <<<"$relations" && a=all || a=$arch
  echo "${package}_${deb_version}_$a.deb"
done | LC_ALL=C sort)
[ "$found" = "$want_names" ] || fail "packages made: [$(echo $found)], expected [$(echo $want_names)]"

rm -rf "$work/deb-unpacked"
for package in "${packages[@]}"; do
  deb=$(ls "$work"/packages/"${package}"_*.deb)
  name=$(basename "$deb")
  field() { dpkg-deb --field "$deb" "$1"; }
  check_field() {
    local got
    got=$(field "$1")
    [ "$got" = "$2" ] || fail "$name: field $1: expected [$2], got [$got]"
  }
  check_field Package "$package"
  check_field Version "$deb_version"
  check_field Section admin
  field Maintainer | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' || fail "$name: field Maintainer: [$(field Maintainer)]"
  description=$(field Description)
  [ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] || fail "$name: Description lacks a long description: [$description]"

  # Its ELF files, stripped; the newest C library version any of them asks for is the
  # package's dependency.
  unpacked=$work/deb-unpacked/$package
  mkdir -p "$unpacked"
  dpkg-deb --extract "$deb" "$unpacked"
  floors=()
  while IFS= read -r -d '' path; do
    file -b "$path" | grep -q '^ELF ' || continue
    file -b "$path" | grep -q ', stripped' || fail "$name: ${path#"$unpacked"} is not stripped"
    floors+=("$(glibc_floor "$path")")
  done < <(find "$unpacked" -type f -print0)
  libc=""
  if [ ${#floors[@]} -gt 0 ]; then libc="libc6 (>= $(printf '%s\n' "${floors[@]}" | sort -V | tail -n 1))"; fi
  while IFS='|' read -r p f value; do
    [ "$p" = "$package" ] || continue
    check_field "$f" "${value//@libc@/$libc}"
  done <<<"$relations"

  # Exactly its files, compressed where Debian wants it, with the install tree's modes,
  # owned by root.
  packaged_tree "$expected" "$package" | sed 's/$/ root\/root/' >"$work/$package.expected"
  dpkg-deb --contents "$deb" | listed_files 2 >"$work/$package.files"
  diff -u --label expected --label "$name" "$work/$package.expected" "$work/$package.files" ||
    fail "$name does not hold the expected files (mode path owner)"
  gzip -dc "$unpacked/usr/share/doc/$package/changelog.Debian.gz" | cmp -s - "$changelog" ||
    fail "$name: its changelog.Debian.gz is not $changelog"
  echo "$name: ${libc:-no binaries}, $(wc -l <"$work/$package.expected") files"
done

# The tarball: every package's files in one tree, the same bytes as in the packages.
tgz=$(ls "$work"/packages/*.tar.gz)
top=$(basename "$tgz" .tar.gz)
want=$work/packaged.expected
packaged_tree "$expected" | sed 's/$/ root\/root/' >"$want"
tar -tvzf "$tgz" --numeric-owner | listed_files 1 | sed 's# 0/0$# root/root#' >"$work/tgz.files"
diff -u --label expected --label "$(basename "$tgz")" "$want" "$work/tgz.files" ||
  fail "the tarball does not hold the expected files (mode path owner)"
untarred=$work/tgz-unpacked
rm -rf "$untarred"
mkdir -p "$untarred"
tar -xzf "$tgz" -C "$untarred"
[ -d "$untarred/$top" ] || fail "the tarball's top directory is not $top"
while read -r _ path _; do
  from=$(printf '%s\n' "$work"/deb-unpacked/*/usr/"$path")
  [ -f "$from" ] || fail "$path: in no .deb"
  cmp -s "$untarred/$top/$path" "$from" || fail "$path differs between the .deb and the tarball"
done <"$want"
echo "$(basename "$tgz"): the $(wc -l <"$want") files of the packages"
