# Sourced by tools/demo and tools/run-tests, which run as root from a clone that may
# belong to another user (a clone in a home directory, run with sudo).
#
#   need_root <the command as typed> [<variable name>...]
# As another user: prints the exact sudo line (with the given environment variables that
# are set) and exits 1, before anything is built.
need_root() {
  [ "$(id -u)" != 0 ] || return 0
  local command=$1 name line=sudo
  shift
  local -a assignments=()
  for name in "$@"; do
    if [ -n "${!name+set}" ]; then assignments+=("$(printf '%s=%q' "$name" "${!name}")"); fi
  done
  # sudo resets the environment; env carries what was asked for.
  if [ ${#assignments[@]} != 0 ]; then line+=" env ${assignments[*]}"; fi
  line+=" $(printf '%q' "$command")"
  echo "$(basename "$command") runs nicflash as root in private mount namespaces and installs what is missing; run it as root:" >&2
  echo "  $line" >&2
  exit 1
}

# The clone's owner, when that is not root: git trusts the clone for this process and its
# children (git refuses a repository of another user), and at exit every root-owned
# directory and singly linked file below build/ goes back to the owner, so that the owner
# can build, clean and remove the tree without root.
#
#   clone_owner_keeps_build <top>
clone_owner_keeps_build() {
  local top=$1 owner
  owner=$(stat -c %u:%g "$top")
  [ "${owner%%:*}" != 0 ] || return 0
  local count=${GIT_CONFIG_COUNT:-0}
  export "GIT_CONFIG_KEY_$count=safe.directory" "GIT_CONFIG_VALUE_$count=$top"
  export GIT_CONFIG_COUNT=$((count + 1))
  CLONE_OWNER=$owner CLONE_BUILD=$top/build
  trap 'give_build_back' EXIT
}

# A file with other hard links may be one of the machine's: it is left as it is.
give_build_back() {
  [ -d "$CLONE_BUILD" ] && [ ! -L "$CLONE_BUILD" ] || return 0
  find "$CLONE_BUILD" -xdev -user 0 \( -type d -o -type l -o -links 1 \) -exec chown -h "$CLONE_OWNER" {} + ||
    echo "could not give $CLONE_BUILD back to its owner $CLONE_OWNER" >&2
}
