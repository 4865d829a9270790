#!/usr/bin/env python3
"""The collection's Python plugins on their own: how nicflash_run finds this run's
results file and writes the host's record, and how the filters tell done from to-do
and judge the adapters after a reboot."""
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PLUGINS = os.path.join(HERE, "..", "..", "deploy", "ansible", "plugins")
sys.path.insert(0, os.path.join(PLUGINS, "modules"))
sys.path.insert(0, os.path.join(PLUGINS, "filter"))
import nicflash_results  # noqa: E402
import nicflash_run  # noqa: E402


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


class SummaryTest(unittest.TestCase):
    def test_statuses_and_a_batch_that_failed_whole(self):
        def outcome(**fields):
            base = {"failed": False, "changed": False, "current": "to-do", "reboot": False, "msg": "m"}
            base.update(fields)
            return base
        hostvars = {
            "a": {"__nicflash_batch": 1, "nicflash_outcome": outcome(changed=True, reboot=True, msg="success: x")},
            "b": {"__nicflash_batch": 1, "nicflash_outcome": outcome(current="already")},
            "c": {"__nicflash_batch": 1, "nicflash_outcome": outcome()},
            "d": {"__nicflash_batch": 2, "nicflash_outcome": outcome(failed=True, unhealthy=True, changed=True,
                                                                      msg="health: x")},
            "e": {"__nicflash_batch": 2, "nicflash_outcome": outcome(failed=True, changed=True, msg="failed: |x|")},
            "f": {"__nicflash_batch": 2},
            "g": {},
        }
        hosts = sorted(hostvars)
        out = nicflash_results.nicflash_rollout_summary(hostvars, hosts, ["d", "e", "f"])
        data = json.loads(out["json"])
        self.assertEqual([(h["host"], h["status"], h["rebooted"]) for h in data["hosts"]], [
            ("a", "updated", True), ("b", "already-current", False), ("c", "unchanged", False),
            ("d", "unhealthy", False), ("e", "failed", False), ("f", "failed", False), ("g", "not-reached", False)])
        self.assertEqual(data["totals"], {"failed": 2, "unhealthy": 1, "not-reached": 1, "already-current": 1,
                                          "updated": 1, "unchanged": 1})
        self.assertEqual(data["stopped"], "every host of batch 2 failed")
        self.assertIn("| e | failed | no | failed: \\|x\\| |", out["md"])
        self.assertIn("Roll-out stopped: every host of batch 2 failed", out["md"])
        self.assertIsNone(json.loads(nicflash_results.nicflash_rollout_summary(hostvars, hosts, ["a", "e"])["json"])
                          ["stopped"])


if __name__ == "__main__":
    unittest.main()
