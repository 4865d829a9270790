#!/usr/bin/env bash
# `cmake --install` of the release build to a fresh prefix gives exactly the expected
# files, with their modes: the tool and nicflash-preview, their man pages and the
# documents with each package's copyright and changelog, the Ansible content, and the
# simulated flash tool and library only under libexec/nicflash.
#
#   install_tree.sh <work dir> <expected tree>
set -euo pipefail
. "$(dirname "$0")/common.sh"
work=$1 expected=$2
prefix=$work/install
rm -rf "$prefix"
cmake --install "$work/release" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }
actual=$work/install_tree.actual
(cd "$prefix" && find . -mindepth 1 \( -type f -o -type l \) -printf '%m %P\n') | LC_ALL=C sort -k2 >"$actual"
if ! diff -u --label expected --label actual <(install_tree "$expected") "$actual"; then
  fail "the install tree under $prefix differs from $expected"
fi
# No directory but the ones holding these files (no empty bin/ or lib/ left behind).
extra=$(cd "$prefix" && find . -mindepth 1 -type d -empty -printf '%P\n')
[ -z "$extra" ] || fail "empty directories installed: $extra"
# The pages are installed as built, uncompressed, and the programs are the build's own.
for pair in sbin/nicflash:nicflash sbin/nicflash-preview:nicflash-preview \
  libexec/nicflash/vtrflsh2:sim/bin/vtrflsh2 libexec/nicflash/libzvmapi.so.6:sim/lib/libzvmapi.so.6; do
  cmp -s "$prefix/${pair%%:*}" "$work/release/${pair#*:}" || fail "${pair%%:*} is not the built ${pair#*:}"
done
echo "install tree: $(wc -l <"$actual") files as expected"
