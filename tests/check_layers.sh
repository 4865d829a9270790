#!/usr/bin/env bash
# The source folders form one stack: a folder includes only from itself and the folders
# below it, so no two folders need each other. Every quoted include names its folder
# (nicflash/ for include/nicflash, sim/ for the simulator, or a folder of src/) and a file
# that is there, so that no include slips past the rule through a search path.
#
#   check_layers.sh <source root>
set -euo pipefail
root=${1:-$(dirname "$0")/..}
# Lowest first. preview is a program of its own on top: it includes none of the others,
# only base, results, verify, safety and the simulator's machine description reader.
# history, another program, includes only base and results (the results file read
# back). package (nicflash-package) includes base, verify, safety and log (for the
# results file's package shape).
# verify stands alone (the preview judges packages with it too); safety holds the package
# checks the run and nicflash-package share.
stack=(base results verify safety log exec inventory adapters config update main preview history package)
status=0

fail() {
  echo "$1"
  status=1
}

# Where an include of the folder `used` resolves, or nothing for an unknown folder.
folder_dir() {
  case $1 in
    nicflash) echo "$root/include/nicflash" ;;
    sim) echo "$root/sim" ;;
    *) if [[ " ${stack[*]} " == *" $1 "* ]]; then echo "$root/src/$1"; fi ;;
  esac
}

# check_folder <folder path> <folders it may include from, space-separated and padded>
check_folder() {
  local dir=$1 allowed=$2 file line name used target
  while IFS= read -r file; do
    while IFS= read -r line; do
      if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
        name=${BASH_REMATCH[1]}
      elif [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^/\>]+)/ ]]; then
        if [ -n "$(folder_dir "${BASH_REMATCH[1]}")" ]; then
          fail "$file: a header of this tree in angle brackets: $line"
        fi
        continue
      else
        continue
      fi
      if [[ $name != */* ]]; then
        fail "$file: include \"$name\" names no folder"
        continue
      fi
      used=${name%%/*}
      target=$(folder_dir "$used")
      if [ -z "$target" ]; then
        fail "$file: include \"$name\" is from no folder of the stack"
      elif [[ $allowed != *" $used "* ]]; then
        fail "$file: ${dir#"$root"/} must not include from $used"
      elif [ ! -f "$target/${name#*/}" ]; then
        fail "$file: include \"$name\" is no file of $used"
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(find "$dir" -type f \( -name '*.cc' -o -name '*.h' \) | sort)
}

for i in "${!stack[@]}"; do
  folder=${stack[$i]}
  [ -d "$root/src/$folder" ] || continue
  allowed=" nicflash ${stack[*]:0:$((i + 1))} "
  [ "$folder" = preview ] && allowed=" nicflash base results verify safety preview sim "
  [ "$folder" = history ] && allowed=" nicflash base results history "
  [ "$folder" = package ] && allowed=" nicflash base verify safety log package "
  check_folder "$root/src/$folder" "$allowed"
done
[ -d "$root/sim" ] && check_folder "$root/sim" " nicflash sim "
for folder in "$root"/src/*/; do
  [ -d "$folder" ] || continue
  name=$(basename "$folder")
  if [[ " ${stack[*]} " != *" $name "* ]]; then
    fail "src/$name has no place in the folder stack of $0"
  fi
done

# The developers' guide names each folder of src/ in a row of its layout table, in the
# order of the stack, so that the guide cannot fall behind the stack.
guide=$root/docs/development.md
present=()
for folder in "${stack[@]}"; do
  [ -d "$root/src/$folder" ] && present+=("$folder")
done
rows=()
if [ -f "$guide" ]; then
  while IFS= read -r line; do
    rows+=("$line")
  done < <(sed -nE 's/^\| `src\/([^`]+)` \|.*/\1/p' "$guide")
fi
for folder in "${present[@]}"; do
  if [[ " ${rows[*]} " != *" $folder "* ]]; then
    fail "docs/development.md: src/$folder has no row in the layout table"
  fi
done
for row in "${rows[@]}"; do
  if [ ! -d "$root/src/$row" ]; then
    fail "docs/development.md: the layout row src/$row names no folder of src/"
  fi
done
listed=()
for row in "${rows[@]}"; do
  [[ " ${present[*]} " == *" $row "* ]] && listed+=("$row")
done
expected=()
for folder in "${present[@]}"; do
  [[ " ${rows[*]} " == *" $folder "* ]] && expected+=("$folder")
done
if [ "${listed[*]}" != "${expected[*]}" ]; then
  fail "docs/development.md: the layout rows are in the order ${listed[*]}, the stack is ${expected[*]}"
fi
exit $status
