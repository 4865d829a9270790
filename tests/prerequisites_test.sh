#!/usr/bin/env bash
# tools/prerequisites on a machine that lacks a package: in a private mount namespace an
# empty tmpfs hides the package's files, and apt-get is a stub that only records its
# arguments, so nothing is installed or removed. Its install enables a service, as
# prometheus's does: the service must not be started (policy-rc.d) and must end disabled.
#
#   prerequisites_test.sh <source root> <work dir>
set -euo pipefail
src=$(realpath "$1")
work=$2
script=$src/tools/prerequisites

if [ "${PREREQUISITES_TEST_INSIDE:-}" != 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "skipped: needs root for a private mount namespace"; exit 77; }
  command -v unshare >/dev/null || { echo "skipped: unshare is not installed"; exit 77; }
  rm -rf "$work"
  mkdir -p "$work"
  exec env PREREQUISITES_TEST_INSIDE=1 unshare -m --propagation private bash "$0" "$@"
fi

source "$src/tools/private-mounts.sh"
private_mounts "$src" "$work"
status=0
fail() {
  echo "FAILED: $*"
  status=1
}

# The package names of the install line the script prints, sorted, one per line.
named() { sed -n 's/^apt-get install -y --no-install-recommends //p' | tr ' ' '\n' | sed '/^$/d' | sort; }
expect_names() {
  local label=$1 output=$2 expected=$3
  if [ "$(named <<<"$output")" != "$expected" ]; then
    fail "$label: the install line names"
    named <<<"$output" | sed 's/^/    /'
    echo "  instead of"
    sed 's/^/    /' <<<"$expected"
    echo "  output:"
    sed 's/^/    /' <<<"$output"
  fi
}
# Whatever this machine lacks already is named in every case below as well.
with_baseline() { { "$script" --check "$1" | named || true; printf '%s\n' "${@:2}"; } | sed '/^$/d' | sort -u; }

# /tmp is the namespace's own, open to the other user below.
mkdir -m 0755 /tmp/bin /tmp/user
stub=/tmp/bin/apt-get
calls=/tmp/apt-get.calls
wants=/etc/systemd/system/multi-user.target.wants
cat >"$stub" <<EOF
#!/bin/sh
echo "DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-} \$*" >>"$calls"
if [ "\$1" = install ]; then
  /usr/sbin/policy-rc.d fake-exporter.service start
  echo "policy-rc.d says \$?" >>"$calls"
  mkdir -p $wants && ln -s /lib/systemd/system/fake-exporter.service $wants/fake-exporter.service
fi
EOF
cat >/tmp/bin/systemctl <<EOF
#!/bin/sh
echo "systemctl \$*" >>"$calls"
rm $wants/fake-exporter.service
EOF
chmod 755 "$stub" /tmp/bin/systemctl
# policy-rc.d comes and goes in /usr/sbin: an overlay whose changes stay in the namespace
# (on its /tmp), without the machine's own policy, if it has one.
mkdir -p /tmp/sbin/upper /tmp/sbin/work
mount -t overlay overlay -o lowerdir=/usr/sbin,upperdir=/tmp/sbin/upper,workdir=/tmp/sbin/work /usr/sbin
rm -f /usr/sbin/policy-rc.d
# Every apt-get the script could find is the stub.
export PATH=/tmp/bin:$PATH
unset DEBIAN_FRONTEND
real=$(type -P -a apt-get | sed -n 2p)
if [ -n "$real" ]; then mount --bind "$stub" "$real"; fi
hide() { local dir; for dir in "$@"; do mount -t tmpfs -o mode=0755 tmpfs "$dir"; done; }
unhide() { local dir; for dir in "$@"; do umount "$dir"; done; }
json_dirs=(/usr/include/nlohmann /usr/share/cmake/nlohmann_json)

gtest_config=$(dirname "$(compgen -G '/usr/lib/*/cmake/GTest/GTestConfig.cmake' | head -n 1)")
# The directories hidden, the purpose, and the packages expected beyond the baseline.
cases=(
  "/usr/include/nlohmann /usr/share/cmake/nlohmann_json|demo|nlohmann-json3-dev"
  "/usr/include/nlohmann /usr/share/cmake/nlohmann_json|test|nlohmann-json3-dev"
  # The header alone is not the package: its CMake configuration is needed as well.
  "/usr/share/cmake/nlohmann_json|test|nlohmann-json3-dev"
  # The demo builds no test.
  "/usr/include/gtest $gtest_config|demo|"
  "/usr/include/gtest $gtest_config|test|libgtest-dev"
)
for row in "${cases[@]}"; do
  IFS='|' read -r hidden purpose expected <<<"$row"
  label="hidden $hidden, $purpose"
  baseline=$(with_baseline "$purpose" $expected)
  hide $hidden
  out=$("$script" --check "$purpose" || echo "exit $?")
  unhide $hidden
  expect_names "$label" "$out" "$baseline"
  if [ -n "$baseline" ]; then
    grep -qx "exit 1" <<<"$out" || fail "$label: expected exit status 1; output: $out"
  else
    grep -q "^exit" <<<"$out" && fail "$label: expected exit status 0; output: $out"
  fi
done

# Root without --check: apt-get update once, then one install of the missing package;
# the stub installs nothing, so the check afterwards still finds it missing.
expected_names=$(with_baseline demo nlohmann-json3-dev)
rm -f "$calls"
hide "${json_dirs[@]}"
out=$("$script" demo || echo "exit $?")
unhide "${json_dirs[@]}"
expected_calls=$(printf '%s\n' 'DEBIAN_FRONTEND= update' \
  "DEBIAN_FRONTEND=noninteractive install -y --no-install-recommends $(paste -sd ' ' <<<"$expected_names")" \
  'policy-rc.d says 101' 'systemctl disable fake-exporter.service')
[ "$(cat "$calls" 2>/dev/null)" = "$expected_calls" ] ||
  fail "root without --check: apt-get and systemctl were called as: $(cat "$calls" 2>/dev/null); expected: $expected_calls"
[ ! -e /usr/sbin/policy-rc.d ] || fail "root without --check: policy-rc.d is left after the install"
grep -q '^Still missing for the demo after apt-get install:$' <<<"$out" && grep -qx 'exit 1' <<<"$out" ||
  fail "root without --check: a package still missing after the install is not reported: $out"

# Another user: the line to run, and nothing installed.
rm -f "$calls"
cp "$script" /tmp/user/prerequisites
hide "${json_dirs[@]}"
out=$(setpriv --reuid=65534 --regid=65534 --clear-groups /tmp/user/prerequisites demo || echo "exit $?")
unhide "${json_dirs[@]}"
[ ! -e "$calls" ] || fail "another user: apt-get was called: $(cat "$calls")"
expect_names "another user" "$out" "$expected_names"
grep -qx 'exit 1' <<<"$out" || fail "another user: expected exit status 1; output: $out"

exit $status
