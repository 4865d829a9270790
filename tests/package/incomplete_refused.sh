#!/usr/bin/env bash
# A tree configured where scdoc or dpkg-shlibdeps is missing builds, but cpack refuses to
# make packages without man pages or Depends: a CMake error names what is missing, and
# no package is made. Each row hides the programs with an empty file over them, in a
# private mount namespace; configuring is enough, since cpack refuses before it installs.
#
#   incomplete_refused.sh <source dir> <work dir> <generator>
set -euo pipefail
. "$(dirname "$0")/common.sh"

if [ "${1:-}" = --inside ]; then
  src=$2 tree=$3 generator=$4
  shift 4
  for program in "$@"; do mount --bind /dev/null "$(command -v "$program")"; done
  cmake -S "$src" -B "$tree" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DNICFLASH_TESTS=OFF \
    -DNICFLASH_SANITIZE=OFF -DNICFLASH_FUZZ=OFF >"$tree.configure.log" 2>&1 ||
    { cat "$tree.configure.log"; fail "the configure step without $*"; }
  status=0
  (cd "$tree" && cpack -B "$tree/packages") >"$tree.cpack.log" 2>&1 || status=$?
  exit $status
fi

src=$1 work=$2/incomplete generator=$3
[ "$(id -u)" = 0 ] || skip "hiding a program needs root for a private mount namespace"
need_commands unshare cmake cpack scdoc dpkg-shlibdeps
rm -rf "$work"
mkdir -p "$work"
# Hidden programs|what the error must name.
rows=(
  "scdoc|scdoc (package scdoc): the packages would have no man pages"
  "dpkg-shlibdeps|dpkg-shlibdeps (package dpkg-dev): the .deb files would have no Depends"
)
for row in "${rows[@]}"; do
  hidden=${row%%|*} named=${row#*|} tree=$work/${row%%|*}
  status=0
  unshare -m --propagation private bash "$(realpath "$0")" --inside "$src" "$tree" "$generator" $hidden || status=$?
  log=$tree.cpack.log
  [ "$status" != 0 ] || { cat "$log"; fail "without $hidden cpack ended with 0"; }
  grep -q "No packages from this build tree" "$log" && grep -qF "$named" "$log" ||
    { cat "$log"; fail "without $hidden cpack did not say what is missing"; }
  made=$(find "$tree/packages" -name '*.deb' -o -name '*.tar.gz' 2>/dev/null | head -n 3 || true)
  [ -z "$made" ] || fail "without $hidden cpack made $made"
done
echo "cpack refuses without each of scdoc and dpkg-shlibdeps"
