#!/usr/bin/env bash
# Where the build date comes from: SOURCE_DATE_EPOCH when set, else the last commit's
# time, else the newest docs/changelog entry's date, also for a tree exported into
# another git checkout; the man page carries that day. A SOURCE_DATE_EPOCH that is no
# number stops the configure step.
#
#   build_date.sh <source dir> <work dir> <generator>
set -euo pipefail
. "$(dirname "$0")/common.sh"
need_commands git scdoc
src=$1 dir=$2/build-date generator=$3
top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null) || skip "$src is not a git checkout"
[ "$top" = "$(realpath "$src")" ] || skip "$src is not a git checkout of its own"
rm -rf "$dir"
mkdir -p "$dir"
commit=$(git -C "$src" rev-parse HEAD)
git clone -q --shared --no-checkout "$src" "$dir/clone"
git -C "$dir/clone" checkout -q --detach "$commit"
# The commit's tree without its history, inside the clone (a checkout of another tree).
mkdir "$dir/clone/exported"
git -C "$src" archive "$commit" | tar -x -C "$dir/clone/exported"
changelog_date=$(sed -n 's/^ -- .*>  //p' "$dir/clone/docs/changelog" | head -n 1)

# tree|SOURCE_DATE_EPOCH|expected epoch|expected source
cases="
clone|86400|86400|SOURCE_DATE_EPOCH
clone||$(git -C "$src" log -1 --format=%ct "$commit")|the last commit
clone/exported||$(date -u -d "$changelog_date" +%s)|the newest docs/changelog entry
clone/exported|1797640000|1797640000|SOURCE_DATE_EPOCH"
n=0
while IFS='|' read -r tree sde want from; do
  [ -n "$tree" ] || continue
  n=$((n + 1))
  build=$dir/build$n
  log=$dir/build$n.log
  env SOURCE_DATE_EPOCH="$sde" cmake -S "$dir/$tree" -B "$build" -G "$generator" >"$log" 2>&1 &&
    cmake --build "$build" --target man_page_nicflash >>"$log" 2>&1 || { cat "$log"; fail "$tree: configure or man page"; }
  grep -qxF -- "-- Build date $want (from $from)" "$log" ||
    fail "$tree, SOURCE_DATE_EPOCH=[$sde]: expected build date $want from $from; $(grep 'Build date' "$log")"
  dated=$(sed -n 's/^\.TH "[^"]*" "[^"]*" "\([^"]*\)".*/\1/p' "$build/docs/nicflash.8")
  [ "$dated" = "$(date -u -d "@$want" +%F)" ] || fail "$tree: the man page is dated [$dated] for $want"
done <<<"$cases"
if env SOURCE_DATE_EPOCH=yesterday cmake -S "$dir/clone" -B "$dir/build-bad" -G "$generator" >"$dir/bad.log" 2>&1; then
  fail "a SOURCE_DATE_EPOCH that is no number was taken"
fi
grep -q 'SOURCE_DATE_EPOCH is not a number' "$dir/bad.log" || { cat "$dir/bad.log"; fail "no reason given for the bad SOURCE_DATE_EPOCH"; }
echo "build date: $n sources as expected; a bad SOURCE_DATE_EPOCH is refused"
