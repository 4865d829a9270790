#!/usr/bin/env bash
# The C++ sources are formatted as the tree's .clang-format says.
#
#   check_format.sh <source root>
set -euo pipefail
root=$(realpath "${1:-$(dirname "$0")/..}")
command -v clang-format >/dev/null 2>&1 || { echo "skipped: clang-format is not installed"; exit 77; }
cd "$root"
mapfile -d '' sources < <(find . \( -path ./.git -o -path './build*' \) -prune -o -type f \
  \( -name '*.cc' -o -name '*.h' \) -print0 | LC_ALL=C sort -z)
clang-format --style=file --dry-run --Werror "${sources[@]}"
echo "${#sources[@]} C++ files formatted as .clang-format says"
