#!/usr/bin/env bash
# The collection nicflash.fleet where developers look at it: in deploy/ansible itself,
# ansible-lint's production profile passes and ansible-galaxy builds it into
# nicflash-fleet-<version>.tar.gz with what a run needs; galaxy.yml's version is the
# newest release of changelogs/changelog.yaml and COPYING is docs/copyright.
#
#   collection_test.sh <deploy/ansible> <docs/copyright> <work dir>
set -euo pipefail
source=$(cd "$1" && pwd) copyright=$2 work=$3
fail() { echo "FAILED: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/home"
# Ansible's and the linter's own files go to the work directory, never into the tree.
export ANSIBLE_HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/home/tmp XDG_CACHE_HOME=$work/cache
export ANSIBLE_NOCOLOR=1 PYTHONDONTWRITEBYTECODE=1
# The collection is found as nicflash.fleet, as an installed one is.
mkdir -p "$work/collections/ansible_collections/nicflash"
ln -s "$source" "$work/collections/ansible_collections/nicflash/fleet"
export ANSIBLE_COLLECTIONS_PATH=$work/collections

cmp -s "$source/COPYING" "$copyright" || fail "$source/COPYING is not a copy of $copyright"
version=$(sed -n 's/^version: "\(.*\)"$/\1/p' "$source/galaxy.yml")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "galaxy.yml has no semantic version: [$version]"
newest=$(sed -n 's/^  \([0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*\):$/\1/p' "$source/changelogs/changelog.yaml" |
  sort -t. -k1,1n -k2,2n -k3,3n | tail -n 1)
[ "$version" = "$newest" ] || fail "galaxy.yml has the version $version, changelogs/changelog.yaml's newest is $newest"

(cd "$source" && ansible-lint --offline --profile production --nocolor -f pep8) >"$work/lint.log" 2>&1 ||
  { cat "$work/lint.log"; fail "ansible-lint --profile production in $source"; }
grep -q "^Passed with production profile" "$work/lint.log" || { cat "$work/lint.log"; fail "no lint verdict"; }

(cd "$source" && ansible-galaxy collection build --output-path "$work/out") >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "ansible-galaxy collection build in $source"; }
archive=$work/out/nicflash-fleet-$version.tar.gz
[ -f "$archive" ] || fail "$archive not built"
members=$(tar -tzf "$archive")
for want in MANIFEST.json COPYING README.md meta/runtime.yml changelogs/changelog.yaml \
  playbooks/update.yml playbooks/inventory.yml roles/nicflash/tasks/run.yml roles/nicflash/tasks/summary.yml \
  roles/nicflash/files/prepare_package.py plugins/filter/nicflash_results.py plugins/filter/nicflash_keys.py \
  plugins/modules/nicflash_run.py plugins/modules/nicflash_trusted_keys.py plugins/module_utils/nicflash_keys.py \
  plugins/module_utils/nicflash_shape.py \
  plugins/action/nicflash_wait.py plugins/action/nicflash_keys.py plugins/modules/nicflash_keys.py; do
  grep -qx "$want" <<<"$members" || fail "$want missing from $archive"
done
! grep -q '__pycache__\|\.pyc$' <<<"$members" || fail "build files in $archive"
manifest=$(tar -xzOf "$archive" MANIFEST.json)
python3 -c 'import json,sys; m=json.loads(sys.argv[1])["collection_info"]
assert (m["namespace"], m["name"], m["version"]) == ("nicflash", "fleet", sys.argv[2]), m
assert m["tags"] == ["infrastructure"] and m["license_file"] == "COPYING", m' "$manifest" "$version" ||
  fail "MANIFEST.json of $archive"
echo "collection nicflash.fleet $version: lint passed in $source, built $(wc -l <<<"$members") members"
