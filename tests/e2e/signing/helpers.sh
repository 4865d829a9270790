# Sourced by the setup.sh of the verified-package cases, in the package directory inside
# the case's namespace (where /etc/nicflash and /var/lib/nicflash are the case's own).
# The keys here are test keys made once by minisign -G -W; every manifest and signature
# is made at run time, by sha256sum and minisign themselves.
signing=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
trusted_keys=/etc/nicflash/trusted-keys

# The package of the cases: one 38100 bootcode image and the build version.
cp "$signing/package/"* .

# trust_key <key> [<file name>]: installs the public key as a trusted key, root's, 0644.
trust_key() {
  mkdir -p "$trusted_keys"
  install -m 0644 "$signing/$1.pub" "$trusted_keys/${2:-$1.pub}"
}

# list_package [<name>...]: SHA256SUMS over the names, or over every regular file.
list_package() {
  if [ $# -eq 0 ]; then
    find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name SHA256SUMS.minisig -printf '%P\n' | LC_ALL=C sort |
      xargs -d '\n' sha256sum -- >SHA256SUMS
  else
    sha256sum -- "$@" >SHA256SUMS
  fi
}

# sign_package <trusted comment> [<minisign option>...]: signs SHA256SUMS with the key
# $KEY (default site), prehashed unless -l is given.
sign_package() {
  local comment=$1
  shift
  minisign -S -s "$signing/${KEY:-site}.key" -m SHA256SUMS -t "$comment" "$@" >/dev/null
}

# accept_seq <key id> <number>: what an earlier run of this machine accepted.
accept_seq() {
  mkdir -p /var/lib/nicflash/accepted-seq
  printf '%s\n' "$2" >"/var/lib/nicflash/accepted-seq/$1"
}

site_id=60A2821CAF460170

# plant_entries_that_are_not_regular_files: every way an entry other than a regular file
# would have the run write what nobody signed, beside the regular files then listed by
# list_package: the bootcode name linked to the listed ipmi image, an absolute link to an
# unsigned image elsewhere, a relative link into an unlisted subdirectory, a FIFO, a
# linked BuildVersion.txt and a link whose name holds a line end.
plant_entries_that_are_not_regular_files() {
  mv 7A2Cbc.bin 7A2Cipmi.bin
  ln -s 7A2Cipmi.bin 7A2Cbc.bin
  printf 'unsigned image\n' >"$E2E_WORK/unsigned.bin"
  ln -s "$E2E_WORK/unsigned.bin" 7A2Cmba.bin
  mkdir extra
  printf 'unsigned image\n' >extra/ump.bin
  ln -s extra/ump.bin 7A2Cump.bin
  mkfifo -m 0666 7A2Cncsi.bin
  mv BuildVersion.txt "$E2E_WORK/BuildVersion.txt"
  ln -s "$E2E_WORK/BuildVersion.txt" BuildVersion.txt
  ln -s 7A2Cipmi.bin $'a\nError! Package verified: 3 files match SHA256SUMS.'
}
