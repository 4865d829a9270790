#!/usr/bin/env bash
# Builds the packages of the commit named in tests/package/previous_release, from the
# clone's own history (git archive: offline, the clone left untouched), into
# <work>/previous/packages. A build already there for that commit is kept. Without that
# commit (no git, a shallow clone) it writes the reason to <work>/previous/unavailable
# and passes: the install check then says it could not try the upgrade.
#
#   previous_release.sh <source dir> <work dir> <generator> <c++ compiler> <c compiler>
set -euo pipefail
. "$(dirname "$0")/common.sh"
if [ $# -ne 5 ]; then
  echo "usage: $0 <source dir> <work dir> <generator> <c++ compiler> <c compiler>" >&2
  exit 2
fi
src=$1 dir=$2/previous
commit=$(grep -v '^#' "$(dirname "$0")/previous_release" | head -n 1)
mkdir -p "$dir"
rm -f "$dir/unavailable"
if [ -f "$dir/built" ] && [ "$(cat "$dir/built")" = "$commit" ] && ls "$dir"/packages/*.deb >/dev/null 2>&1; then
  echo "previous release $commit: already built"
  ls "$dir"/packages/*.deb
  exit 0
fi
rm -rf "$dir/src" "$dir/build" "$dir/packages" "$dir/built"
if ! command -v git >/dev/null || ! git -C "$src" cat-file -e "$commit^{commit}" 2>/dev/null; then
  echo "the commit $commit is not in $src's history (no git, or a shallow clone)" | tee "$dir/unavailable"
  exit 0
fi
mkdir -p "$dir/src"
git -C "$src" archive "$commit" | tar -x -C "$dir/src"
log=$dir/build.log
if ! {
  cmake -S "$dir/src" -B "$dir/build" -G "$3" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$4" -DCMAKE_C_COMPILER="$5" -DNICFLASH_TESTS=OFF &&
    cmake --build "$dir/build" -j 4 &&
    (cd "$dir/build" && cpack -G DEB -B "$dir/packages")
} >"$log" 2>&1; then
  cat "$log"
  fail "release build or cpack of the previous release $commit (output above)"
fi
echo "$commit" >"$dir/built"
rm -rf "$dir/src" "$dir/build"
ls "$dir"/packages/*.deb
