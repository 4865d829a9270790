#!/usr/bin/env python3
"""The controller's check of an update package archive: which layouts are accepted and
which members are refused before the hosts unpack it as root."""
import io
import os
import sys
import tarfile
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "deploy", "ansible", "roles", "nicflash", "files"))
import prepare_package  # noqa: E402

PACKAGE = ["nicflash", "vtrflsh2", "BuildVersion.txt", "7A10bc.bin"]


def member(name, kind=tarfile.REGTYPE, linkname=""):
    return (name, kind, linkname)


def files(prefix=""):
    return [member(prefix + name) for name in PACKAGE]


# (what the row shows, members, strip count or None when refused)
CASES = [
    ("files at the top level", files(), 0),
    ("files at the top level with ./ names", files("./"), 0),
    ("files in one top-level directory", [member("pkg", tarfile.DIRTYPE)] + files("pkg/"), 1),
    ("a hard link inside the package", files() + [member("copy.bin", tarfile.LNKTYPE, "7A10bc.bin")], 0),
    ("a symbolic link inside the package", files() + [member("img.bin", tarfile.SYMTYPE, "7A10bc.bin")], 0),
    ("BuildVersion.txt missing", files()[:2], None),
    ("files in two top-level directories", files("a/") + files("b/"), None),
    ("a name that climbs out", files() + [member("../evil")], None),
    ("a name that climbs out from a directory", files() + [member("sub/../../evil")], None),
    ("an absolute name", files() + [member("/etc/cron.d/evil")], None),
    ("a symbolic link to an absolute path", files() + [member("x", tarfile.SYMTYPE, "/etc/shadow")], None),
    ("a symbolic link that climbs out", files() + [member("x", tarfile.SYMTYPE, "../../etc")], None),
    ("a hard link that climbs out", files() + [member("x", tarfile.LNKTYPE, "../../etc/shadow")], None),
    ("a device node", files() + [member("disk", tarfile.BLKTYPE)], None),
    ("a FIFO", files() + [member("pipe", tarfile.FIFOTYPE)], None),
]


class CheckArchiveTest(unittest.TestCase):
    def setUp(self):
        scratch = os.environ.get("FLEET_TEST_TMP", os.getcwd())
        os.makedirs(scratch, exist_ok=True)
        self.dir = tempfile.TemporaryDirectory(dir=scratch)

    def tearDown(self):
        self.dir.cleanup()

    def archive(self, members):
        path = os.path.join(self.dir.name, "package.tar.gz")
        with tarfile.open(path, "w:gz") as archive:
            for name, kind, linkname in members:
                info = tarfile.TarInfo(name)
                info.type, info.linkname = kind, linkname
                archive.addfile(info, io.BytesIO(b"") if kind == tarfile.REGTYPE else None)
        return path

    def test_cases(self):
        for what, members, strip in CASES:
            with self.subTest(what):
                path = self.archive(members)
                if strip is None:
                    with self.assertRaises(prepare_package.PackageError):
                        prepare_package.check_archive(path)
                else:
                    self.assertEqual(prepare_package.check_archive(path), strip)

    def test_not_an_archive(self):
        path = os.path.join(self.dir.name, "package.tar.gz")
        with open(path, "w") as out:
            out.write("not gzip\n")
        with self.assertRaises(prepare_package.PackageError):
            prepare_package.check_archive(path)


if __name__ == "__main__":
    unittest.main()
