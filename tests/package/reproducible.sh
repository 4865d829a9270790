#!/usr/bin/env bash
# Two clones of the commit checked out, in different directories with their build trees
# in different places, built and packed with no SOURCE_DATE_EPOCH: every .deb and the
# .tar.gz are byte for byte the same, every file in them carries the commit's time, and
# the man pages its date. Uncommitted changes are not part of what is compared.
#
#   reproducible.sh <source dir> <work dir> <generator> <c++ compiler> <c compiler>
set -euo pipefail
. "$(dirname "$0")/common.sh"
need_commands git dpkg-deb tar cmp ar
src=$1 dir=$2/reproducible generator=$3 cxx=$4 cc=$5
top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null) || skip "$src is not a git checkout"
[ "$top" = "$(realpath "$src")" ] || skip "$src is not a git checkout of its own"
commit=$(git -C "$src" rev-parse HEAD)
epoch=$(git -C "$src" log -1 --format=%ct "$commit")
rm -rf "$dir"
mkdir -p "$dir"

# clone <source tree> <build tree>: checks the commit out and builds and packs it.
clone() {
  local tree=$1 build=$2
  git clone -q --shared --no-checkout "$src" "$tree" &&
    git -C "$tree" checkout -q --detach "$commit" &&
    env -u SOURCE_DATE_EPOCH cmake -S "$tree" -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" &&
    env -u SOURCE_DATE_EPOCH cmake --build "$build" -j 3 &&
    (cd "$build" && env -u SOURCE_DATE_EPOCH cpack -B "$build/packages")
}
one=$dir/one/nicflash second=$dir/second/a/longer/path/to/the/tree
clone "$one" "$one/build" >"$dir/one.log" 2>&1 &
first_build=$!
clone "$second" "$dir/second-build" >"$dir/second.log" 2>&1 || { cat "$dir/second.log"; fail "the second build"; }
wait "$first_build" || { cat "$dir/one.log"; fail "the first build"; }

a=$one/build/packages b=$dir/second-build/packages
names=$(cd "$a" && ls -- *.deb *.tar.gz)
[ "$names" = "$(cd "$b" && ls -- *.deb *.tar.gz)" ] || fail "the two builds made different packages"
day=$(date -u -d "@$epoch" +%F)
for name in $names; do
  if ! cmp "$a/$name" "$b/$name"; then
    # Which part differs, to start from.
    if [[ $name == *.deb ]]; then
      mkdir -p "$dir/diff/one" "$dir/diff/second"
      (cd "$dir/diff/one" && ar x "$a/$name") && (cd "$dir/diff/second" && ar x "$b/$name")
      for member in "$dir"/diff/one/*; do
        cmp -s "$member" "$dir/diff/second/$(basename "$member")" || echo "differs: $(basename "$member")"
      done
    fi
    fail "$name differs between the two builds"
  fi
  # Every entry carries the commit's time.
  if [[ $name == *.deb ]]; then
    listing=$(dpkg-deb --fsys-tarfile "$a/$name" | TZ=UTC tar -tv --full-time)
  else
    listing=$(TZ=UTC tar -tvzf "$a/$name" --full-time)
  fi
  stamp=$(date -u -d "@$epoch" '+%F %T')
  other=$(grep -vF " $stamp " <<<"$listing" || true)
  [ -z "$other" ] || fail "$name: entries not dated $stamp (the last commit): $other"
  # Each man page is dated by the commit's day.
  if [[ $name == *.deb ]]; then
    for page in $(grep -o '\./usr/share/man/[^ ]*\.gz$' <<<"$listing"); do
      dated=$(dpkg-deb --fsys-tarfile "$a/$name" | tar -xO "$page" | gzip -dc | sed -n 's/^\.TH "[^"]*" "[^"]*" "\([^"]*\)".*/\1/p')
      [ "$dated" = "$day" ] || fail "$name: $page is dated [$dated], not $day (the last commit)"
    done
  fi
done
echo "reproducible: $(echo $names) identical from two clones of $commit, dated $stamp"
