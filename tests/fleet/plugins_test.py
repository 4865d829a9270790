#!/usr/bin/env python3
"""The collection's Python plugins on their own: how nicflash_run finds this run's
results file and writes the host's record, how the filters tell done from to-do and
judge the adapters after a reboot, and how they all hold a host's data of the wrong
shape to one row and message."""
import base64
import copy
import csv
import glob
import io
import json
import os
import stat
import sys
import tempfile
import unittest
import warnings

from ansible.utils.collection_loader._collection_finder import _AnsibleCollectionFinder

# The collection is found as Ansible finds it (its plugins load the plugin loader, which
# wants the collection finder), on the collections path of PYTHONPATH.
_AnsibleCollectionFinder(paths=[p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p])._install()
warnings.filterwarnings("ignore", "AnsibleCollectionFinder has already been configured")

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
PLUGINS = os.path.join(ROOT, "deploy", "ansible", "plugins")
sys.path.insert(0, os.path.join(PLUGINS, "modules"))
sys.path.insert(0, os.path.join(PLUGINS, "filter"))
import nicflash_results  # noqa: E402
import nicflash_run  # noqa: E402

SCRATCH = os.path.abspath(os.environ.get("FLEET_TEST_TMP", os.getcwd()))
from ansible_collections.nicflash.fleet.plugins.action import nicflash_keys as keys_action  # noqa: E402
from ansible_collections.nicflash.fleet.plugins.action import nicflash_rollout as rollout_action  # noqa: E402
from ansible_collections.nicflash.fleet.plugins.filter import nicflash_keys  # noqa: E402
from ansible_collections.nicflash.fleet.plugins.module_utils import nicflash_rollout  # noqa: E402
from ansible_collections.nicflash.fleet.plugins.module_utils import nicflash_shape  # noqa: E402
from ansible_collections.nicflash.fleet.plugins.modules import nicflash_trusted_keys as keys_module  # noqa: E402


class FindResultsTest(unittest.TestCase):
    def setUp(self):
        scratch = os.environ.get("FLEET_TEST_TMP", os.getcwd())
        os.makedirs(scratch, exist_ok=True)
        self.tmp = tempfile.TemporaryDirectory(dir=scratch)
        self.log = os.path.join(self.tmp.name, "log")
        self.package = os.path.join(self.tmp.name, "package")
        os.makedirs(self.log)
        os.makedirs(self.package)

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, directory, name, text="{}"):
        with open(os.path.join(directory, name), "w") as out:
            out.write(text)

    def link(self, directory, target):
        path = os.path.join(directory, nicflash_run.LINK)
        if os.path.lexists(path):
            os.unlink(path)
        os.symlink(target, path)

    def test_which_results_file_is_this_runs(self):
        self.write(self.log, "korvfwup001.json", '{"run": 1}')
        self.link(self.log, "korvfwup001.json")
        before = nicflash_run.link_identity(self.log)
        # The link of an earlier run, left as it was: not this run's.
        self.assertIsNone(nicflash_run.find_results(self.package, self.log, before))
        # The run replaced it.
        self.write(self.log, "korvfwup002.json", '{"run": 2}')
        self.link(self.log, "korvfwup002.json")
        self.assertEqual(nicflash_run.find_results(self.package, self.log, before),
                         (self.log, "korvfwup002.json", '{"run": 2}'))
        # The log fell back to the package directory: that link wins.
        self.write(self.package, "korvfwup.json", '{"run": 3}')
        self.link(self.package, "korvfwup.json")
        self.assertEqual(nicflash_run.find_results(self.package, self.log, before)[2], '{"run": 3}')

    def test_links_that_lead_elsewhere_are_not_read(self):
        secret = os.path.join(self.tmp.name, "secret.json")
        self.write(self.tmp.name, "secret.json", '{"secret": 1}')
        self.write(self.log, "korvfwup001.json")
        os.symlink(secret, os.path.join(self.log, "korvfwup-sub.json"))
        for target in (secret, "../secret.json", "korvfwup-sub.json", "missing.json", ""):
            with self.subTest(target=target):
                if target:
                    self.link(self.log, target)
                self.assertIsNone(nicflash_run.find_results(self.package, self.log, ""))

    def test_record_written_only_after_a_completed_run(self):
        results = {"outcome": "success", "skip_marker": False, "finished": "2026-12-18T10:00:00Z",
                   "build_version": "7.14a.1.2b", "reboot_required": True, "host": {"boot_id": "b1"},
                   "adapters": [{"mac": "001018A1B2C0", "firmware": {"bc": "7.12.3"},
                                 "firmware_after": {"bc": "7.14.0"}}]}
        cases = [(0, results, True), (1, results, False), (0, dict(results, outcome="failed"), False),
                 (0, dict(results, skip_marker=True), False), (0, None, False)]
        for exit_status, data, want in cases:
            with self.subTest(exit_status=exit_status, data=data and (data["outcome"], data["skip_marker"])):
                self.assertEqual(nicflash_run.completed(exit_status, data), want)
        path = os.path.join(self.tmp.name, "state", "last-update.json")
        nicflash_run.write_record(path, nicflash_run.record_of("korvfwup003.json", results, "ab" * 32))
        self.assertEqual(nicflash_run.read_record(path), {
            "results_file": "korvfwup003.json", "finished": "2026-12-18T10:00:00Z", "build_version": "7.14a.1.2b",
            "package_sha256": "ab" * 32, "boot_id": "b1", "reboot_required": True,
            "adapters": [{"mac": "001018A1B2C0", "firmware_after": {"bc": "7.14.0"}}]})
        self.assertEqual(os.listdir(os.path.dirname(path)), ["last-update.json"])
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o644)
        self.write(os.path.dirname(path), "last-update.json", "not json")
        self.assertIsNone(nicflash_run.read_record(path))


PACKAGE = {"sha256": "ab" * 32, "build_version": "7.14a.1.2b"}
RECORD = {"finished": "2026-12-18T10:00:00Z", "build_version": "7.14a.1.2b", "package_sha256": "ab" * 32,
          "boot_id": "b1", "reboot_required": False,
          "adapters": [{"mac": "001018A1B2C0", "firmware_after": {"bc": "7.14.0", "mba": "7.14.0"}}]}


def report(record=RECORD, outcome="success", firmware=None, boot_id="b1", mac="001018a1b2c0"):
    adapter = {"mac": mac, "firmware": firmware or {"bc": "7.14.0", "mba": "7.14.0"}}
    return {"record": record, "run_results": {"outcome": outcome, "host": {"boot_id": boot_id},
                                              "adapters": [adapter]}}


class CompareTest(unittest.TestCase):
    def test_done_or_to_do(self):
        cases = [
            ("the host as the record left it (MACs in any letter case)", report(), "already"),
            ("no record", report(record=None), "to-do"),
            ("another package", report(record=dict(RECORD, package_sha256="cd" * 32)), "to-do"),
            ("another build version", report(record=dict(RECORD, build_version="7.14a.1.2c")), "to-do"),
            ("an image changed since", report(firmware={"bc": "7.14.0", "mba": "7.12.0"}), "to-do"),
            ("another adapter", report(mac="001018A1B2C1"), "to-do"),
            ("a version report that did not succeed", report(outcome="adapter-state"), "to-do"),
            ("the report corrected partition MACs: that is the run", report(outcome="reboot-required"),
             "report-ended"),
            ("a reboot owed, same boot", report(record=dict(RECORD, reboot_required=True)), "pending"),
            ("a reboot owed, boot id unknown", report(record=dict(RECORD, reboot_required=True), boot_id=None),
             "pending"),
            ("a reboot owed and done since", report(record=dict(RECORD, reboot_required=True), boot_id="b2"),
             "already"),
        ]
        for what, data, want in cases:
            with self.subTest(what):
                self.assertEqual(nicflash_results.nicflash_compare(data, PACKAGE), want)


def image(result="updated"):
    return {"type": "bc", "file": "7A10bc.bin", "result": result}


class HealthTest(unittest.TestCase):
    RUN = {"adapters": [
        {"mac": "001018A1B2C0", "update": {"images": [image()]}, "firmware_after": {"bc": "7.14.0", "mba": "7.14.0"}},
        {"mac": "001018A1B2C1", "update": {"images": [image("not-needed")]}, "firmware_after": {"bc": "7.14.0"}},
    ]}
    OK = {"outcome": "success", "failed": False, "msg": "success: ...", "current": "to-do"}

    def after(self, *adapters):
        return {"adapters": [{"mac": mac, "firmware": firmware} for mac, firmware in adapters]}

    def test_adapters_after_the_reboot(self):
        cases = [
            ("every updated adapter carries its new firmware (one not updated is not looked at)",
             self.after(("001018A1B2C0", {"bc": "7.14.0", "mba": "7.14.0"})), None),
            ("an image came back old",
             self.after(("001018A1B2C0", {"bc": "7.12.3", "mba": "7.14.0"}), ("001018A1B2C1", {})),
             "health: 001018A1B2C0 bc is 7.12.3, expected 7.14.0"),
            ("the adapter is gone", self.after(("001018A1B2C1", {"bc": "7.14.0"})),
             "health: 001018A1B2C0 missing after the reboot"),
            ("no version report after the reboot", None, "health: no version report after the reboot"),
        ]
        for what, after, want in cases:
            with self.subTest(what):
                judged = nicflash_results.nicflash_health(self.OK, after, self.RUN)
                if want is None:
                    self.assertEqual(judged, self.OK)
                else:
                    self.assertEqual((judged["failed"], judged["unhealthy"], judged["msg"]), (True, True, want))

    def test_a_pending_reboot_is_checked_against_the_record(self):
        pending = dict(self.OK, current="pending")
        judged = nicflash_results.nicflash_health(pending, self.after(("001018A1B2C0", {"bc": "7.14.0"})), None,
                                                  RECORD)
        self.assertEqual(judged["msg"], "health: 001018A1B2C0 mba is None, expected 7.14.0")


def public_key(key_id, fill=b"k"):
    """A minisign public key file's text with this key id (16 hexadecimal digits)."""
    raw = b"Ed" + bytes.fromhex(key_id)[::-1] + fill * 32
    return "untrusted comment: minisign public key %s\n%s\n" % (key_id, base64.b64encode(raw).decode())


class TrustedKeysTest(unittest.TestCase):
    """Installing the signers' keys: one file per key id, exclusive removal, nothing
    read through a link, and the controller's refusals."""

    def setUp(self):
        os.makedirs(SCRATCH, exist_ok=True)
        self.tmp = tempfile.TemporaryDirectory(dir=SCRATCH)
        self.dir = os.path.join(self.tmp.name, "etc", "nicflash", "trusted-keys")

    def tearDown(self):
        self.tmp.cleanup()

    def put(self, name, text, mode=0o644):
        path = os.path.join(self.dir, name)
        with open(path, "w") as out:
            out.write(text)
        os.chmod(path, mode)
        return path

    def test_key_id(self):
        self.assertEqual(keys_module.key_id_of(public_key("520B3E8F372F2876")), "520B3E8F372F2876")
        for text in ("", "one line\n", "c\nnot base64!\n", "c\n%s\n" % base64.b64encode(b"Ed" + b"x" * 8).decode(),
                     "c\n%s\n" % base64.b64encode(b"Xy" + b"x" * 40).decode()):
            with self.subTest(text=text):
                self.assertIsNone(keys_module.key_id_of(text))

    def test_what_is_written_and_removed(self):
        release = {"name": "release.pub", "content": public_key("00000000000000A1"), "key_id": "00000000000000A1"}
        backup = {"name": "backup.pub", "content": public_key("00000000000000B2"), "key_id": "00000000000000B2"}
        made = keys_module.make_directories(self.dir, check_mode=False)
        self.assertEqual(made, [os.path.join(self.tmp.name, "etc"), os.path.dirname(self.dir), self.dir])
        for directory in made:
            info = os.stat(directory)
            self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (0, 0o755))
        self.put("release.pub", release["content"])
        self.put("backup.pub", backup["content"], mode=0o664)           # group-writable: rewritten
        self.put("old-name.pub", public_key("00000000000000B2", b"o"))  # the backup key under another name
        self.put("other.pub", public_key("00000000000000C3"))
        self.put("notes.txt", "not a key")
        os.symlink(os.path.join(self.dir, "release.pub"), os.path.join(self.dir, "linked.pub"))
        cases = [
            (False, ["backup.pub"], [("old-name.pub", "holds the key id 00000000000000B2 of backup.pub")]),
            (True, ["backup.pub"], [("linked.pub", "not one of nicflash_trusted_keys"),
                                    ("old-name.pub", "holds the key id 00000000000000B2 of backup.pub"),
                                    ("other.pub", "not one of nicflash_trusted_keys")]),
        ]
        for exclusive, written, removed in cases:
            with self.subTest(exclusive=exclusive):
                self.assertEqual(keys_module.plan(self.dir, [release, backup], exclusive), (written, removed))
        keys_module.write_key(self.dir, "backup.pub", backup["content"])
        info = os.stat(os.path.join(self.dir, "backup.pub"))
        self.assertEqual((info.st_uid, stat.S_IMODE(info.st_mode)), (0, 0o644))
        self.assertEqual(sorted(f for f in os.listdir(self.dir) if f.endswith(".tmp")), [])
        os.unlink(os.path.join(self.dir, "old-name.pub"))
        self.assertEqual(keys_module.plan(self.dir, [release, backup], False), ([], []))

    def test_the_controller_refuses_before_any_host(self):
        os.makedirs(self.dir)
        good = self.put("release.pub", public_key("00000000000000A1"))
        elsewhere = os.path.join(self.tmp.name, "release.pub")
        with open(elsewhere, "w") as out:
            out.write(public_key("00000000000000D4"))
        same_id = self.put("again.pub", public_key("00000000000000A1"))
        cases = [
            ([good, elsewhere], "%s and %s have one base name" % (good, elsewhere)),
            ([good, same_id], "%s and %s hold one key id 00000000000000A1" % (good, same_id)),
            ([self.put("notes.txt", public_key("00000000000000E5"))], "the file name must end in .pub"),
            ([self.put("bad.pub", "untrusted comment\nnot a key\n")], "is not a minisign public key"),
            ([os.path.join(self.dir, "missing.pub")], "cannot read"),
        ]
        for paths, want in cases:
            with self.subTest(want):
                with self.assertRaises(ValueError) as raised:
                    keys_action.read_keys(paths)
                self.assertIn(want, str(raised.exception))
        self.assertEqual([(k["name"], k["key_id"]) for k in keys_action.read_keys([good])],
                         [("release.pub", "00000000000000A1")])

    def test_the_deprecated_key_and_per_host_lists(self):
        self.assertEqual(nicflash_keys.merged_keys(["/k/a.pub"], "/k/b.pub"), ["/k/a.pub", "/k/b.pub"])
        self.assertEqual(nicflash_keys.merged_keys(["/k/a.pub"], "/k/a.pub"), ["/k/a.pub"])
        hostvars = {"h1": {}, "h2": {"nicflash_trusted_keys": ["/k/other.pub"]}, "h3": {"nicflash_trusted_key": "/k/a.pub"}}
        self.assertEqual(nicflash_keys.nicflash_trusted_key_lists(hostvars, ["h1", "h2", "h3"], ["/k/a.pub"], ""),
                         [["/k/a.pub"], ["/k/other.pub"]])


class BatchCountTest(unittest.TestCase):
    def test_as_ansible_makes_the_batches(self):
        cases = [("10%", 32, 11), ("16", 32, 2), (16, 32, 2), ("100%", 32, 1), ([5, "50%"], 32, 3),
                 ([2, 8], 32, 5), (1, 6, 6), ("10%", 5, 5), ([], 7, 1), (0, 7, 1)]
        for serial, hosts, want in cases:
            with self.subTest(serial=serial, hosts=hosts):
                self.assertEqual(nicflash_results.nicflash_batch_count(serial, hosts), want)


# Every error word a results file can carry; the role words each refusal alike.
ERROR_WORDS = ("run-lock-unsafe", "package-directory-unsafe", "unsafe-package-file", "untrusted-flash-tool",
               "trusted-key-unsafe", "package-unsigned", "package-signature-invalid", "package-expired",
               "package-rollback", "package-manifest-invalid", "package-manifest-incomplete", "package-writable",
               "package-file-mismatch", "changed-after-verification", "management-library-unavailable")


class ReasonTest(unittest.TestCase):
    """A refused run's message: its error word and the log's first "Error! " line."""

    def setUp(self):
        scratch = os.environ.get("FLEET_TEST_TMP", os.getcwd())
        os.makedirs(scratch, exist_ok=True)
        self.tmp = tempfile.TemporaryDirectory(dir=scratch)

    def tearDown(self):
        self.tmp.cleanup()

    def log(self, data):
        path = os.path.join(self.tmp.name, "korvfwup003.log")
        with open(path, "wb") as out:
            out.write(data)
        return path

    def refused(self, error, **fields):
        # An adapter with a problem: a refused run never names it.
        results = {"schema": nicflash_results.SCHEMA, "outcome": "failed", "error": error,
                   "adapters": [{"mac": "001018A1B2C0", "update": {"eligibility": "adapter-down"}}]}
        results.update(fields)
        return results

    def test_every_error_word(self):
        log = self.log(b"Veskor Ethernet Firmware Update Tool\nError! The package was refused.\n")
        for word in ERROR_WORDS:
            with self.subTest(word):
                judged = nicflash_results.nicflash_outcome(self.refused(word), 1, log=log)
                self.assertEqual((judged["failed"], judged["msg"]),
                                 (True, "failed: %s: The package was refused.; log fetched to %s" % (word, log)))

    def test_the_refusal_line(self):
        cases = [
            ("the first of several, line end and prefix gone",
             b"x Error! not at the start\nError! Package file q is a FIFO.\r\nError! second\n",
             "failed: unsafe-package-file: Package file q is a FIFO.; log fetched to LOG"),
            ("the last line without a line end", b"banner\nError! Package signature expired.",
             "failed: package-expired: Package signature expired.; log fetched to LOG"),
            ("no such line", b"banner\nError!no space\n", "failed: package-expired; log fetched to LOG"),
            ("bytes that are no UTF-8", b"Error! \xff name\n",
             "failed: package-expired: \ufffd name; log fetched to LOG"),
        ]
        for what, data, want in cases:
            with self.subTest(what):
                log = self.log(data)
                word = want.split(": ")[1].split(";")[0]
                judged = nicflash_results.nicflash_outcome(self.refused(word), 1, log=log)
                self.assertEqual(judged["msg"], want.replace("LOG", log))
        # Not fetched, or gone: the word alone.
        for log in ("", os.path.join(self.tmp.name, "missing.log")):
            with self.subTest(log=log):
                judged = nicflash_results.nicflash_outcome(self.refused("package-rollback"), 1, log=log)
                self.assertEqual(judged["msg"], nicflash_results._with_log("failed: package-rollback", log))

    def test_a_long_log_is_read_only_so_far(self):
        log = self.log(b"x" * nicflash_results.LOG_READ_LIMIT + b"\nError! too late\n")
        self.assertIsNone(nicflash_results.log_error_line(log))

    def test_endings_after_the_reason(self):
        log = self.log(b"Error! The management library could not be loaded.\n")
        results = self.refused("management-library-unavailable", reboot_required=True, skip_marker=True)
        judged = nicflash_results.nicflash_outcome(results, 1, reboot_allowed=True, log=log)
        self.assertEqual(judged["msg"], "failed: management-library-unavailable: The management library could not be "
                                        "loaded.; reboot required, not rebooted because the run failed; skip-marker: "
                                        "/tmp/zvsupdbg-no-f-update.txt held back some image writes; log fetched to "
                                        + log)
        self.assertFalse(judged["reboot"])

    def test_a_refused_version_report_stops_the_host(self):
        for results, want in [(self.refused("package-signature-invalid"), "refused"),
                              ({"outcome": "busy", "adapters": []}, "refused"),
                              ({"outcome": "success", "error": None, "adapters": []}, "to-do")]:
            with self.subTest(results=results):
                self.assertEqual(nicflash_results.nicflash_compare({"run_results": results, "record": RECORD},
                                                                   PACKAGE), want)


def outcome(**fields):
    base = {"failed": False, "changed": False, "current": "to-do", "reboot": False, "msg": "m"}
    base.update(fields)
    return base


PACKAGE_CHECK = {"path": "/srv/fw/p.tar.gz", "sha256": "ab" * 32, "build_version": "7.14a.1.2b",
                 "manifest": "verified", "key_id": "520B3E8F372F2876", "seq": 3, "expires": None,
                 "fetch_root": "/srv/results", "checked_at": "2027-01-04T10:00:05Z", "strip": 1}
SETTINGS = {"mode": "silent-update", "serial": "10%", "max_failures": None, "max_fail_percentage": 0,
            "force_update": False, "reboot": True}


class SummaryTest(unittest.TestCase):
    def summary(self, hostvars, **kwargs):
        out = nicflash_results.nicflash_rollout_summary(hostvars, sorted(hostvars), SETTINGS, "2027-01-04T10:09:00Z",
                                                        **kwargs)
        return out, json.loads(out["json"])

    def test_statuses_keys_and_a_batch_that_failed_whole(self):
        later = dict(PACKAGE_CHECK, checked_at="2027-01-04T10:04:00Z", seq=4)
        hostvars = {
            "a": {"__nicflash_batch": 1, "__nicflash_package_info": PACKAGE_CHECK,
                  "nicflash_outcome": outcome(changed=True, reboot=True, msg="success: x")},
            "b": {"__nicflash_batch": 1, "__nicflash_package_info": PACKAGE_CHECK,
                  "nicflash_outcome": outcome(current="already")},
            "c": {"__nicflash_batch": 1, "__nicflash_package_info": PACKAGE_CHECK, "nicflash_outcome": outcome()},
            "d": {"__nicflash_batch": 2, "__nicflash_package_info": later,
                  "nicflash_outcome": outcome(failed=True, unhealthy=True, changed=True, msg="health: x")},
            "e": {"__nicflash_batch": 2, "__nicflash_package_info": later,
                  "nicflash_results": {"outcome": "failed", "error": "package-signature-invalid"},
                  "nicflash_outcome": outcome(failed=True, msg="failed: package-signature-invalid: |x|")},
            "f": {"__nicflash_batch": 2, "__nicflash_package_info": later,
                  "__nicflash_staged": {"failed": True, "msg": "non-zero return code",
                                        "stderr": "/var/tmp/p exists and was not made by the nicflash role\n"}},
            "g": {},
        }
        out, data = self.summary(hostvars)
        self.assertEqual(list(data), ["package", "started", "finished", "settings", "hosts", "totals", "stopped"])
        # The newest check's package, the first check's time.
        self.assertEqual(data["package"], {"path": "/srv/fw/p.tar.gz", "sha256": "ab" * 32,
                                           "build_version": "7.14a.1.2b", "manifest": "verified",
                                           "key_id": "520B3E8F372F2876", "seq": 4, "expires": None})
        self.assertEqual((data["started"], data["finished"]), ("2027-01-04T10:00:05Z", "2027-01-04T10:09:00Z"))
        self.assertEqual(data["settings"], SETTINGS)
        self.assertEqual(out["dir"], "/srv/results")
        self.assertEqual([list(h) for h in data["hosts"]][0], ["host", "batch", "status", "error", "msg", "rebooted"])
        self.assertEqual([(h["host"], h["batch"], h["status"], h["error"], h["rebooted"]) for h in data["hosts"]], [
            ("a", 1, "updated", None, True), ("b", 1, "already-current", None, False), ("c", 1, "unchanged", None, False),
            ("d", 2, "unhealthy", None, False), ("e", 2, "failed", "package-signature-invalid", False),
            ("f", 2, "failed", None, False), ("g", None, "not-reached", None, False)])
        self.assertEqual(data["hosts"][5]["msg"], "/var/tmp/p exists and was not made by the nicflash role")
        self.assertEqual(data["totals"], {"failed": 2, "unhealthy": 1, "not-reached": 1, "already-current": 1,
                                          "updated": 1, "unchanged": 1})
        self.assertEqual(data["stopped"], "every host of batch 2 failed")
        md = out["md"]
        self.assertTrue(md.startswith("| Key | Value |\n|---|---|\n| package path | /srv/fw/p.tar.gz |\n"), md)
        for line in ("| package expires |  |", "| started | 2027-01-04T10:00:05Z |", "| max_failures |  |",
                     "| reboot | yes |", "| stopped | every host of batch 2 failed |",
                     "| Host | Batch | Status | Error | Rebooted | Message |",
                     "| e | 2 | failed | package-signature-invalid | no | failed: package-signature-invalid: \\|x\\| |",
                     "| g |  | not-reached |  | no | in a batch that never ran |",
                     "Roll-out stopped: every host of batch 2 failed"):
            self.assertIn(line + "\n", md)
        self.assertLess(md.index("| stopped |"), md.index("| Host |"))

    def test_stopped(self):
        def fleet(batches, failed, unreachable=()):
            hostvars = {}
            for number, size in enumerate(batches, 1):
                for index in range(size):
                    name = "b%dh%d" % (number, index)
                    if name in unreachable:
                        hostvars[name] = {"__nicflash_batch": number,
                                          "__nicflash_unpacked": {"unreachable": True, "msg": "ssh: timed out"}}
                    else:
                        hostvars[name] = {"__nicflash_batch": number,
                                          "nicflash_outcome": outcome(failed=name in failed)}
            return hostvars
        cases = [
            ("nothing failed", fleet([2, 4], []), 0, None),
            ("the default 0: one failure ends it", fleet([2, 4], ["b2h1"]), 0,
             "batch 2: 1 failed, more than nicflash_max_fail_percentage 0% of the batch's 4 hosts"),
            ("failures so far in the play against this batch's size", fleet([4, 2], ["b1h0", "b2h0"]), 50,
             "batch 2: 2 failed, more than nicflash_max_fail_percentage 50% of the batch's 2 hosts"),
            ("exactly the share goes on", fleet([4, 4], ["b2h0", "b2h1"]), 50, None),
            ("unreachable hosts are not counted", fleet([4, 4], ["b2h0"], unreachable=["b2h1"]), 25, None),
            ("every host of the batch failed says so", fleet([2, 2], ["b2h0"], unreachable=["b2h1"]), 0,
             "every host of batch 2 failed"),
            ("no percentage known: only a batch that failed whole", fleet([2, 4], ["b2h1"]), None, None),
        ]
        for what, hostvars, percentage, want in cases:
            with self.subTest(what):
                _, data = self.summary(hostvars, max_fail_percentage=percentage)
                self.assertEqual(data["stopped"], want)
        hostvars = fleet([2, 4], ["b2h1"], unreachable=["b2h0"])
        _, data = self.summary(hostvars, stopped="failure budget: 3 hosts failed, more than the budget of 2",
                               max_fail_percentage=0)
        self.assertEqual(data["stopped"], "failure budget: 3 hosts failed, more than the budget of 2")
        self.assertEqual({h["host"]: h["msg"] for h in data["hosts"]}["b2h0"], "unreachable: ssh: timed out")
        # Before any check ran, nothing is known of the package.
        self.assertEqual((data["started"], data["package"]["sha256"]), (None, None))


CASES = os.path.join(ROOT, "tests", "e2e", "cases")


def case_results(name):
    with open(os.path.join(CASES, name, "expected_results.json")) as text:
        return json.load(text)


def value_paths(value, path=()):
    """Every path to a value inside value, in document order."""
    if isinstance(value, dict):
        for key, member in value.items():
            yield path + (key,)
            yield from value_paths(member, path + (key,))
    elif isinstance(value, list):
        for index, element in enumerate(value):
            yield path + (index,)
            yield from value_paths(element, path + (index,))


def replaced(value, path, new):
    value = copy.deepcopy(value)
    inner = value
    for step in path[:-1]:
        inner = inner[step]
    inner[path[-1]] = new
    return value


def path_text(path):
    text = ""
    for step in path:
        text += "[%d]" % step if isinstance(step, int) else ("." if text else "") + step
    return text


# A value of each JSON type; each path gets every one its documented type does not allow.
WRONG_VALUES = (1, 1.5, "x", True, None, [], {}, [1], {"x": 1})


class MalformedTest(unittest.TestCase):
    # Results that between them hold every documented key: images with every result,
    # operations, a verified and signed package, a run without adapters.
    SOURCES = ("failed_image_write_brings_crc_checks", "nomfw_disables_each_present_management_firmware",
               "verify_legacy_signature_verifies", "no_supported_adapter", "partition_mac_correction_requests_reboot")
    OK = {"outcome": "success", "failed": False, "msg": "success: ...", "current": "to-do"}

    def test_every_results_file_of_the_end_to_end_cases_has_the_shape(self):
        files = glob.glob(os.path.join(CASES, "*", "expected_results.json"))
        self.assertGreater(len(files), 50)
        for path in files:
            with self.subTest(os.path.basename(os.path.dirname(path))), open(path) as text:
                self.assertIsNone(nicflash_shape.results_fault(json.load(text)))

    def test_the_first_fault_in_document_order(self):
        cases = [
            ({"adapters": [1]}, "adapters[0] is not an object"),
            ([{"adapters": []}], "the top level is not an object"),
            ("{}", "the top level is not an object"),
            ({"outcome": 1, "adapters": [1]}, "outcome is not a string"),
            ({"adapters": [1], "outcome": 1}, "adapters[0] is not an object"),
            ({"adapters": {"0": {}}}, "adapters is not an array"),
            ({"adapters": [{"mac": "001018A1B2C0", "firmware": {"bc": 7}}]}, "adapters[0].firmware.bc is not a string"),
            ({"adapters": [{}, {"update": {"images": [{"result": "updated", "tool_exit_code": "1"}]}}]},
             "adapters[1].update.images[0].tool_exit_code is not an integer or null"),
            ({"exit_status": True}, "exit_status is not an integer"),
            ({"exit_status": 1.0}, "exit_status is not an integer"),
            ({"host": {"boot_id": 5}}, "host.boot_id is not a string or null"),
            ({"host": None}, "host is not an object"),
            ({"adapters": [{"firmware_after": None, "update": None, "pci": None, "model": None}]}, None),
            ({"adapters": [{"firmware": {"unknown": 1}}], "unknown": [1]}, None),
        ]
        for results, fault in cases:
            with self.subTest(results=results):
                self.assertEqual(nicflash_shape.results_fault(results), fault)
        record = dict(RECORD, adapters=[{"mac": "001018A1B2C0", "firmware_after": {"bc": 7}}])
        self.assertEqual(nicflash_shape.record_fault(record), "adapters[0].firmware_after.bc is not a string")
        self.assertIsNone(nicflash_shape.record_fault(RECORD))

    def judge_every_way(self, results, fault, good):
        """Every filter over the results, with a good host beside them in the tables."""
        malformed = "malformed results: " + fault
        outcome = nicflash_results.nicflash_outcome(results, 0, log="/srv/results/h1/korvfwup003.log")
        self.assertEqual((outcome["failed"], outcome["outcome"], outcome["msg"]),
                         (True, None, malformed + "; log fetched to /srv/results/h1/korvfwup003.log"))
        self.assertEqual(nicflash_results.nicflash_compare({"run_results": results, "record": RECORD}, PACKAGE),
                         "to-do")
        health = nicflash_results.nicflash_health(self.OK, results, good)
        self.assertEqual((health["failed"], health["msg"]), (True, "health: " + malformed))
        health = nicflash_results.nicflash_health(self.OK, good, results)
        self.assertEqual((health["failed"], health["msg"]), (True, "health: " + malformed))
        reports = [{"host": "h1", "results": results}, {"host": "h2", "results": good}]
        rows = list(csv.DictReader(io.StringIO(nicflash_results.nicflash_inventory_csv(reports))))
        self.assertEqual([(r["host"], r["model"]) for r in rows if r["host"] == "h1"], [("h1", malformed)])
        self.assertEqual(len([r for r in rows if r["host"] == "h2"]), len(good["adapters"]))
        markdown = nicflash_results.nicflash_inventory_markdown(reports)
        self.assertIn("| h1 |  |  | malformed results: ", markdown)
        self.assertNotIn("Hosts without adapter rows", markdown)

    def test_a_wrong_type_anywhere_is_one_row_and_one_message(self):
        good = case_results("clean_update_skips_second_function_on_bus")
        judged = 0
        for source in self.SOURCES:
            results = case_results(source)
            for path in value_paths(results):
                for value in WRONG_VALUES:
                    bad = replaced(results, path, value)
                    fault = nicflash_shape.results_fault(bad)
                    if fault is None:
                        continue  # a type the key may have, or a key not read
                    with self.subTest(source=source, path=path_text(path), value=value):
                        self.assertTrue(fault.startswith(path_text(path)), fault)
                        self.judge_every_way(bad, fault, good)
                        judged += 1
        self.assertGreater(judged, 1000)

    def test_a_malformed_record_proves_nothing(self):
        for path in value_paths(RECORD):
            for value in WRONG_VALUES:
                record = replaced(RECORD, path, value)
                if nicflash_shape.record_fault(record) is None:
                    continue
                with self.subTest(path=path_text(path), value=value):
                    self.assertEqual(nicflash_results.nicflash_compare(report(record=record), PACKAGE), "to-do")
                    pending = dict(self.OK, current="pending")
                    judged = nicflash_results.nicflash_health(pending, report()["run_results"], None, record)
                    self.assertTrue(judged["failed"])
                    self.assertTrue(judged["msg"].startswith("health: malformed record: " + path_text(path)))
                    judged = nicflash_results.nicflash_outcome(None, 0, current="already", record=record)
                    self.assertEqual(judged["msg"], "already updated by this package on None")

    def test_the_module_keeps_no_record_of_malformed_results(self):
        results = case_results("clean_update_skips_second_function_on_bus")
        self.assertTrue(nicflash_run.completed(0, results))
        self.assertFalse(nicflash_run.completed(0, replaced(results, ("adapters", 0), 1)))
        self.assertFalse(nicflash_run.completed(0, [results]))
        os.makedirs(SCRATCH, exist_ok=True)
        tmp = tempfile.TemporaryDirectory(dir=SCRATCH)
        self.addCleanup(tmp.cleanup)
        path = os.path.join(tmp.name, "last-update.json")
        # Python's JSON reader gives up on deep nesting with RecursionError, not ValueError.
        deep = '{"adapters": ' + "[" * 100000 + "]" * 100000 + "}"
        for record in (dict(RECORD, adapters=[1]), dict(RECORD, reboot_required="no"), [RECORD], deep):
            with open(path, "w") as out:
                out.write(record if isinstance(record, str) else json.dumps(record))
            self.assertIsNone(nicflash_run.read_record(path))

    def test_the_rollout_records_a_malformed_host_failed_beside_the_others(self):
        good = case_results("clean_update_skips_second_function_on_bus")
        # An error word in a file of the wrong shape is not taken either.
        bad = dict(good, error="package-signature-invalid", adapters=[1])
        malformed = "malformed results: adapters[0] is not an object"
        hostvars = {
            "h1": {"__nicflash_batch": 1, "nicflash_results": bad,
                   "nicflash_outcome": nicflash_results.nicflash_outcome(bad, 0)},
            "h2": {"__nicflash_batch": 1, "nicflash_results": good,
                   "nicflash_outcome": nicflash_results.nicflash_outcome(good, 0)},
            # The rescued message of a failed task, as a host's module may return it.
            "h3": {"__nicflash_batch": 1, "__nicflash_rollout_error": ["cannot", 1]},
        }
        hosts = sorted(hostvars)
        statuses = rollout_action._statuses(hostvars, hosts)
        self.assertEqual(statuses["h1"], {"status": "failed", "msg": malformed, "error": None, "outcome": None})
        self.assertEqual(statuses["h2"]["status"], "updated")
        self.assertEqual((statuses["h3"]["status"], statuses["h3"]["msg"]), ("failed", "['cannot', 1]"))
        # Through the state, its stage and its history, as the batch and finish steps do.
        state = nicflash_rollout.new_state("/srv/fw/p.tar.gz", "ab" * 32, [{}], hosts, 1893456000, "controller")
        decision = nicflash_rollout.decide(state, 1893456000)
        nicflash_rollout.start_stage(state, decision, 1893456000, "controller")
        nicflash_rollout.record_hosts(state, statuses, 1893456000)
        stage = nicflash_rollout.finish_stage(state, 1893456060, "controller", 0)
        self.assertEqual(stage["counts"], {"updated": 1, "already_current": 0, "failed": 2})
        self.assertEqual(state["halt"]["reason"],
                         "stage 1: 2 hosts failed (h1, h3), more than nicflash_stage_max_failures 0")
        self.assertIn("\nh1: failed: %s\n" % malformed, nicflash_rollout.history_message(state))
        self.assertEqual(nicflash_rollout.check_state(json.loads(json.dumps(state)), "ab" * 32), state)
        # The roll-out summary: the host's row names the fault, the others are there.
        data = json.loads(nicflash_results.nicflash_rollout_summary(hostvars, hosts)["json"])
        self.assertEqual([(h["host"], h["status"], h["error"]) for h in data["hosts"]],
                         [("h1", "failed", None), ("h2", "updated", None), ("h3", "failed", None)])
        self.assertEqual(data["hosts"][0]["msg"], malformed)

    def test_a_module_message_of_another_type_is_told_as_text(self):
        for message, told in (({"rc": 2}, ": {'rc': 2}"), (["x"], ": ['x']"), ("", ""), (7, ": 7")):
            with self.subTest(message=message):
                judged = nicflash_results.nicflash_outcome(None, 1, run_message=message)
                self.assertEqual(judged["msg"], "no results file from this run (nicflash exit status 1%s); "
                                                "see the update log" % told)


if __name__ == "__main__":
    unittest.main()
