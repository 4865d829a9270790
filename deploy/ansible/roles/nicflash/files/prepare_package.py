#!/usr/bin/env python3
"""Checks an update package on the controller, as the hosts will, and gives the archive the hosts unpack.

    prepare_package.py <package directory or .tar.gz> <fetch directory> <options JSON>

The options: "sha256" (expected SHA-256, or ""), "package_command" (the nicflash-package
command, a list), "keys" and "key_lists" (the minisign public key files of the play and
of every host, each list checked for two entries with one base name or one key id; the
package is judged with every key of them, one file per key id), "rollout_timeout" and
"batches" (the roll-out can take that many seconds per batch: the signature must not
expire before) and
"allow_expiry" (true: an expiry during the roll-out is no refusal).

Prints one JSON object: "archive" (absolute path of a .tar.gz), "temporary" (true when
this script packed a directory into a new temporary file, which the caller removes),
"strip" (leading path components to strip when unpacking), "fetch_root" (the fetch
directory made absolute), "path" (the package made absolute), "build_version" (the
first line of BuildVersion.txt), "sha256" (what the hosts are given: the archive's
digest for a .tar.gz, for a directory the digest of its SHA256SUMS, else of the packed
archive, packed the same way every time), "checked_at" (the controller's UTC time of
the check), "keys" (key id of each key file), "judged_keys" (the key files it was judged with), "manifest", "key_id", "seq" and "expires"
(what nicflash-package check found). The archive is unpacked into a new directory as
the hosts unpack it and judged there by `nicflash-package check` with the keys, at the
current time and at the end of the roll-out's possible length; that directory is
removed whatever happens. A package that is not usable is refused with a message on
standard error and exit status 1, before any host is touched.
"""
import datetime
import gzip
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

# What a package must hold, beside its image files.
REQUIRED = ("nicflash", "vtrflsh2", "BuildVersion.txt")
# The results link a run leaves: the hosts do not unpack it.
RESULTS_LINK = "korvfwup-last.json"
TIME_FORMAT = "%Y-%m-%dT%H:%M:%SZ"
NOT_INSTALLED = "nicflash-package is not installed on the controller (package nicflash)"
EXPIRES_DURING = "package signature expires at %s, before the roll-out can end (%d batches of up to %d s)"
# What nicflash-package prints is a few lines per refusal group; more is not read.
OUTPUT_LIMIT = 1 << 20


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


def unpack(archive, strip, into):
    """Unpacks the archive (checked by check_archive) as the hosts do: the top strip
    components gone, files 0755 when executable, else 0644, the links as links, the
    results link left out; everything the current user's."""
    with tarfile.open(archive, "r:gz") as package:
        for member in package.getmembers():
            parts = member_name(member.name).split("/")[strip:] if member.name else []
            if not parts or parts == [""] or (len(parts) == 1 and parts[0] == RESULTS_LINK):
                continue
            path = os.path.join(into, *parts)
            if member.isdir():
                os.makedirs(path, 0o755, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), 0o755, exist_ok=True)
            if member.issym():
                os.symlink(member.linkname, path)
            elif member.islnk():
                target = member_name(member.linkname).split("/")[strip:]
                os.link(os.path.join(into, *target), path)
            elif member.isfifo():
                # A FIFO is no danger here: the check refuses it with the run's own line.
                os.mkfifo(path, 0o644)
            elif not member.isfile():
                raise PackageError("member %r is not a file, directory or link" % member.name)
            else:
                with package.extractfile(member) as data, open(path, "xb") as out:
                    shutil.copyfileobj(data, out)
                os.chmod(path, 0o755 if member.mode & 0o100 else 0o644)


def run_package_command(command, args):
    """(exit status, standard output, standard error) of nicflash-package, or raises PackageError."""
    try:
        run = subprocess.run(command + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, check=False)
    except OSError:
        raise PackageError(NOT_INSTALLED)
    if run.returncode == 2:
        lines = run.stderr[:OUTPUT_LIMIT].decode("utf-8", "replace").strip().splitlines()
        raise PackageError("%s: %s" % (" ".join(command + args[:1]), lines[0] if lines else "exit status 2"))
    return (run.returncode, run.stdout[:OUTPUT_LIMIT].decode("utf-8", "replace"),
            run.stderr[:OUTPUT_LIMIT].decode("utf-8", "replace"))


def read_keys(command, key_lists):
    """Key id of every key file, read with nicflash-package key; no list may hold two
    files with one base name or one key id."""
    files = sorted({os.path.abspath(key) for keys in key_lists for key in keys})
    if not files:
        return {}
    status, output, errors = run_package_command(command, ["key"] + files)
    if status != 0:
        raise PackageError("nicflash_trusted_keys: %s" % "; ".join(errors.strip().splitlines()
                                                                   or output.strip().splitlines()))
    ids = {}
    for line in output.splitlines():
        name, _, key_id = line.rpartition(" ")
        ids[name] = key_id
    for keys in key_lists:
        names, seen = {}, {}
        for key in (os.path.abspath(k) for k in keys):
            base = os.path.basename(key)
            if not base.endswith(".pub") or base == ".pub":
                raise PackageError("nicflash_trusted_keys: %s: the file name must end in .pub" % key)
            if base in names and names[base] != key:
                raise PackageError("nicflash_trusted_keys: %s and %s have one base name" % (names[base], key))
            key_id = ids.get(key)
            if key_id in seen and seen[key_id] != key:
                raise PackageError("nicflash_trusted_keys: %s and %s hold one key id %s" % (seen[key_id], key, key_id))
            names[base], seen[key_id] = key, key
    return ids


def judged_keys(lists, ids):
    """The keys the package is judged with: every key some host gets, one file per key
    id. A package no host could accept is refused here; one that a host with other keys
    refuses fails that host alone, as a host's own keys are meant to."""
    keys, seen = [], set()
    for key in (os.path.abspath(k) for keys_of_host in lists for k in keys_of_host):
        if ids.get(key) not in seen:
            seen.add(ids.get(key))
            keys.append(key)
    return keys


def check(command, directory, keys, scratch, at=None):
    """nicflash-package check's verdict on the unpacked package, as a dict."""
    args = ["check", "--json"]
    if keys:
        for key in keys:
            args += ["--trusted-key", os.path.abspath(key)]
    else:
        # No keys given: judged with none, whatever the controller itself trusts.
        empty = os.path.join(scratch, "no-keys")
        if not os.path.isdir(empty):
            os.mkdir(empty, 0o700)
        args += ["--trusted-keys", empty]
    if at:
        args += ["--at", at]
    status, output, _ = run_package_command(command, args + [directory])
    try:
        verdict = json.loads(output)
    except ValueError:
        raise PackageError("%s check gave no JSON verdict (exit status %d)" % (command[0], status))
    if not isinstance(verdict, dict) or not isinstance(verdict.get("lines"), list):
        raise PackageError("%s check gave no JSON verdict (exit status %d)" % (command[0], status))
    return verdict


def refusal(verdict):
    return "\n".join(str(line) for line in verdict["lines"]) or "the package would be refused (%s)" % verdict.get("error")


def judge(archive, strip, options, now):
    """The package facts of nicflash-package check, or raises PackageError with its refusal."""
    command = list(options.get("package_command") or ["nicflash-package"])
    scratch = tempfile.mkdtemp(prefix="nicflash-check.")
    try:
        directory = os.path.join(scratch, "package")
        os.mkdir(directory, 0o700)
        unpack(archive, strip, directory)
        keys = options.get("judged_keys") or []
        verdict = check(command, directory, keys, scratch)
        if not verdict.get("accepted"):
            raise PackageError(refusal(verdict))
        seconds = int(options.get("rollout_timeout") or 0) * int(options.get("batches") or 1)
        end = (now + datetime.timedelta(seconds=seconds)).strftime(TIME_FORMAT)
        later = check(command, directory, keys, scratch, at=end)
        package = verdict.get("package") if isinstance(verdict.get("package"), dict) else {}
        signature = package.get("signature") if isinstance(package.get("signature"), dict) else {}
        if not later.get("accepted"):
            if later.get("error") != "package-expired":
                raise PackageError(refusal(later))
            if not options.get("allow_expiry"):
                raise PackageError(EXPIRES_DURING % (signature.get("expires"), int(options.get("batches") or 1),
                                                     int(options.get("rollout_timeout") or 0)))
        return {"manifest": package.get("manifest"), "key_id": signature.get("key_id"),
                "seq": signature.get("seq"), "expires": signature.get("expires")}
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: prepare_package.py <package> <fetch directory> <options JSON>\n")
        return 2
    package, fetch_dir = argv[1], argv[2]
    try:
        options = json.loads(argv[3])
    except ValueError:
        sys.stderr.write("prepare_package.py: the options are not JSON\n")
        return 2
    expected = str(options.get("sha256") or "").strip().lower()
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    result = None
    try:
        lists = [options.get("keys") or []] + list(options.get("key_lists") or [])
        keys = read_keys(list(options.get("package_command") or ["nicflash-package"]), lists)
        options["judged_keys"] = judged_keys(lists, keys)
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
                      "sha256": sha256_of(package)}
        else:
            raise PackageError("%s is neither a directory nor a .tar.gz file" % package)
        if expected and result["sha256"] != expected:
            raise PackageError("%s has the SHA-256 %s, not the %s of nicflash_package_sha256"
                               % ("its SHA256SUMS" if os.path.isdir(package) else package, result["sha256"], expected))
        result.update(judge(result["archive"], result["strip"], options, now))
        if "build_version" not in result:
            result["build_version"] = archive_build_version(result["archive"], result["strip"])
    except (PackageError, OSError, tarfile.TarError) as err:
        if result and result.get("temporary"):
            os.unlink(result["archive"])
        sys.stderr.write("nicflash_package: %s\n" % err)
        return 1
    result.update(fetch_root=os.path.abspath(fetch_dir), path=os.path.abspath(package),
                  checked_at=now.strftime(TIME_FORMAT), keys=keys, judged_keys=options["judged_keys"])
    sys.stdout.write(json.dumps(result) + "\n")
    return 0


def archive_build_version(path, strip):
    with tarfile.open(path, "r:gz") as archive:
        for member in archive.getmembers():
            name = member_name(member.name)
            if member.isfile() and name.split("/", strip)[-1] == "BuildVersion.txt" and name.count("/") == strip:
                return first_line(archive.extractfile(member).read())
    return ""


if __name__ == "__main__":
    sys.exit(main(sys.argv))
