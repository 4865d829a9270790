#!/usr/bin/env bash
# The previous release's single nicflash package installs, then this build's packages
# install over it together, and removing them leaves nothing. dpkg works on the machine's
# own package database and /usr, seen through overlays in a private mount namespace, so
# that the machine is left as it was and runs side by side cannot meet.
#
# Between the two: every installed file is where dpkg says, none of the previous
# package's files is left without an owner, the installed tool runs, the other installed
# programs tell their version, the installed nicflash-preview previews a case with the
# simulated tool and library it finds in /usr/libexec/nicflash, man finds each page, and
# ansible-playbook finds the installed playbooks. Then ansible-doc reads the collection with
# byte-code writing on, and purging the packages leaves nothing, below
# /usr/share/ansible/collections neither.
#
#   deb_install.sh <work dir> <run_preview_case.sh> <preview case dir>
set -euo pipefail
. "$(dirname "$0")/common.sh"

if [ "${1:-}" = "--inside" ]; then
  work=$2 run_preview_case=$3 preview_case=$4
  shift 4
  debs=("$@")
  # Each overlay's lower layer is also mounted on its own, read-only, to compare with.
  overlay() {
    local dir=$1 name=$2 base=$work/overlay/$2
    mkdir -p "$base/lower" "$base/upper" "$base/work"
    mount --bind -o ro "$dir" "$base/lower" &&
      mount -t overlay overlay -o "lowerdir=$base/lower,upperdir=$base/upper,workdir=$base/work" "$dir"
  }
  # Fresh /var/log, /tmp and /run/lock; what the test reads stays reachable even from a
  # clone under /tmp. First, since carrying a path over does not carry the mounts below it.
  . "$(dirname "$(realpath "$0")")/../../tools/private-mounts.sh"
  private_mounts "$work" "${debs[@]}" "$run_preview_case" "$preview_case" "$(realpath "$0")"
  overlay /usr usr || skip "no overlay mount possible here"
  overlay /var/lib/dpkg dpkg
  mkdir -p /var/cache && mount -t tmpfs tmpfs /var/cache

  # Minimal images tell dpkg to leave out documentation (path-exclude); such files are
  # listed but not unpacked.
  excluded() {
    local pattern
    for pattern in $(cat /etc/dpkg/dpkg.cfg.d/* 2>/dev/null | sed -n 's/^path-exclude[= ]*//p'); do
      [[ $1 == $pattern ]] && return 0
    done
    return 1
  }
  installed_as() {
    local package=$1 deb=$2 status
    status=$(dpkg-query --show --showformat='${Status} ${Version}' "$package")
    [ "$status" = "install ok installed $(dpkg-deb --field "$deb" Version)" ] || fail "$package: [$status]"
    while IFS= read -r path; do
      [ -e "$path" ] || excluded "$path" || fail "$path listed by dpkg for $package but missing"
    done < <(dpkg-query --listfiles "$package")
  }
  dpkg_run() {
    local what=$1
    shift
    dpkg "$@" >"$work/dpkg-$what.log" 2>&1 || { cat "$work/dpkg-$what.log"; fail "dpkg $* ($what)"; }
  }

  previous=$(ls "$work"/previous/packages/*.deb 2>/dev/null || true)
  upgrade=""
  if [ -n "$previous" ]; then
    dpkg_run install-previous --install "$previous"
    installed_as nicflash "$previous"
    previous_files=$(dpkg-query --listfiles nicflash | grep -v '^/\.$')
    upgrade=" over $(basename "$previous")"
  fi

  dpkg_run install --install "${debs[@]}"
  packages=()
  for deb in "${debs[@]}"; do
    packages+=("$(dpkg-deb --field "$deb" Package)")
    installed_as "${packages[-1]}" "$deb"
  done
  owned=$(dpkg-query --listfiles "${packages[@]}" | LC_ALL=C sort -u)
  if [ -n "$previous" ]; then
    # What the previous package held is now another package's, or gone.
    while IFS= read -r path; do
      [ -d "$path" ] || [ ! -e "$path" ] || grep -qxF "$path" <<<"$owned" ||
        fail "$path of $(basename "$previous") is left without a package"
    done <<<"$previous_files"
  fi
  [ ! -e /usr/lib/nicflash ] || fail "/usr/lib/nicflash is still there: $(ls /usr/lib/nicflash)"

  # The installed tool runs: the usage request needs no adapter and ends with 0.
  usage=$(cd "$work" && /usr/sbin/nicflash "-?") || fail "/usr/sbin/nicflash -? ended with $?"
  grep -q '^Usage:' <<<"$usage" || fail "no usage text from the installed tool: [$usage]"
  # Every other installed program names itself and the package's version, and ends with 0.
  version=$(dpkg-query --show --showformat='${Version}' nicflash)
  for program in $(grep -E '^/usr/s?bin/' <<<"$owned"); do
    [ "$program" != /usr/sbin/nicflash ] || continue
    said=$("$program" --version) || fail "$program --version ended with $?"
    [ "$said" = "$(basename "$program") ${version%-*}" ] || fail "$program --version: [$said]"
  done
  # The preview, given no --sim-dir, finds the simulated tool and library beside it.
  preview_log=$work/installed-preview.log
  bash "$run_preview_case" "$preview_case" /usr/sbin/nicflash-preview /usr/sbin/nicflash \
    /usr/libexec/nicflash/vtrflsh2 /usr/libexec/nicflash "$work/installed-preview" >"$preview_log" 2>&1 ||
    { cat "$preview_log"; fail "the installed nicflash-preview did not give the case's report"; }
  for page in $(grep '^/usr/share/man/' <<<"$owned"); do
    [ -f "$page" ] || continue
    name=$(basename "$page" .gz)
    section=${name##*.} name=${name%.*}
    if command -v man >/dev/null && ! excluded "$page"; then
      [ "$(man -w "$section" "$name")" = "$page" ] || fail "man does not find $name($section) at $page"
    fi
  done
  # Ansible finds the installed collection's playbook by its name alone, from a directory
  # that holds none, in the collection directory Debian's Ansible looks in.
  if command -v ansible-playbook >/dev/null; then
    ansible_log=$work/ansible-syntax.log
    playbook=nicflash.fleet.inventory
    (cd "$work" && env -u ANSIBLE_COLLECTIONS_PATH -u ANSIBLE_COLLECTIONS_PATHS -u ANSIBLE_CONFIG \
      ANSIBLE_HOME="$work/ansible-home" ANSIBLE_LOCAL_TEMP="$work/ansible-home/tmp" \
      ANSIBLE_LOCALHOST_WARNING=false PYTHONDONTWRITEBYTECODE=1 ansible-playbook "$playbook" --syntax-check) >"$ansible_log" 2>&1 ||
      { cat "$ansible_log"; fail "ansible-playbook $playbook --syntax-check"; }
    grep -qx 'playbook: /usr/share/ansible/collections/ansible_collections/nicflash/fleet/playbooks/inventory.yml' \
      "$ansible_log" || { cat "$ansible_log"; fail "ansible-playbook did not take $playbook from the installed collection"; }
  fi

  # The collection used as root with byte-code writing on, as ansible-doc does: Python's
  # caches below it must go with the package.
  collections=/usr/share/ansible/collections
  if command -v ansible-doc >/dev/null; then
    (cd "$work" && env -u PYTHONDONTWRITEBYTECODE -u ANSIBLE_COLLECTIONS_PATH -u ANSIBLE_CONFIG \
      ANSIBLE_HOME="$work/ansible-home" ANSIBLE_LOCAL_TEMP="$work/ansible-home/tmp" \
      ansible-doc -t filter -l nicflash.fleet) >"$work/ansible-doc.log" 2>&1 ||
      { cat "$work/ansible-doc.log"; fail "ansible-doc listing the installed collection's filters"; }
    [ -n "$(find "$collections" -name '*.pyc' -print -quit)" ] ||
      fail "ansible-doc wrote no byte-code below $collections: the purge below proves nothing"
  fi

  dpkg_run purge --purge "${packages[@]}"
  if [ -e "$collections" ] && [ -n "$(find "$collections" -mindepth 1 -print -quit)" ]; then
    fail "after the purge $collections holds: $(find "$collections" -mindepth 1 | head -n 5)"
  fi
  if [ -n "$previous" ]; then packages+=(nicflash); fi
  for package in "${packages[@]}"; do
    left=$(dpkg-query --show --showformat='${Status}' "$package" 2>/dev/null || true)
    case $left in
      "" | *not-installed) ;;
      *) fail "after the purge dpkg still records $package as [$left]" ;;
    esac
  done
  # Nothing is left in /usr: what the overlay's upper layer still holds is directories
  # that were there before.
  while IFS= read -r -d '' path; do
    rel=${path#"$work/overlay/usr/upper"}
    [ -d "$path" ] && [ -d "$work/overlay/usr/lower$rel" ] || fail "/usr$rel is left after dpkg --purge"
  done < <(find "$work/overlay/usr/upper" -mindepth 1 -print0)
  echo "dpkg: ${#debs[@]} packages$upgrade: installed $(wc -l <<<"$owned") paths, removed them cleanly"
  if [ -z "$previous" ]; then skip "the upgrade from the previous release: $(cat "$work/previous/unavailable")"; fi
  exit 0
fi

work=$1
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
need_commands dpkg dpkg-query dpkg-deb unshare
# nicflash first: the others break the previous nicflash, which dpkg must have
# upgraded before it unpacks them (apt orders them itself).
debs=()
for deb in "$work"/packages/nicflash_*.deb "$work"/packages/*.deb; do
  deb=$(realpath "$deb")
  [[ " ${debs[*]} " == *" $deb "* ]] || debs+=("$deb")
done
rm -rf "$work/overlay"
status=0
unshare -m --propagation private bash "$(realpath "$0")" --inside "$(realpath "$work")" \
  "$(realpath "$2")" "$(realpath "$3")" "${debs[@]}" || status=$?
# The kernel leaves each overlay's work directory root's and mode 000: gone, so that the
# clone's owner can remove the build tree without root (the layers stay to be read).
rm -rf "$work"/overlay/*/work
exit $status
