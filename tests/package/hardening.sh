#!/usr/bin/env bash
# Every ELF file each .deb installs passes hardening-check (fortified functions, stack
# protector, PIE, read-only relocations, immediate binding). The control-flow check is
# left out: Debian 12's C start files carry no CET property, so no program linked with
# them can pass it. "Stack clash protection: unknown" is not a failure of hardening-check.
#
#   hardening.sh <work dir>
set -euo pipefail
. "$(dirname "$0")/common.sh"
need_commands hardening-check dpkg-deb file
work=$1
checked=0
for deb in "$work"/packages/*.deb; do
  unpacked=$work/hardening/$(basename "$deb" .deb)
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  dpkg-deb --extract "$deb" "$unpacked"
  while IFS= read -r -d '' path; do
    file -b "$path" | grep -q '^ELF ' || continue
    report=$(hardening-check --nocfprotection "$path" 2>&1) ||
      fail "$(basename "$deb"): ${path#"$unpacked"} is not hardened: $report"
    checked=$((checked + 1))
  done < <(find "$unpacked" -type f -print0)
done
[ "$checked" -gt 0 ] || fail "no ELF file found in $work/packages/*.deb"
echo "hardening-check --nocfprotection: $checked ELF files pass"
