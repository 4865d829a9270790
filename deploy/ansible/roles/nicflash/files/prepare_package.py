#!/usr/bin/env python3
"""Checks an update package on the controller and gives the archive the hosts unpack.

    prepare_package.py <package directory or .tar.gz> <fetch directory> [<expected SHA-256> [<trusted key>]]

Prints one JSON object: "archive" (absolute path of a .tar.gz), "temporary" (true when
this script packed a directory into a new temporary file, which the caller removes),
"strip" (leading path components to strip when unpacking), "fetch_root" (the fetch
directory made absolute), "build_version" (the first line of BuildVersion.txt) and
"sha256": what the hosts are given, the archive's digest for a .tar.gz, for a directory
the digest of its SHA256SUMS, else of the packed archive (packed the same way every
time, so an unchanged directory keeps its digest). With an expected SHA-256 the package
must have it. A package with SHA256SUMS holds regular files only, as nicflash judges
it on the host, and must match it (every listed file there, with its digest); with a trusted key (a minisign public key file) SHA256SUMS must be there and
`minisign -Vm SHA256SUMS -p <key>` must accept its SHA256SUMS.minisig. A package that is not usable is refused with a message on standard error
and exit status 1, before any host is touched.
"""
import gzip
import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import time

# What a package must hold, beside its image files.
REQUIRED = ("nicflash", "vtrflsh2", "BuildVersion.txt")


class PackageError(Exception):
    pass


def member_name(name):
    """The member's path without a leading "./", refusing names that leave the package."""
    parts = [p for p in name.split("/") if p not in ("", ".")]
    if name.startswith("/") or ".." in parts:
        raise PackageError("member %r would be unpacked outside the package directory" % name)
    return "/".join(parts)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def first_line(data):
    return data.decode("utf-8", "replace").splitlines()[0].strip() if data.strip() else ""


def archive_build_version(path, strip):
    with tarfile.open(path, "r:gz") as archive:
        for member in archive.getmembers():
            name = member_name(member.name)
            if member.isfile() and name.split("/", strip)[-1] == "BuildVersion.txt" and name.count("/") == strip:
                return first_line(archive.extractfile(member).read())
    return ""


SUMS = "SHA256SUMS"
SUMS_LINE = re.compile(r"^([0-9a-f]{64}) [ *](.+)$")


def parse_sums(text):
    """[(digest, name)] of a SHA256SUMS text, refusing what is not one line per file."""
    entries = []
    for number, line in enumerate(text.decode("utf-8", "replace").splitlines(), 1):
        match = SUMS_LINE.match(line)
        if not match:
            raise PackageError("%s line %d is not '<SHA-256>  <file name>'" % (SUMS, number))
        entries.append((match.group(1), match.group(2)))
    return entries


def check_sums(sums_text, digest_of):
    """Every file SHA256SUMS lists has its digest; digest_of(name) is None for a missing file."""
    for digest, name in parse_sums(sums_text):
        actual = digest_of(name)
        if actual is None:
            raise PackageError("%s lists %s, which the package lacks" % (SUMS, name))
        if actual != digest:
            raise PackageError("%s: %s has the SHA-256 %s, not %s" % (SUMS, name, actual, digest))


# The names nicflash writes in a package directory (temporary files, logs, results),
# which it leaves out of the entry kinds it judges.
RUN_NAMES = re.compile(r"(q|y|devices|nv\.bak|YB_Data[1-4]\.log|[0-9A-Fa-f]{12}(_VPD_V0_Data1\.log)?"
                       r"|korvfwup([0-9]{3,})?\.(log|json)|korvfwup-last\.json|\.korvfwup.*\.tmp)")
NOT_REGULAR = "Error! Package entry %s is a %s, not a regular file; a verified package holds regular files only."


def masked(name):
    """The name with each control byte as "?", as nicflash writes it."""
    return "".join("?" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in name)


def kind_of_mode(mode):
    """What nicflash calls an entry that is not a regular file; None for a regular file."""
    for test, kind in ((stat.S_ISREG, None), (stat.S_ISLNK, "symbolic link"), (stat.S_ISDIR, "directory"),
                       (stat.S_ISFIFO, "FIFO"), (stat.S_ISSOCK, "socket")):
        if test(mode):
            return kind
    return "device"


def check_entries(kinds):
    """kinds: the kind of each entry of the package directory (None: a regular file)."""
    lines = [NOT_REGULAR % (masked(name), kind)
             for name, kind in sorted(kinds.items(), key=lambda item: os.fsencode(item[0]))
             if kind and name not in (SUMS, SUMS + ".minisig") and not RUN_NAMES.fullmatch(name)]
    if lines:
        raise PackageError("\n".join(lines))


def check_signature(sums_text, signature, key):
    """minisign -Vm over SHA256SUMS with the trusted public key."""
    if signature is None:
        raise PackageError("nicflash_trusted_key is set, but the package has no %s.minisig" % SUMS)
    scratch = tempfile.mkdtemp(prefix="nicflash-sums.")
    try:
        with open(os.path.join(scratch, SUMS), "wb") as out:
            out.write(sums_text)
        with open(os.path.join(scratch, SUMS + ".minisig"), "wb") as out:
            out.write(signature)
        try:
            run = subprocess.run(["minisign", "-Vm", os.path.join(scratch, SUMS), "-p", key, "-q"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
        except OSError as err:
            raise PackageError("cannot run minisign: %s" % err.strerror)
        if run.returncode != 0:
            raise PackageError("the signature of %s does not verify with %s: %s"
                               % (SUMS, key, run.stdout.decode("utf-8", "replace").strip()))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def archive_sums(path, strip):
    """SHA256SUMS, its signature (or None each), the digests of the archive's files and the
    kind of each entry its top level unpacks to."""
    sums = signature = None
    digests = {}
    kinds = {}
    with tarfile.open(path, "r:gz") as archive:
        for member in archive.getmembers():
            parts = member_name(member.name).split("/")[strip:]
            if not parts or parts == [""]:
                continue
            if len(parts) > 1:
                kinds[parts[0]] = "directory"
            elif member.issym() or member.isdir() or member.isfifo() or member.isdev():
                kinds[parts[0]] = ("symbolic link" if member.issym() else "directory" if member.isdir()
                                   else "FIFO" if member.isfifo() else "device")
            else:
                kinds.setdefault(parts[0], None)
            if not member.isfile():
                continue
            name = member_name(member.name).split("/", strip)[-1] if strip else member_name(member.name)
            data = archive.extractfile(member).read()
            digests[name] = hashlib.sha256(data).hexdigest()
            if name == SUMS:
                sums = data
            elif name == SUMS + ".minisig":
                signature = data
    return sums, signature, digests, kinds


def verify(package, strip, key):
    """The package's SHA256SUMS, and its signature when a trusted key is given."""
    if os.path.isdir(package):
        def read(name):
            path = os.path.join(package, name)
            if not os.path.isfile(path):
                return None
            with open(path, "rb") as data:
                return data.read()
        sums, signature = read(SUMS), read(SUMS + ".minisig")

        def digest_of(name):
            path = os.path.join(package, name)
            return sha256_of(path) if os.path.isfile(path) and not os.path.islink(path) else None
        kinds = {name: kind_of_mode(os.lstat(os.path.join(package, name)).st_mode) for name in os.listdir(package)}
    else:
        sums, signature, digests, kinds = archive_sums(package, strip)
        digest_of = digests.get
    if sums is None:
        if key:
            raise PackageError("nicflash_trusted_key is set, but the package has no %s" % SUMS)
        return "absent"
    if key:
        check_signature(sums, signature, key)
    check_entries(kinds)
    check_sums(sums, digest_of)
    return "verified"


def check_archive(path):
    """Returns how many leading components to strip so the package files land at the top."""
    try:
        with tarfile.open(path, "r:gz") as archive:
            members = archive.getmembers()
    except (OSError, tarfile.TarError) as err:
        raise PackageError("cannot read %s as a .tar.gz archive: %s" % (path, err))
    files = set()
    for member in members:
        name = member_name(member.name)
        if not (member.isfile() or member.isdir() or member.issym() or member.islnk()):
            raise PackageError("member %r is not a file, directory or link" % member.name)
        if member.issym() and (member.linkname.startswith("/") or ".." in member.linkname.split("/")):
            raise PackageError("link %r points outside the package" % member.name)
        if member.islnk():
            member_name(member.linkname)
        if not member.isdir():
            files.add(name)
    tops = {name.split("/")[0] for name in files}
    if all(req in files for req in REQUIRED):
        return 0
    if len(tops) == 1:
        top = tops.pop()
        if all(top + "/" + req in files for req in REQUIRED):
            return 1
    missing = [req for req in REQUIRED if req not in files]
    raise PackageError("%s lacks %s at its top level (or in one top-level directory)"
                       % (path, ", ".join(missing)))


def pack_directory(path):
    """Packs the directory into a new temporary .tar.gz (in $TMPDIR) and returns its path."""
    missing = [req for req in REQUIRED if not os.path.isfile(os.path.join(path, req))]
    if missing:
        raise PackageError("%s lacks %s" % (path, ", ".join(missing)))

    def as_root(info):
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
        return info

    fd, archive_path = tempfile.mkstemp(prefix="nicflash-package.", suffix=".tar.gz")
    try:
        # No time stamp in the gzip header, names in order: the same directory gives the
        # same archive.
        with os.fdopen(fd, "wb") as out, gzip.GzipFile(fileobj=out, mode="wb", compresslevel=1, mtime=0) as packed, \
                tarfile.open(fileobj=packed, mode="w") as archive:
            for entry in sorted(os.listdir(path)):
                archive.add(os.path.join(path, entry), arcname=entry, filter=as_root)
    except BaseException:
        os.unlink(archive_path)
        raise
    return archive_path


def main(argv):
    if len(argv) not in (3, 4, 5):
        sys.stderr.write("usage: prepare_package.py <package> <fetch directory> [<expected SHA-256> [<trusted key>]]\n")
        return 2
    package, fetch_dir = argv[1], argv[2]
    expected = argv[3].strip().lower() if len(argv) >= 4 else ""
    key = argv[4] if len(argv) == 5 else ""
    result = None
    checked_at = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
    try:
        if os.path.isdir(package):
            result = {"archive": pack_directory(package), "temporary": True, "strip": 0}
            with open(os.path.join(package, "BuildVersion.txt"), "rb") as text:
                result["build_version"] = first_line(text.read())
            sums = os.path.join(package, "SHA256SUMS")
            result["sha256"] = sha256_of(sums if os.path.isfile(sums) else result["archive"])
            if expected and not os.path.isfile(sums):
                raise PackageError("nicflash_package_sha256 is given, but %s has no SHA256SUMS" % package)
        elif os.path.isfile(package) and package.endswith(".tar.gz"):
            strip = check_archive(package)
            result = {"archive": os.path.abspath(package), "temporary": False, "strip": strip,
                      "sha256": sha256_of(package), "build_version": archive_build_version(package, strip)}
        else:
            raise PackageError("%s is neither a directory nor a .tar.gz file" % package)
        manifest = verify(package, result["strip"], key)
        if expected and result["sha256"] != expected:
            raise PackageError("%s has the SHA-256 %s, not the %s of nicflash_package_sha256"
                               % ("its SHA256SUMS" if os.path.isdir(package) else package, result["sha256"], expected))
    except (PackageError, OSError) as err:
        if result and result.get("temporary"):
            os.unlink(result["archive"])
        sys.stderr.write("nicflash_package: %s\n" % err)
        return 1
    result["fetch_root"] = os.path.abspath(fetch_dir)
    result["path"] = os.path.abspath(package)
    result["checked_at"] = checked_at
    result["manifest"] = manifest
    result.update(key_id=None, seq=None, expires=None)
    sys.stdout.write(json.dumps(result) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
