#!/usr/bin/env python3
"""The staged roll-out's plan and state (plugins/module_utils/nicflash_rollout.py),
without Ansible: stage sizes and soaks, the host order, the steps a roll-out goes
through over a simulated clock, the halts and the resume, a stage the controller left
open, hosts that join or leave, the alerts that halt, the state file."""
import http.server
import json
import os
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "deploy", "ansible", "plugins", "module_utils"))
sys.dont_write_bytecode = True
import nicflash_rollout as r  # noqa: E402

SHA = "ab" * 32
T0 = 1893456000
HOUR = 3600
STAGES = [{"hosts": 1, "soak": "1h"}, {"hosts": 3, "soak": "1h"}, {}]
GROUP = ["h%02d" % n for n in range(1, 13)]


def run_stage(state, now, statuses=None, max_failures=0):
    """Decides, starts the stage and records every host as updated unless statuses says
    otherwise; returns the decision and the stage."""
    decision = r.decide(state, now)
    if decision["action"] != "run":
        return decision, None
    r.start_stage(state, decision, now, "controller")
    results = {n: {"status": "updated"} for n in decision["hosts"]}
    results.update({n: s for n, s in (statuses or {}).items() if n in decision["hosts"]})
    r.record_hosts(state, {n: s for n, s in results.items() if s is not None}, now)
    return decision, r.finish_stage(state, now, "controller", max_failures)


class Plan(unittest.TestCase):
    def test_soak_and_stage_sizes(self):
        for text, seconds in (("30s", 30), ("10m", 600), ("1h", 3600), ("2d", 172800), ("1w", 604800)):
            self.assertEqual(r.parse_soak(text), seconds)
        for bad in ("1", "h", "1.5h", "-1h", "1y", "", None, True, " 1h"):
            with self.assertRaises(r.PlanError, msg=repr(bad)):
                r.parse_soak(bad)
        for hosts, group, size in ((1, 12, 1), (3, 12, 3), ("10%", 12, 2), ("1%", 12, 1), ("100%", 12, 12),
                                   ("50%", 3, 2), ("5", 12, 5)):
            self.assertEqual(r.stage_size(hosts, group), size, (hosts, group))
        for bad in (0, -1, "0%", "101%", "x", 1.5, True, None, "0"):
            with self.assertRaises(r.PlanError, msg=repr(bad)):
                r.stage_size(bad, 12)

    def test_stages_are_checked(self):
        r.check_stages(STAGES)
        for bad in ([], [{"hosts": 1}], [{"hosts": 1, "soak": "1h"}], [{}, {}][:1] + [{"hosts": 1, "soak": "1h"}],
                    [{"hosts": 1, "soak": "1h", "extra": 1}, {}], "1,3", [[], {}]):
            with self.assertRaises(r.PlanError, msg=repr(bad)):
                r.check_stages(bad)

    def test_order_is_stable_and_spread_by_package(self):
        first = r.host_order(SHA, GROUP)
        self.assertEqual(first, r.host_order(SHA, list(reversed(GROUP))))
        self.assertEqual(sorted(first), GROUP)
        self.assertNotEqual(first, r.host_order("cd" * 32, GROUP))


class Steps(unittest.TestCase):
    def setUp(self):
        self.state = r.new_state("/srv/pkg.tar.gz", SHA, STAGES, GROUP, T0, "controller")
        self.order = self.state["order"]

    def test_stages_soak_and_complete(self):
        decision, stage = run_stage(self.state, T0)
        self.assertEqual(decision["hosts"], self.order[:1])
        self.assertEqual(r.stage_message(self.state, stage),
                         "stage 1 of 3 done: 1 updated, 0 already current, 0 failed; "
                         "stage 2 may start at 2030-01-01T01:00:00Z")
        self.assertEqual(r.decide(self.state, T0 + 600),
                         {"action": "soaking", "msg": "stage 1 of 3 soaking until 2030-01-01T01:00:00Z; nothing to do"})
        decision, _ = run_stage(self.state, T0 + HOUR, {self.order[2]: {"status": "already-current"}})
        self.assertEqual(decision["hosts"], self.order[1:4])
        decision, stage = run_stage(self.state, T0 + 2 * HOUR + 1)
        self.assertEqual(decision["hosts"], self.order[4:])
        self.assertEqual(r.stage_message(self.state, stage), "stage 3 of 3 done: 8 updated, 0 already current, 0 failed")
        self.assertEqual(r.decide(self.state, T0 + 99 * HOUR)["msg"],
                         "roll-out of /srv/pkg.tar.gz complete: 11 hosts updated, 1 already current")

    def test_failures_halt_until_resume_which_retries_them_first(self):
        run_stage(self.state, T0)
        failing = self.order[2]
        _, stage = run_stage(self.state, T0 + HOUR, {failing: {"status": "failed", "msg": "failed: mba"}})
        self.assertEqual(self.state["halt"]["reason"],
                         "stage 2: 1 hosts failed (%s), more than nicflash_stage_max_failures 0" % failing)
        self.assertEqual(r.decide(self.state, T0 + 9 * HOUR)["action"], "halted")
        decision = r.decide(self.state, T0 + 9 * HOUR, resume=True)
        self.assertEqual(decision["hosts"], [failing] + self.order[4:])
        self.assertEqual(self.state["resume"]["ignore_hosts"], [failing])
        # A resume with nothing halted changes nothing (a cron line that keeps it).
        state = r.new_state("/srv/pkg.tar.gz", SHA, STAGES, GROUP, T0, "controller")
        run_stage(state, T0)
        self.assertEqual(r.decide(state, T0 + 60, resume=True)["action"], "soaking")

    def test_budget_of_a_stage(self):
        run_stage(self.state, T0)
        statuses = {n: {"status": s} for n, s in zip(self.order[1:4], ("failed", "unreachable", "updated"))}
        run_stage(self.state, T0 + HOUR, statuses, max_failures=2)
        self.assertIsNone(self.state["halt"])
        state = r.new_state("/srv/pkg.tar.gz", SHA, STAGES, GROUP, T0, "controller")
        run_stage(state, T0)
        run_stage(state, T0 + HOUR, {n: {"status": "unhealthy"} for n in state["order"][1:3]}, max_failures=1)
        self.assertIn("2 hosts failed", state["halt"]["reason"])

    def test_not_reached_and_busy_hosts_come_first_next_stage(self):
        run_stage(self.state, T0)
        skipped, busy = self.order[2], self.order[3]
        run_stage(self.state, T0 + HOUR, {skipped: None, busy: {"status": "failed", "outcome": "busy"}})
        self.assertIsNone(self.state["halt"], "busy and not reached hosts are not failures")
        self.assertEqual(self.state["hosts"][skipped]["status"], "not-reached")
        decision = r.decide(self.state, T0 + 2 * HOUR)
        self.assertEqual(decision["hosts"][:2], [skipped, busy])

    def test_stage_left_open_is_run_again_for_its_unrecorded_hosts(self):
        run_stage(self.state, T0)
        decision = r.decide(self.state, T0 + HOUR)
        r.start_stage(self.state, decision, T0 + HOUR, "controller")
        r.record_hosts(self.state, {decision["hosts"][0]: {"status": "updated"}}, T0 + HOUR)
        # The controller died here; the next run finds the stage open.
        again = r.decide(self.state, T0 + HOUR + 60)
        self.assertEqual((again["stage"], again["hosts"], again["rerun"]), (2, decision["hosts"][1:], True))
        r.start_stage(self.state, again, T0 + HOUR + 60, "controller")
        self.assertEqual(len(self.state["stages"]), 2)

    def test_hosts_that_leave_or_join(self):
        run_stage(self.state, T0)
        gone = self.order[1]
        group = [n for n in GROUP if n != gone] + ["h13"]
        self.assertEqual(r.follow_group(self.state, group), ["h13"])
        self.assertEqual(self.state["hosts"][gone]["status"], "removed")
        self.assertEqual(self.state["order"][-1], "h13")
        decision = r.decide(self.state, T0 + HOUR)
        self.assertNotIn(gone, decision["hosts"])
        run_stage(self.state, T0 + HOUR)
        run_stage(self.state, T0 + 3 * HOUR)
        self.assertEqual(r.decide(self.state, T0 + 4 * HOUR)["action"], "complete")
        # After the roll-out is complete a new host is one stage more.
        r.follow_group(self.state, group + ["h14"])
        decision, stage = run_stage(self.state, T0 + 5 * HOUR)
        self.assertEqual((decision["stage"], decision["hosts"]), (4, ["h14"]))
        self.assertTrue(r.stage_message(self.state, stage).startswith("stage 4 of 4 done: 1 updated"))


class Alerts(unittest.TestCase):
    FIRING = [
        {"state": "firing", "labels": {"alertname": "NicflashUpdateFailed", "host": "h03", "instance": "h03:9100"},
         "annotations": {"summary": "nicflash update failed on h03"}},
        {"state": "firing", "labels": {"alertname": "NodeDown", "host": "h04"}, "annotations": {}},
    ]

    def test_matching_and_ignored_hosts(self):
        self.assertEqual(r.halting_alerts(self.FIRING, r.DEFAULT_HALT_ALERTS),
                         ["alert NicflashUpdateFailed firing {host=h03, instance=h03:9100}: "
                          "nicflash update failed on h03"])
        self.assertEqual(r.halting_alerts(self.FIRING, r.DEFAULT_HALT_ALERTS, ["h03"]), [])
        wanted = [{"alert": "NodeDown", "labels": {"host": "h05"}}]
        self.assertEqual(r.halting_alerts(self.FIRING, wanted), [])
        self.assertEqual(len(r.halting_alerts(self.FIRING, [{"alert": "NodeDown", "labels": {"host": "h04"}}])), 1)
        for bad in ({"alert": "X"}, [{"labels": {}}], [{"alert": "X", "labels": []}], [{"alert": "X", "for": 1}]):
            with self.assertRaises(r.PlanError):
                r.check_halt_alerts(bad)

    def test_answers_of_the_server(self):
        answers = {}

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = answers["body"].encode()
                self.send_response(answers.get("code", 200))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        url = "http://127.0.0.1:%d/" % server.server_port
        try:
            answers["body"] = json.dumps({"status": "success", "data": {"alerts": self.FIRING + [
                {"state": "pending", "labels": {"alertname": "NicflashPackageRefused"}}]}})
            self.assertEqual(r.read_alerts(url), self.FIRING)
            for body, code in (('{"status": "error"}', 200), ("not json", 200), ("{}", 503),
                               ('{"status": "success", "data": {"alerts": {}}}', 200)):
                answers.update(body=body, code=code)
                with self.assertRaises(r.PlanError) as raised:
                    r.read_alerts(url)
                self.assertTrue(str(raised.exception).startswith("cannot read alerts from %s: " % url))
        finally:
            server.shutdown()
            server.server_close()
        with self.assertRaises(r.PlanError) as raised:
            r.read_alerts(url, timeout=2)
        self.assertIn("cannot read alerts from", str(raised.exception))


class StateFile(unittest.TestCase):
    def test_written_atomically_and_checked_when_read(self):
        with tempfile.TemporaryDirectory() as directory:
            path, lock = r.state_paths(directory, SHA)
            self.assertEqual(os.path.basename(lock), SHA + ".lock")
            self.assertIsNone(r.read_state(path, SHA))
            state = r.new_state("p", SHA, STAGES, GROUP, T0, "controller")
            r.write_state(path, state)
            self.assertEqual(r.read_state(path, SHA), state)
            self.assertEqual(os.listdir(directory), [os.path.basename(path)])
            with self.assertRaises(r.PlanError):
                r.read_state(path, "cd" * 32)
            for text in ("[]", "{", json.dumps(dict(state, order={}))):
                with open(path, "w") as out:
                    out.write(text)
                with self.assertRaises(r.PlanError):
                    r.read_state(path, SHA)
            os.unlink(path)
            os.symlink("/etc/passwd", path)
            with self.assertRaises(OSError):
                r.read_state(path, SHA)
        for bad in ("", "../x", "AB" * 32):
            with self.assertRaises(r.PlanError):
                r.state_paths("/tmp", bad)


if __name__ == "__main__":
    unittest.main()
