#!/usr/bin/env python3
"""The controller's check of an update package archive: which layouts are accepted and
which members are refused before the hosts unpack it as root."""
import datetime
import io
import os
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import time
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


class UnpackTest(unittest.TestCase):
    """The archive unpacked on the controller as the hosts unpack it."""

    def setUp(self):
        scratch = os.environ.get("FLEET_TEST_TMP", os.getcwd())
        os.makedirs(scratch, exist_ok=True)
        self.dir = tempfile.TemporaryDirectory(dir=scratch)

    def tearDown(self):
        self.dir.cleanup()

    def test_modes_links_and_the_results_link(self):
        archive = os.path.join(self.dir.name, "package.tar.gz")
        with tarfile.open(archive, "w:gz") as out:
            for name, kind, mode, link in [("pkg", tarfile.DIRTYPE, 0o700, ""), ("pkg/nicflash", tarfile.REGTYPE, 0o700, ""),
                                           ("pkg/7A10bc.bin", tarfile.REGTYPE, 0o666, ""),
                                           ("pkg/copy.bin", tarfile.LNKTYPE, 0o666, "pkg/7A10bc.bin"),
                                           ("pkg/img.bin", tarfile.SYMTYPE, 0o777, "7A10bc.bin"),
                                           ("pkg/korvfwup-last.json", tarfile.SYMTYPE, 0o777, "korvfwup001.json")]:
                info = tarfile.TarInfo(name)
                info.type, info.mode, info.linkname, info.uid = kind, mode, link, 4242
                data = b"x" if kind == tarfile.REGTYPE else b""
                info.size = len(data)
                out.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
        into = os.path.join(self.dir.name, "into")
        os.mkdir(into)
        prepare_package.unpack(archive, 1, into)
        self.assertEqual(sorted(os.listdir(into)), ["7A10bc.bin", "copy.bin", "img.bin", "nicflash"])
        modes = {name: stat.S_IMODE(os.lstat(os.path.join(into, name)).st_mode) for name in ("nicflash", "7A10bc.bin")}
        self.assertEqual(modes, {"nicflash": 0o755, "7A10bc.bin": 0o644})
        self.assertEqual(os.lstat(os.path.join(into, "nicflash")).st_uid, os.geteuid())
        self.assertEqual(os.readlink(os.path.join(into, "img.bin")), "7A10bc.bin")
        self.assertEqual(os.stat(os.path.join(into, "copy.bin")).st_ino, os.stat(os.path.join(into, "7A10bc.bin")).st_ino)


PACKAGE_TOOL = os.environ.get("NICFLASH_PACKAGE_TOOL")


@unittest.skipUnless(PACKAGE_TOOL and shutil.which("minisign"), "needs NICFLASH_PACKAGE_TOOL and minisign")
class JudgeTest(unittest.TestCase):
    """The controller's verdict is nicflash-package check's, now and at the end of the
    roll-out, and its scratch directory never outlives it."""

    def setUp(self):
        scratch = os.environ.get("FLEET_TEST_TMP", os.getcwd())
        os.makedirs(scratch, exist_ok=True)
        self.dir = tempfile.TemporaryDirectory(dir=scratch)
        self.tmp = os.path.join(self.dir.name, "tmp")
        os.mkdir(self.tmp)
        self.saved_tmp = tempfile.tempdir
        tempfile.tempdir = self.tmp
        self.package = os.path.join(self.dir.name, "package")
        os.mkdir(self.package)
        for name in PACKAGE:
            with open(os.path.join(self.package, name), "w") as out:
                out.write("content of %s\n" % name)
        self.keys = {}
        for name in ("release", "other"):
            self.keys[name] = os.path.join(self.dir.name, name + ".pub")
            subprocess.run(["minisign", "-G", "-W", "-p", self.keys[name], "-s", os.path.join(self.dir.name, name + ".key")],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def tearDown(self):
        tempfile.tempdir = self.saved_tmp
        self.dir.cleanup()

    def sign(self, *args):
        with open(os.path.join(self.package, "SHA256SUMS"), "w") as out:
            for name in sorted(PACKAGE):
                out.write("%s  %s\n" % (prepare_package.sha256_of(os.path.join(self.package, name)), name))
        subprocess.run([PACKAGE_TOOL, "sign", "-s", os.path.join(self.dir.name, "release.key")] + list(args)
                       + [self.package], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def judge(self, **options):
        options.setdefault("package_command", [PACKAGE_TOOL])
        options.setdefault("judged_keys", options.pop("keys", []))
        archive = prepare_package.pack_directory(self.package)
        try:
            now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
            return prepare_package.judge(archive, 0, options, now)
        finally:
            os.unlink(archive)
            self.assertEqual(os.listdir(self.tmp), [], "the scratch directory was left")

    def test_verdicts(self):
        self.assertEqual(self.judge(), {"manifest": "absent", "key_id": None, "seq": None, "expires": None})
        soon = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 3 * 3600))
        self.sign("--seq", "7", "--expires", soon)
        with open(self.keys["release"]) as text:
            key_id = text.readline().split()[-1].zfill(16)
        facts = self.judge(keys=[self.keys["release"]], rollout_timeout=3600, batches=2)
        self.assertEqual(facts, {"manifest": "verified", "key_id": key_id, "seq": 7, "expires": soon})
        with self.assertRaises(prepare_package.PackageError) as raised:
            self.judge(keys=[self.keys["release"]], rollout_timeout=3600, batches=4)
        self.assertEqual(str(raised.exception), "package signature expires at %s, before the roll-out can end "
                                                "(4 batches of up to 3600 s)" % soon)
        self.judge(keys=[self.keys["release"]], rollout_timeout=3600, batches=4, allow_expiry=True)
        with self.assertRaisesRegex(prepare_package.PackageError, "^Error! The package signature SHA256SUMS.minisig "
                                                                  "does not verify with any trusted key."):
            self.judge(keys=[self.keys["other"]])
        with open(os.path.join(self.package, "7A10bc.bin"), "a") as out:
            out.write("changed\n")
        with self.assertRaisesRegex(prepare_package.PackageError, "Error! Package file 7A10bc.bin does not match"):
            self.judge(keys=[self.keys["release"]])
        with self.assertRaisesRegex(prepare_package.PackageError, "^nicflash-package is not installed on the controller "
                                                                  "\\(package nicflash\\)$"):
            self.judge(package_command=[os.path.join(self.dir.name, "no-such-program")])

    def test_entries_that_are_not_regular_files(self):
        """A package with a manifest holds regular files only: refused with the run's lines,
        from a directory as from an archive."""
        self.sign("--seq", "1")
        os.symlink("7A10bc.bin", os.path.join(self.package, "7A10ipmi.bin"))
        os.mkdir(os.path.join(self.package, "extra"))
        os.mkfifo(os.path.join(self.package, "7A10ncsi.bin"))
        line = "Error! Package entry %s is a %s, not a regular file; a verified package holds regular files only."
        with self.assertRaises(prepare_package.PackageError) as refused:
            self.judge(keys=[self.keys["release"]])
        for want in (line % ("7A10ipmi.bin", "symbolic link"), line % ("7A10ncsi.bin", "FIFO"),
                     line % ("extra", "directory")):
            self.assertIn(want, str(refused.exception).splitlines())

    def test_keys(self):
        copy = os.path.join(self.dir.name, "copy")
        os.mkdir(copy)
        shutil.copy(self.keys["release"], os.path.join(copy, "renamed.pub"))
        shutil.copy(self.keys["other"], os.path.join(copy, "release.pub"))
        with open(self.keys["release"]) as text:
            key_id = text.readline().split()[-1].zfill(16)
        self.assertEqual(prepare_package.read_keys([PACKAGE_TOOL], [[self.keys["release"]], [self.keys["other"]]]),
                         {self.keys["release"]: key_id, self.keys["other"]: key_id_of_file(self.keys["other"])})
        cases = [
            ([[self.keys["release"], os.path.join(copy, "release.pub")]], "have one base name"),
            ([[self.keys["release"], os.path.join(copy, "renamed.pub")]], "hold one key id " + key_id),
            ([[self.keys["release"]], [os.path.join(self.dir.name, "release.key")]], "is not a minisign public key"),
        ]
        for lists, want in cases:
            with self.subTest(want):
                with self.assertRaisesRegex(prepare_package.PackageError, want):
                    prepare_package.read_keys([PACKAGE_TOOL], lists)
        # Each host's own list: one host's key beside another's is no duplicate; the package
        # is judged with each key once.
        lists = [[self.keys["release"]], [os.path.join(copy, "renamed.pub")], [self.keys["other"]]]
        ids = prepare_package.read_keys([PACKAGE_TOOL], lists)
        self.assertEqual(prepare_package.judged_keys(lists, ids), [self.keys["release"], self.keys["other"]])


def key_id_of_file(path):
    # minisign's comment line gives the key id without its leading zeros.
    with open(path) as text:
        return text.readline().split()[-1].zfill(16)


if __name__ == "__main__":
    unittest.main()
