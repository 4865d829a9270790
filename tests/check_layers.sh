#!/usr/bin/env bash
# The source folders form one stack: a folder includes only from itself and the folders
# below it, so no two folders need each other.
#
#   check_layers.sh <source root>
set -euo pipefail
root=${1:-$(dirname "$0")/..}
# Lowest first. preview is a program of its own on top, which includes none of the others.
stack=(log exec inventory adapters config update main preview)
status=0
for i in "${!stack[@]}"; do
  folder=${stack[$i]}
  allowed=" ${stack[*]:0:$((i + 1))} "
  while IFS= read -r hit; do
    file=${hit%%:*}
    used=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$hit")
    if [ "$used" != nicflash ] && [[ $allowed != *" $used "* ]]; then
      echo "$file: src/$folder must not include from src/$used"
      status=1
    fi
  done < <(grep -HE '^#include "[a-z]+/' "$root/src/$folder"/*.cc "$root/src/$folder"/*.h || true)
done
for folder in "$root"/src/*/; do
  name=$(basename "$folder")
  if [[ " ${stack[*]} " != *" $name "* ]]; then
    echo "src/$name has no place in the folder stack of $0"
    status=1
  fi
done
exit $status
