# Shared by the nicflash-package test scripts: fail, expect and a fresh package. The
# sourcing script sets work (and pkg before fresh_package).
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
# expect <what> <status> <stdout> <stderr> <command>...: the command ends with status and
# prints exactly stdout and stderr.
expect() {
  local what=$1 want_status=$2 want_out=$3 want_err=$4 got_status=0
  shift 4
  "$@" >"$work/out" 2>"$work/err" || got_status=$?
  [ "$got_status" = "$want_status" ] || fail "$what: status $got_status, not $want_status ($(cat "$work/err"))"
  [ "$(cat "$work/out")" = "$want_out" ] || fail "$what: stdout [$(cat "$work/out")], not [$want_out]"
  [ "$(cat "$work/err")" = "$want_err" ] || fail "$what: stderr [$(cat "$work/err")], not [$want_err]"
}
# A package as a release engineer has it: images, the build version, the flash tool, and
# a run's leftovers (a log that fell back there, a temporary answer file).
fresh_package() {
  rm -rf "$pkg"
  mkdir -p "$pkg"
  printf 'bootcode\n' >"$pkg/7A2Cbc.bin"
  printf 'ipmi\n' >"$pkg/7A2Cmba.bin"
  printf '7.14a\n' >"$pkg/BuildVersion.txt"
  printf '#!/bin/sh\n' >"$pkg/vtrflsh2"
  chmod 0755 "$pkg/vtrflsh2"
  printf 'q\n' >"$pkg/q"
  printf 'an old log\n' >"$pkg/korvfwup.log"
}
