#!/usr/bin/env python3
"""Predicts on the controller what the update would do on each host, for check mode.

    predict.py <package directory or .tar.gz> <strip> <fetch directory> <keys> <preview command...>

Unpacks a package archive into a new temporary directory (a directory is previewed as
it is), runs `<preview command> [--trusted-keys <dir>] -o - <package directory> <fetch directory>`
(the fetch directory holds each host's version report below its name; <keys>, a JSON
list of minisign public key files, are copied into a new directory for --trusted-keys,
so that the preview judges the signature with the keys the hosts get) and prints one JSON object: "available"
(false when the preview is missing or could not start, exit status 2), "reason" (why
not) and "hosts", per host name its prediction from the preview's report. The temporary
directory is removed whatever happens. Exit status 0 unless the call itself is wrong.
"""
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile


def unpack(archive, strip, into):
    with tarfile.open(archive, "r:gz") as package:
        for member in package.getmembers():
            parts = [p for p in member.name.split("/") if p not in ("", ".")][strip:]
            if not parts or not (member.isfile() or member.isdir()):
                continue
            member.name = "/".join(parts)
            package.extract(member, into, set_attrs=False)
            if member.isfile():
                os.chmod(os.path.join(into, member.name), 0o755 if member.mode & 0o100 else 0o644)


def key_directory(keys, scratch):
    """A directory of copies of the key files (the user's, 0644 in a 0700 directory)."""
    directory = os.path.join(scratch, "trusted-keys")
    os.mkdir(directory, 0o700)
    for key in keys:
        target = os.path.join(directory, os.path.basename(key))
        shutil.copyfile(key, target)
        os.chmod(target, 0o644)
    return directory


def predict(archive, strip, fetch_dir, command, keys=()):
    scratch = tempfile.mkdtemp(prefix="nicflash-preview.")
    try:
        if keys:
            command = command + ["--trusted-keys", key_directory(keys, scratch)]
        if os.path.isdir(archive):
            package = os.path.abspath(archive)
        else:
            package = os.path.join(scratch, "package")
            os.mkdir(package)
            unpack(archive, strip, package)
        try:
            run = subprocess.run(command + ["-o", "-", package, fetch_dir], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        except OSError as err:
            return {"available": False, "reason": "%s: %s" % (command[0], err.strerror), "hosts": {}}
        if run.returncode == 2 or not run.stdout.strip():
            lines = run.stderr.decode("utf-8", "replace").strip().splitlines()
            return {"available": False, "hosts": {},
                    "reason": lines[-1] if lines else "%s ended with exit status %d" % (command[0], run.returncode)}
        try:
            report = json.loads(run.stdout.decode("utf-8", "replace"))
        except ValueError:
            return {"available": False, "reason": "%s gave no JSON report" % command[0], "hosts": {}}
        hosts = {}
        for host in report.get("hosts") or []:
            # A host previewed once per open board variant: the first stands.
            hosts.setdefault(host.get("host"), host)
        return {"available": True, "reason": None, "hosts": hosts}
    except (OSError, tarfile.TarError) as err:
        return {"available": False, "reason": "cannot unpack the package: %s" % err, "hosts": {}}
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main(argv):
    if len(argv) < 6:
        sys.stderr.write("usage: predict.py <package> <strip> <fetch directory> <keys> <preview command...>\n")
        return 2
    sys.stdout.write(json.dumps(predict(argv[1], int(argv[2]), argv[3], argv[5:], json.loads(argv[4]))) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
