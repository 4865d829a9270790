#!/usr/bin/env bash
# The collection nicflash.fleet as it is shipped: deploy/ansible with the generated
# galaxy.yml and COPYING passes ansible-lint's production profile, and
# ansible-galaxy builds it into nicflash-fleet-<version>.tar.gz with what a run needs.
#
#   collection_test.sh <deploy/ansible> <generated files dir> <work dir>
set -euo pipefail
source=$1 generated=$2 work=$3
fail() { echo "FAILED: $*" >&2; exit 1; }
rm -rf "$work"
tree=$work/ansible_collections/nicflash/fleet
mkdir -p "$(dirname "$tree")" "$work/home"
cp -a "$source" "$tree"
cp "$generated/galaxy.yml" "$generated/COPYING" "$tree/"
find "$tree" -name __pycache__ -prune -exec rm -rf {} +
export ANSIBLE_HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/home/tmp XDG_CACHE_HOME=$work/cache
export ANSIBLE_COLLECTIONS_PATH=$work ANSIBLE_NOCOLOR=1
# Outside any git checkout, so that ansible-lint looks at every file of the tree.
export GIT_CEILING_DIRECTORIES=$work

(cd "$tree" && ansible-lint --offline --profile production --nocolor -f pep8) >"$work/lint.log" 2>&1 ||
  { cat "$work/lint.log"; fail "ansible-lint --profile production"; }
grep -q "^Passed with production profile" "$work/lint.log" || { cat "$work/lint.log"; fail "no lint verdict"; }

version=$(sed -n 's/^version: "\(.*\)"$/\1/p' "$tree/galaxy.yml")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "galaxy.yml has no semantic version: [$version]"
ansible-galaxy collection build "$tree" --output-path "$work/out" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "ansible-galaxy collection build"; }
archive=$work/out/nicflash-fleet-$version.tar.gz
[ -f "$archive" ] || fail "$archive not built"
members=$(tar -tzf "$archive")
for want in MANIFEST.json COPYING README.md meta/runtime.yml changelogs/changelog.yaml \
  playbooks/update.yml playbooks/inventory.yml roles/nicflash/tasks/run.yml \
  roles/nicflash/files/prepare_package.py plugins/filter/nicflash_results.py \
  plugins/modules/nicflash_run.py plugins/action/nicflash_wait.py; do
  grep -qx "$want" <<<"$members" || fail "$want missing from $archive"
done
! grep -q 'galaxy.yml.in\|__pycache__' <<<"$members" || fail "build files in $archive"
manifest=$(tar -xzOf "$archive" MANIFEST.json)
python3 -c 'import json,sys; m=json.loads(sys.argv[1])["collection_info"]
assert (m["namespace"], m["name"], m["version"]) == ("nicflash", "fleet", sys.argv[2]), m
assert m["tags"] == ["infrastructure"] and m["license_file"] == "COPYING", m' "$manifest" "$version" ||
  fail "MANIFEST.json of $archive"
echo "collection nicflash.fleet $version: lint passed, built $(wc -l <<<"$members") members"
