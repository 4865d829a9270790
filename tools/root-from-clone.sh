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
  echo "$command needs root: it installs what is missing and runs nicflash in private mount namespaces. Run:" >&2
  echo "  $line" >&2
  exit 1
}

# The clone's owner, when that is not root: git trusts the clone for this process and its
# children (git refuses a repository of another user; only a global configuration can say
# otherwise, so a temporary one, which includes root's own), and at exit every root-owned
# directory and singly linked file below build/ goes back to the owner, so that the owner
# can build, clean and remove the tree without root.
#
#   clone_owner_keeps_build <top>
clone_owner_keeps_build() {
  local top=$1 owner
  owner=$(stat -c %u:%g "$top")
  [ "${owner%%:*}" != 0 ] || return 0
  CLONE_OWNER=$owner CLONE_BUILD=$top/build CLONE_GIT_CONFIG=$(mktemp)
  trap 'give_build_back' EXIT
  local gitdir
  local -a trusted=("$top" "$top/.git")
  # A worktree's .git names its git directory, which names the common one.
  if [ -f "$top/.git" ]; then
    gitdir=$(sed -n 's/^gitdir: //p' "$top/.git")
    trusted+=("$gitdir" "$(realpath -m "$gitdir/$(cat "$gitdir/commondir" 2>/dev/null || echo .)")")
  fi
  {
    printf '[safe]\n'
    printf '\tdirectory = %s\n' "${trusted[@]}"
    local own=${GIT_CONFIG_GLOBAL:-$HOME/.gitconfig}
    if [ -f "$own" ]; then printf '[include]\n\tpath = %s\n' "$own"; fi
  } >"$CLONE_GIT_CONFIG"
  export GIT_CONFIG_GLOBAL=$CLONE_GIT_CONFIG
}

# A file with other hard links may be one of the machine's: it is left as it is.
give_build_back() {
  rm -f "$CLONE_GIT_CONFIG"
  [ -d "$CLONE_BUILD" ] && [ ! -L "$CLONE_BUILD" ] || return 0
  find "$CLONE_BUILD" -xdev -user 0 \( -type d -o -type l -o -links 1 \) -exec chown -h "$CLONE_OWNER" {} + ||
    echo "could not give $CLONE_BUILD back to its owner $CLONE_OWNER" >&2
}
