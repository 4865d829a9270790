# Shared by the package checks: failure and skip in the form CTest reads.
# A check that cannot run here exits with this status; CTest shows it as skipped.
readonly SKIPPED=77

skip() {
  echo "skipped: $*"
  exit $SKIPPED
}

fail() {
  echo "FAILED: $*"
  exit 1
}

need_commands() {
  local c
  for c in "$@"; do
    command -v "$c" >/dev/null 2>&1 || skip "$c is not installed"
  done
}

# The expected install tree (tests/package/expected_install_tree): "mode path package"
# per line, the path relative to the install prefix. install_tree prints it as
# "mode path"; packaged_tree as a package holds it (only the given package's files, or
# all of them as the tarball holds them), with the man pages and changelogs compressed.
# Both sorted by path.
install_tree() {
  awk '{ print $1, $2 }' "$1" | LC_ALL=C sort -k2
}
packaged_tree() {
  awk -v package="${2:-}" 'package == "" || $3 == package { print $1, $2 }' "$1" |
    sed -E 's#^([0-7]+ share/man/man[0-9]/.*)$#\1.gz#; s#^([0-7]+ share/doc/[^/]+/changelog\.Debian)$#\1.gz#' |
    LC_ALL=C sort -k2
}

# The packages the expected install tree names, one per line.
tree_packages() {
  awk '{ print $3 }' "$1" | LC_ALL=C sort -u
}

# A tar-style listing (as `tar -tv` and `dpkg-deb --contents` print it) of the files
# only, as "mode path owner", the path without its first <strip> components.
listed_files() {
  awk -v strip="$1" '
    function octal(p,   i, d, v) {
      v = ""
      for (i = 2; i <= 10; i += 3) {
        d = 0
        if (substr(p, i, 1) == "r") d += 4
        if (substr(p, i + 1, 1) == "w") d += 2
        if (substr(p, i + 2, 1) ~ /[xs]/) d += 1
        v = v d
      }
      return v
    }
    $1 !~ /^d/ {
      path = $6
      for (n = 0; n < strip; n++) sub(/^[^\/]*\//, "", path)
      print octal($1), path, $2
    }' | LC_ALL=C sort -k2
}

# The newest C library symbol version the binary asks for: the oldest C library it runs on.
glibc_floor() {
  readelf --version-info --wide "$1" | sed -n 's/.*Name: GLIBC_\([0-9.]*\).*/\1/p' | sort -uV | tail -n 1
}
