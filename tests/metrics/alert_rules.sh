#!/usr/bin/env bash
# The shipped alert rules: promtool finds them valid, and their unit tests
# (nicflash-alerts.test.yml beside this script) pass: each rule fires on its condition,
# stays quiet next to it and resolves.
#
#   alert_rules.sh
set -euo pipefail
if ! command -v promtool >/dev/null; then echo "alert rules: skipped: no promtool (Debian's prometheus)"; exit 77; fi
here=$(cd "$(dirname "$0")" && pwd)
promtool check rules "$here/../../deploy/prometheus/nicflash-alerts.yml"
# promtool reads the rule files relative to the test file.
promtool test rules "$here/nicflash-alerts.test.yml"
