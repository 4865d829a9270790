#!/usr/bin/env bash
# The layer check over a small tree: a clean tree passes, and each way an include can
# break the stack or slip past it is reported.
#
#   check_layers_test.sh <check_layers.sh> <work directory>
set -euo pipefail
check=$1
work=$2/check-layers
status=0

# A tree where log includes base, update includes log, preview includes base and sim.
make_tree() {
  rm -rf "$work"
  mkdir -p "$work"/include/nicflash "$work"/sim "$work"/src/{base,log,update,preview}
  touch "$work"/include/nicflash/device.h "$work"/sim/machine.h "$work"/src/base/text.h \
    "$work"/src/log/log.h "$work"/src/update/update.h "$work"/src/preview/report.h
  printf '#include "sim/machine.h"\n#include "nicflash/device.h"\n' >"$work"/sim/machine.cc
  printf '#include "base/text.h"\n#include <string>\n' >"$work"/src/log/log.cc
  printf '#include "log/log.h"\n#include "nicflash/device.h"\n' >"$work"/src/update/update.cc
  printf '#include "base/text.h"\n#include "sim/machine.h"\n#include "preview/report.h"\n' \
    >"$work"/src/preview/report.cc
  guide base log update preview
}

# A developers' guide whose layout table has a row for each folder given, in that order.
guide() {
  mkdir -p "$work"/docs
  {
    printf '## Layout\n\n| Folder | What it holds |\n| --- | --- |\n'
    printf '| `src/%s` | things |\n' "$@"
    printf '\nThe `src/base` folder is named in a sentence, which is no row.\n'
  } >"$work"/docs/development.md
}

make_tree
if ! out=$(bash "$check" "$work" 2>&1); then
  echo "a clean tree fails the check:"
  echo "$out"
  status=1
fi

# file | line added | what the report must say
cases=(
  'src/log/log.cc|#include "update/update.h"|src/log must not include from update'
  'src/base/text.cc|#include "log/log.h"|src/base must not include from log'
  'src/preview/report.cc|#include "machine.h"|include "machine.h" names no folder'
  'src/update/update.cc|  #  include "main/run.h"|src/update must not include from main'
  'src/update/update.cc|#include "tools/run.h"|include "tools/run.h" is from no folder'
  'src/update/update.cc|#include "log/missing.h"|include "log/missing.h" is no file of log'
  'src/update/update.cc|#include "sim/machine.h"|src/update must not include from sim'
  'src/preview/report.cc|#include "log/log.h"|src/preview must not include from log'
  'sim/machine.cc|#include "base/text.h"|sim must not include from base'
  'src/update/update.cc|#include <log/log.h>|a header of this tree in angle brackets'
  'src/update/extra/deep.h|#include "preview/report.h"|src/update must not include from preview'
  'src/tools/tool.cc|#include "base/text.h"|src/tools has no place in the folder stack'
)
for row in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$row"
  make_tree
  mkdir -p "$(dirname "$work/$file")"
  echo "$line" >>"$work/$file"
  if out=$(bash "$check" "$work" 2>&1); then
    echo "passes with $line in $file"
    status=1
  elif [[ $out != *"$expected"* ]]; then
    echo "$line in $file: expected \"$expected\", got:"
    echo "$out"
    status=1
  fi
done
# The guide's layout table against the stack: folders | what the report must say
guide_cases=(
  'base log preview|src/update has no row in the layout table'
  'base update log preview|the layout rows are in the order base update log preview, the stack is base log update preview'
  'base log update preview config|the layout row src/config names no folder of src/'
)
for row in "${guide_cases[@]}"; do
  IFS='|' read -r folders expected <<<"$row"
  make_tree
  read -ra folders <<<"$folders"
  guide "${folders[@]}"
  if out=$(bash "$check" "$work" 2>&1); then
    echo "passes with the layout rows ${folders[*]}"
    status=1
  elif [[ $out != *"$expected"* ]]; then
    echo "layout rows ${folders[*]}: expected \"$expected\", got:"
    echo "$out"
    status=1
  fi
done
rm -rf "$work"
exit $status
