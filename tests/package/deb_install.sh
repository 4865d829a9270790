#!/usr/bin/env bash
# The .deb installs and removes cleanly with dpkg on this machine. dpkg works on the
# machine's own package database and /usr, seen through overlays in a private mount
# namespace, so that the machine is left as it was and runs side by side cannot meet.
#
# The installed nicflash-preview previews a case of the preview harness with the
# installed nicflash, finding its simulated tool and library in /usr/lib/nicflash.
#
#   deb_install.sh <work dir> <run_preview_case.sh> <preview case dir>
set -euo pipefail
. "$(dirname "$0")/common.sh"

if [ "${1:-}" = "--inside" ]; then
  work=$2 deb=$3 run_preview_case=$4 preview_case=$5
  overlay() {
    local dir=$1 name=$2
    mkdir -p "$work/overlay/$name/upper" "$work/overlay/$name/work"
    mount -t overlay overlay \
      -o "lowerdir=$dir,upperdir=$work/overlay/$name/upper,workdir=$work/overlay/$name/work" "$dir"
  }
  overlay /usr usr || skip "no overlay mount possible here"
  overlay /var/lib/dpkg dpkg
  mkdir -p /var/cache && mount -t tmpfs tmpfs /var/cache
  # Fresh /var/log, /tmp and /run/lock; what the test reads stays reachable even from a
  # clone under /tmp.
  . "$(dirname "$(realpath "$0")")/../../tools/private-mounts.sh"
  private_mounts "$work" "$deb" "$run_preview_case" "$preview_case" "$(realpath "$0")"

  dpkg --install "$deb" >"$work/dpkg-install.log" 2>&1 || { cat "$work/dpkg-install.log"; fail "dpkg --install"; }
  status=$(dpkg-query --show --showformat='${Status} ${Version}' nicflash)
  [ "$status" = "install ok installed $(dpkg-deb --field "$deb" Version)" ] || fail "after install: [$status]"
  # Minimal images tell dpkg to leave out documentation (path-exclude); such files are
  # listed but not unpacked.
  excluded() {
    local pattern
    for pattern in $(cat /etc/dpkg/dpkg.cfg.d/* 2>/dev/null | sed -n 's/^path-exclude[= ]*//p'); do
      [[ $1 == $pattern ]] && return 0
    done
    return 1
  }
  while IFS= read -r path; do
    [ -e "$path" ] || excluded "$path" || fail "$path listed by dpkg but missing"
  done < <(dpkg-query --listfiles nicflash)
  [ -x /usr/sbin/nicflash ] || fail "/usr/sbin/nicflash is not executable"
  # The installed tool runs: the usage request needs no adapter and ends with 0.
  usage=$(cd "$work" && /usr/sbin/nicflash "-?") || fail "/usr/sbin/nicflash -? ended with $?"
  grep -q '^Usage:' <<<"$usage" || fail "no usage text from the installed tool: [$usage]"
  preview_log=$work/installed-preview.log
  bash "$run_preview_case" "$preview_case" /usr/sbin/nicflash-preview /usr/sbin/nicflash \
    /usr/lib/nicflash/vtrflsh2 /usr/lib/nicflash "$work/installed-preview" >"$preview_log" 2>&1 ||
    { cat "$preview_log"; fail "the installed nicflash-preview did not give the case's report"; }
  for name in nicflash nicflash-preview; do
    page=/usr/share/man/man8/$name.8.gz
    if command -v man >/dev/null && ! excluded "$page"; then
      [ "$(man -w "$name")" = "$page" ] || fail "man does not find $name(8) at $page"
    fi
  done
  files=$(dpkg-query --listfiles nicflash | grep -v '^/\.$')

  dpkg --remove nicflash >"$work/dpkg-remove.log" 2>&1 || { cat "$work/dpkg-remove.log"; fail "dpkg --remove"; }
  left=$(dpkg-query --show --showformat='${Status}' nicflash 2>/dev/null || true)
  case $left in
    "" | *not-installed) ;;
    *) fail "after removal dpkg still records [$left]" ;;
  esac
  while IFS= read -r path; do
    # Directories shared with other packages stay; the package's own must go.
    if [ -d "$path" ] && [ "$path" != /usr/share/doc/nicflash ]; then continue; fi
    [ ! -e "$path" ] || fail "$path is still there after dpkg --remove"
  done <<<"$files"
  echo "dpkg: installed $(wc -l <<<"$files") paths, removed them cleanly"
  exit 0
fi

work=$1
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
need_commands dpkg dpkg-query dpkg-deb unshare
deb=$(ls "$work"/packages/*.deb)
rm -rf "$work/overlay"
unshare -m --propagation private bash "$(realpath "$0")" --inside "$(realpath "$work")" "$(realpath "$deb")" \
  "$(realpath "$2")" "$(realpath "$3")"
