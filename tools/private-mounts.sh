# Sourced inside `unshare -m --propagation private` by the end-to-end harness, the
# benchmark and the demo: fresh tmpfs on /var/log, /tmp and /run (with an empty /run/lock
# tmpfs of its own), while the paths given stay where they are even when they lie under
# /tmp or /var/log, as in a clone under /tmp. The node exporter's textfile directory
# /var/lib/prometheus/node-exporter is an empty tmpfs of its own (with
# --no-metrics-directory there is none), so that the machine's real one is never
# written; this needs /var/lib/prometheus (Debian's prometheus-node-exporter makes it).
# /etc and /var/lib are overlays whose changes stay in the namespace, with empty tmpfs on
# /etc/nicflash and /var/lib/nicflash: the trusted keys and accepted sequence numbers of
# a test are its own, never the machine's.
#
#   private_mounts [--no-run-lock] [--no-metrics-directory] [--log-size <tmpfs size>]
#                  [--var-tmp] <path>...
# --var-tmp: /var/tmp is a fresh tmpfs as well, the paths given under it carried over.
# Overlays on /etc and /var/lib (their upper layers on a tmpfs that is then detached) and
# an empty tmpfs on each nicflash directory in them.
private_nicflash_dirs() {
  local layers=/run/.nicflash-layers dir
  mkdir "$layers" && mount -t tmpfs -o mode=0700 tmpfs "$layers" || return 1
  for dir in /etc /var/lib; do
    mkdir -p "$layers$dir/upper" "$layers$dir/work"
    mount -t overlay overlay -o "lowerdir=$dir,upperdir=$layers$dir/upper,workdir=$layers$dir/work" "$dir" ||
      return 1
    mkdir -p "$dir/nicflash"
    mount -t tmpfs -o mode=0755 tmpfs "$dir/nicflash" || return 1
  done
  umount -l "$layers" && rmdir "$layers"
}

private_mounts() {
  local run_lock=1 log_options=mode=0755 metrics=1 var_tmp=0
  while [ $# -gt 0 ]; do
    case $1 in
      --no-run-lock) run_lock=0; shift ;;
      --no-metrics-directory) metrics=0; shift ;;
      --log-size) log_options+=",size=$2"; shift 2 ;;
      --var-tmp) var_tmp=1; shift ;;
      *) break ;;
    esac
  done
  # The topmost entry under /tmp or /var/log (or /var/tmp) of each path is carried over whole.
  local -a keep=()
  local path rest root known seen
  for path in "$@"; do
    [ -n "$path" ] || continue
    path=$(realpath -m "$path")
    case $path in
      /tmp/?*) rest=${path#/tmp/}; root=/tmp/${rest%%/*} ;;
      /var/log/?*) rest=${path#/var/log/}; root=/var/log/${rest%%/*} ;;
      /var/tmp/?*) [ "$var_tmp" = 1 ] || continue; rest=${path#/var/tmp/}; root=/var/tmp/${rest%%/*} ;;
      *) continue ;;
    esac
    seen=0
    for known in "${keep[@]}"; do
      if [ "$known" = "$root" ]; then seen=1; fi
    done
    if [ "$seen" = 0 ] && [ -e "$root" ]; then keep+=("$root"); fi
  done

  # /run is fresh as well: it holds the carried paths while the tmpfs go on.
  mount -t tmpfs -o mode=0755 tmpfs /run
  mkdir /run/.carried
  local i
  for i in "${!keep[@]}"; do
    if [ -d "${keep[$i]}" ]; then mkdir "/run/.carried/$i"; else touch "/run/.carried/$i"; fi
    mount --bind "${keep[$i]}" "/run/.carried/$i"
  done
  mount -t tmpfs -o "$log_options" tmpfs /var/log
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  if [ "$var_tmp" = 1 ]; then mount -t tmpfs -o mode=1777 tmpfs /var/tmp; fi
  for i in "${!keep[@]}"; do
    if [ -d "/run/.carried/$i" ]; then
      mkdir -p "${keep[$i]}"
    else
      mkdir -p "$(dirname "${keep[$i]}")"
      touch "${keep[$i]}"
    fi
    mount --move "/run/.carried/$i" "${keep[$i]}"
    # Never recursive: should the move have failed, this is the real directory.
    if [ -d "/run/.carried/$i" ]; then rmdir "/run/.carried/$i"; else rm -f "/run/.carried/$i"; fi
  done
  rmdir /run/.carried
  if [ "$run_lock" = 1 ]; then
    mkdir /run/lock
    mount -t tmpfs -o mode=1777 tmpfs /run/lock
  fi
  private_nicflash_dirs || return 1
  local exporter=/var/lib/prometheus/node-exporter
  if [ "$metrics" = 1 ] && [ -d "$exporter" ] && [ ! -L "$exporter" ]; then
    mount -t tmpfs -o mode=0755 tmpfs "$exporter"
  elif [ -d /var/lib/prometheus ] && [ ! -L /var/lib/prometheus ]; then
    mount -t tmpfs -o mode=0755 tmpfs /var/lib/prometheus
    if [ "$metrics" = 1 ]; then mkdir "$exporter"; fi
  fi
}

# After private_mounts: <dir> seen again at /tmp/nicflash-scratch/<name> (a bind mount on
# the namespace's own /tmp), whose path is printed. A package run from there passes the
# tool's package directory rule wherever the clone lies, in a home directory of another
# user included: nothing on the way to it belongs to anyone but root, and <dir> itself
# is made root's and not writable by group or others.
#
#   scratch_view <dir> <name>
scratch_view() {
  local dir=$1 scratch=/tmp/nicflash-scratch/$2
  mkdir -p -m 0755 /tmp/nicflash-scratch || return 1
  chown 0:0 "$dir" && chmod go-w "$dir" || return 1
  mkdir -m 0755 "$scratch" && mount --bind "$dir" "$scratch" || return 1
  printf '%s\n' "$scratch"
}
