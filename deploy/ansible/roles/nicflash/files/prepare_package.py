#!/usr/bin/env python3
"""Checks an update package on the controller and gives the archive the hosts unpack.

    prepare_package.py <package directory or .tar.gz> <fetch directory>

Prints one JSON object: "archive" (absolute path of a .tar.gz), "temporary" (true when
this script packed a directory into a new temporary file, which the caller removes),
"strip" (leading path components to strip when unpacking) and "fetch_root" (the fetch
directory made absolute). A package that is not usable is refused with a message on
standard error and exit status 1, before any host is touched.
"""
import json
import os
import sys
import tarfile
import tempfile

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
        with os.fdopen(fd, "wb") as out, tarfile.open(fileobj=out, mode="w:gz", compresslevel=1) as archive:
            for entry in sorted(os.listdir(path)):
                archive.add(os.path.join(path, entry), arcname=entry, filter=as_root)
    except BaseException:
        os.unlink(archive_path)
        raise
    return archive_path


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: prepare_package.py <package> <fetch directory>\n")
        return 2
    package, fetch_dir = argv[1], argv[2]
    try:
        if os.path.isdir(package):
            result = {"archive": pack_directory(package), "temporary": True, "strip": 0}
        elif os.path.isfile(package) and package.endswith(".tar.gz"):
            result = {"archive": os.path.abspath(package), "temporary": False,
                      "strip": check_archive(package)}
        else:
            raise PackageError("%s is neither a directory nor a .tar.gz file" % package)
    except (PackageError, OSError) as err:
        sys.stderr.write("nicflash_package: %s\n" % err)
        return 1
    result["fetch_root"] = os.path.abspath(fetch_dir)
    sys.stdout.write(json.dumps(result) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
