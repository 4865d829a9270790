#!/usr/bin/env python3
"""The controller's check of an update package archive: which layouts are accepted and
which members are refused before the hosts unpack it as root."""
import io
import os
import shutil
import subprocess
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


class VerifyTest(unittest.TestCase):
    """SHA256SUMS and its signature, checked on the controller before any host."""

    def setUp(self):
        scratch = os.environ.get("FLEET_TEST_TMP", os.getcwd())
        os.makedirs(scratch, exist_ok=True)
        self.dir = tempfile.TemporaryDirectory(dir=scratch)
        self.package = os.path.join(self.dir.name, "package")
        os.mkdir(self.package)
        for name in PACKAGE:
            with open(os.path.join(self.package, name), "w") as out:
                out.write("content of %s\n" % name)

    def tearDown(self):
        self.dir.cleanup()

    def sums(self, lines):
        with open(os.path.join(self.package, "SHA256SUMS"), "w") as out:
            out.write("".join(line + "\n" for line in lines))

    def digest(self, name):
        return prepare_package.sha256_of(os.path.join(self.package, name))

    def test_sums(self):
        good = ["%s  %s" % (self.digest(n), n) for n in PACKAGE]
        cases = [
            ("every file as listed", good, None),
            ("the binary form", ["%s *%s" % (self.digest(n), n) for n in PACKAGE], None),
            ("an image changed", good[:3] + ["%s  %s" % ("0" * 64, PACKAGE[3])], "7A10bc.bin has the SHA-256"),
            ("a listed file missing", good + ["%s  gone.bin" % ("1" * 64)], "lists gone.bin, which the package lacks"),
            ("a line that is no checksum line", good + ["not a line"], "line 5 is not"),
        ]
        for what, lines, error in cases:
            with self.subTest(what):
                self.sums(lines)
                if error is None:
                    prepare_package.verify(self.package, 0, "")
                else:
                    with self.assertRaisesRegex(prepare_package.PackageError, error):
                        prepare_package.verify(self.package, 0, "")

    def test_entries_that_are_not_regular_files(self):
        """Refused as nicflash refuses them on the host, with its text, in a directory and an archive."""
        line = "Error! Package entry %s is a %s, not a regular file; a verified package holds regular files only."
        good = ["%s  %s" % (self.digest(n), n) for n in PACKAGE]
        os.symlink("7A10bc.bin", os.path.join(self.package, "7A10ipmi.bin"))
        os.mkdir(os.path.join(self.package, "extra"))
        os.mkfifo(os.path.join(self.package, "7A10ncsi.bin"))
        os.symlink("7A10bc.bin", os.path.join(self.package, "a\nb"))
        os.mkdir(os.path.join(self.package, "001018EB0004"))  # a name the run writes
        expected = "\n".join([line % ("7A10ipmi.bin", "symbolic link"), line % ("7A10ncsi.bin", "FIFO"),
                              line % ("a?b", "symbolic link"), line % ("extra", "directory")])
        prepare_package.verify(self.package, 0, "")  # no manifest: as before
        self.sums(good)
        with self.assertRaises(prepare_package.PackageError) as refused:
            prepare_package.verify(self.package, 0, "")
        self.assertEqual(str(refused.exception), expected)
        os.unlink(os.path.join(self.package, "7A10ncsi.bin"))
        archive = os.path.join(self.dir.name, "package.tar.gz")
        with tarfile.open(archive, "w:gz") as out:
            out.add(self.package, arcname="pkg")
            fifo = tarfile.TarInfo("pkg/7A10ncsi.bin")
            fifo.type = tarfile.FIFOTYPE
            out.addfile(fifo)
        with self.assertRaises(prepare_package.PackageError) as refused:
            prepare_package.verify(archive, 1, "")
        self.assertEqual(str(refused.exception), expected)

    @unittest.skipUnless(shutil.which("minisign"), "minisign is not installed")
    def test_signature(self):
        self.sums(["%s  %s" % (self.digest(n), n) for n in PACKAGE])
        keys = {}
        for name in ("trusted", "other"):
            keys[name] = os.path.join(self.dir.name, name + ".pub")
            subprocess.run(["minisign", "-G", "-W", "-p", keys[name], "-s", os.path.join(self.dir.name, name + ".key")],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with self.assertRaisesRegex(prepare_package.PackageError, "has no SHA256SUMS.minisig"):
            prepare_package.verify(self.package, 0, keys["trusted"])
        subprocess.run(["minisign", "-S", "-s", os.path.join(self.dir.name, "trusted.key"), "-m",
                        os.path.join(self.package, "SHA256SUMS"), "-t", "package"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        prepare_package.verify(self.package, 0, keys["trusted"])
        with self.assertRaisesRegex(prepare_package.PackageError, "does not verify"):
            prepare_package.verify(self.package, 0, keys["other"])
        # The same package as an archive, in one top-level directory.
        archive = os.path.join(self.dir.name, "package.tar.gz")
        with tarfile.open(archive, "w:gz") as out:
            out.add(self.package, arcname="pkg")
        prepare_package.verify(archive, 1, keys["trusted"])
        with open(os.path.join(self.package, "7A10bc.bin"), "a") as out:
            out.write("tampered\n")
        with tarfile.open(archive, "w:gz") as out:
            out.add(self.package, arcname="pkg")
        with self.assertRaisesRegex(prepare_package.PackageError, "7A10bc.bin has the SHA-256"):
            prepare_package.verify(archive, 1, keys["trusted"])


if __name__ == "__main__":
    unittest.main()
