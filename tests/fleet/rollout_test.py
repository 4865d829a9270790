#!/usr/bin/env python3
"""The staged roll-out (playbook nicflash.fleet.rollout) over a simulated fleet of 12
hosts, for real with ansible-playbook, the clock set by nicflash_rollout_now.

    rollout_test.py --nicflash <binary> --tool <vtrflsh2> --lib <dir> --preview <nicflash-preview>
                    --history <nicflash-history> --work <dir>

Stages 1, 3 and the rest, each soaking an hour: the first run updates one host; ten
minutes later nothing is touched and the run says until when; two hours later the
next three; with one host of stage 2 made to fail and another made to hand over results
of the wrong shape (recorded failed with the fault's words), the roll-out halts, and the
next run (hours later) touches nothing and says why (exit 2); the resume goes on with
stage 3; a run while another holds the lock ends at once. The host order is the same across
runs and differs between two packages. With Debian's prometheus and node exporter (else
that part is skipped, with the reason), the shipped alert rules in a real server: a host whose last update failed outside the roll-out makes its alert fire
and halts the roll-out before the next stage; with Prometheus stopped the next run
halts with "cannot read alerts".
"""
import argparse
import fcntl
import json
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fleet_test  # noqa: E402
import make_fleet  # noqa: E402
from fleet_test import check  # noqa: E402

METRICS = os.path.join(os.path.dirname(HERE), "metrics")
RULES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "deploy", "prometheus", "nicflash-alerts.yml")
START = 1893456000  # 2030-01-01T00:00:00Z
HOUR = 3600
STAGES = [{"hosts": 1, "soak": "1h"}, {"hosts": 3, "soak": "1h"}, {}]


def iso(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


class Rollout:
    def __init__(self, fleet, name="rollout"):
        self.fleet = fleet
        self.dir = os.path.join(fleet.work, name + "-state")
        # A state left by an earlier test run belongs to another package build.
        shutil.rmtree(self.dir, ignore_errors=True)
        self.name = name
        self.runs = 0
        self.last = None

    def run(self, now, extra=(), package=None, check_mode=False):
        self.runs += 1
        name = "%s-%02d" % (self.name, self.runs)
        self.last = name
        settings = {"nicflash_stages": STAGES, "nicflash_rollout_dir": self.dir, "nicflash_rollout_now": now,
                    "nicflash_serial": "100%"}
        status, records, _ = self.fleet.run(name, "rollout", package=package, check_mode=check_mode,
                                            extra=[json.dumps(settings)] + list(extra))
        with open(os.path.join(self.fleet.work, name + ".out")) as text:
            output = text.read()
        return status, records, output

    def state(self):
        files = [f for f in os.listdir(self.dir) if f.endswith(".json")]
        check(len(files) == 1, "rollout: state files %s" % files)
        with open(os.path.join(self.dir, files[0])) as text:
            return json.load(text)


def touched(records):
    """The hosts on which the role ran a task."""
    return sorted(h for h, entries in records.items() if h != "localhost" and entries)


def package_copy(fleet, name):
    """A copy of the fleet's package directory, made anew on every test run."""
    path = os.path.join(fleet.work, name)
    shutil.rmtree(path, ignore_errors=True)
    shutil.copytree(os.path.join(fleet.dir, "package"), path)
    return path


def make_failing(host):
    text, _ = make_fleet.machine_for(host["number"], "failing-image", 0)
    with open(os.path.join(host["dir"], "machine.txt"), "w") as out:
        out.write(text)
    host["kind"] = "failing-image"


def phase_stages(fleet):
    roll = Rollout(fleet)
    package = os.path.join(fleet.dir, "package.tar.gz")

    status, records, out = roll.run(START)
    state = roll.state()
    order = state["order"]
    check(sorted(order) == sorted(h["name"] for h in fleet.hosts), "stages: the order is not of the fleet's hosts")
    check(status == 0, "stages run 1: exit %d" % status)
    check(touched(records) == [order[0]], "stages run 1: touched %s, expected %s" % (touched(records), order[:1]))
    check("stage 1 of 3 done: 1 updated, 0 already current, 0 failed; stage 2 may start at %s" % iso(START + HOUR)
          in out, "stages run 1: no stage line")
    check(state["hosts"][order[0]]["status"] == "updated", "stages run 1: host not recorded updated")
    with open(os.path.join(fleet.fetch_dir(roll.last), "rollout-summary.json")) as text:
        summary = json.load(text)
    check(summary.get("rollout", {}).get("order") == order, "stages run 1: the summary lacks the roll-out's state")

    status, records, out = roll.run(START + 600)
    check(status == 0 and not touched(records), "stages run 2: exit %d, touched %s" % (status, touched(records)))
    check("stage 1 of 3 soaking until %s; nothing to do" % iso(START + HOUR) in out, "stages run 2: no soak line")

    # A host of stage 2 fails, another hands over results of the wrong shape: the roll-out
    # records both failed and halts after the stage.
    stage2 = order[1:4]
    make_failing(fleet.by_name[stage2[1]])
    malformed_host = fleet.by_name[stage2[2]]
    results_filter = os.path.join(malformed_host["dir"], "results-filter")
    with open(results_filter, "w") as out_file:
        out_file.write(".adapters[0] = 1\n")
    try:
        status, records, out = roll.run(START + 2 * HOUR)
    finally:
        os.unlink(results_filter)
        # The host's log directory holds its runs' files as they were written again.
        log = os.path.join(malformed_host["dir"], "log")
        for name in os.listdir(log):
            if name.endswith(".as-written"):
                os.replace(os.path.join(log, name), os.path.join(log, name[:-len(".as-written")]))
    check(status == 2, "stages run 3: exit %d, expected 2 (halted)" % status)
    check(touched(records) == sorted(stage2), "stages run 3: touched %s, expected %s" % (touched(records), stage2))
    check("stage 2 of 3 done: 1 updated, 0 already current, 2 failed" in out, "stages run 3: no stage line")
    check("halted: stage 2: 2 hosts failed (%s, %s), more than nicflash_stage_max_failures 0" % tuple(stage2[1:])
          in out, "stages run 3: the halt is not said")
    state = roll.state()
    check(state["order"] == order, "stages run 3: the order changed")
    malformed = "malformed results: adapters[0] is not an object"
    recorded = state["hosts"][stage2[2]]
    check(recorded["status"] == "failed" and str(recorded["msg"]).startswith(malformed),
          "stages run 3: %s recorded %s, expected failed with %r" % (stage2[2], recorded, malformed))
    with open(os.path.join(fleet.fetch_dir(roll.last), "rollout-summary.json")) as text:
        rows = {h["host"]: h for h in json.load(text)["hosts"]}
    check(rows.get(stage2[2], {}).get("status") == "failed" and str(rows[stage2[2]]["msg"]).startswith(malformed)
          and all(rows.get(n, {}).get("status") == "updated" for n in stage2[:1]),
          "stages run 3: summary rows %s" % {n: rows.get(n) for n in stage2})

    status, records, out = roll.run(START + 6 * HOUR)
    check(status == 2 and not touched(records), "stages run 4: exit %d, touched %s" % (status, touched(records)))
    check("roll-out of %s halted: stage 2: 2 hosts failed" % package in out, "stages run 4: no halt line")

    # While another run holds the lock, a run ends at once.
    lock = [os.path.join(roll.dir, f) for f in os.listdir(roll.dir) if f.endswith(".lock")][0]
    fd = os.open(lock, os.O_RDWR)
    fcntl.flock(fd, fcntl.LOCK_EX)
    # In place of the last holder's process id, which may be longer.
    os.ftruncate(fd, 0)
    os.pwrite(fd, b"4242\n", 0)
    try:
        status, records, out = roll.run(START + 7 * HOUR, extra=["nicflash_rollout_resume=true"])
    finally:
        os.close(fd)
    check(status == 0 and not touched(records), "stages locked: exit %d, touched %s" % (status, touched(records)))
    check("roll-out of %s is running in process 4242; nothing to do" % package in out, "stages locked: no lock line")
    check(roll.state()["halt"] is not None, "stages locked: the halt was cleared without the lock")

    # The resume goes on with stage 3 at once: the failed hosts first, then the rest.
    status, records, out = roll.run(START + 7 * HOUR, extra=["nicflash_rollout_resume=true"])
    rest = stage2[1:] + order[4:]
    check(touched(records) == sorted(rest), "stages resume: touched %s, expected %s" % (touched(records), rest))
    check(status == 2, "stages resume: exit %d (the failing host fails again: halted)" % status)
    state = roll.state()
    check(state["stages"][-1]["stage"] == 3 and state["stages"][-1]["hosts"] == rest,
          "stages resume: stage 3 holds %s" % state["stages"][-1]["hosts"])
    check(all(state["hosts"][n]["status"] == "updated" for n in order if n != stage2[1]),
          "stages resume: hosts not updated: %s" % {n: h["status"] for n, h in state["hosts"].items()})

    status, records, out = roll.run(START + 30 * HOUR, extra=["nicflash_rollout_status=true"])
    check(status == 0 and not touched(records), "stages status: exit %d, touched %s" % (status, touched(records)))
    check("stage 3: " in out and "halted" in out, "stages status: the history lacks stage 3 or the halt")

    # A package the controller refuses halts the run before any host.
    broken = package_copy(fleet, "broken-package")
    os.unlink(os.path.join(broken, "BuildVersion.txt"))
    status, records, out = Rollout(fleet, "broken").run(START, package=broken)
    check(status == 2 and not touched(records), "refused: exit %d, touched %s" % (status, touched(records)))
    check("roll-out of %s halted: " % broken in out and "BuildVersion.txt" in out, "refused: the refusal is not said")

    # Another package spreads the hosts otherwise, and the same one in the same order.
    other = package_copy(fleet, "other-package")
    with open(os.path.join(other, "README.txt"), "w") as out_file:
        out_file.write("another package\n")
    # Its manifest lists the new file, signed as the fleet's package is.
    make_fleet.sign_package(fleet.dir, other)
    second = Rollout(fleet, "other")
    status, records, out = second.run(START, package=other, check_mode=True)
    check(status == 0 and len(touched(records)) == 1, "order check mode: exit %d, touched %s, expected the one "
          "host of stage 1" % (status, touched(records)))
    check(not os.path.exists(second.dir) or not os.listdir(second.dir), "order check mode: the state was written")
    status, records, out = second.run(START, package=other)
    check(second.state()["order"] != order and sorted(second.state()["order"]) == sorted(order),
          "order: another package gives the same order")


def phase_alerts(args):
    """The shipped alert rules in a real Prometheus halt a roll-out before its next stage;
    a Prometheus that does not answer halts it too."""
    sys.path.insert(0, METRICS)
    import prometheus_stack
    why = prometheus_stack.missing()
    if why:
        print("rollout test: alerts skipped: " + why)
        return
    fleet = fleet_test.Fleet(argparse.Namespace(**dict(vars(args), work=os.path.join(args.work, "alerts"))))
    fleet.hosts = make_fleet.make_fleet(fleet.dir, args.nicflash, args.tool, args.lib, 4, special={})
    fleet.by_name = {h["name"]: h for h in fleet.hosts}
    fleet.write_config()
    with prometheus_stack.Stack(os.path.join(fleet.work, "prometheus")) as stack:
        ports = {}
        for host in fleet.hosts:
            os.makedirs(os.path.join(host["dir"], "metrics"), exist_ok=True)
            ports[host["name"]] = stack.node_exporter(host["name"], os.path.join(host["dir"], "metrics"))
        url = stack.prometheus(ports, [RULES])
        halt = ["nicflash_halt_prometheus_url=" + url]
        roll = Rollout(fleet, "alerts")
        status, records, out = roll.run(START, extra=halt)
        order = roll.state()["order"]
        check(status == 0 and touched(records) == order[:1], "alerts run 1: exit %d, touched %s"
              % (status, touched(records)))

        # A host's update fails outside the roll-out: its alert fires and halts the next stage.
        outside = fleet.by_name[order[2]]
        make_failing(outside)
        fleet.run("alerts-outside", "update", limit=outside["name"])
        fired = False
        for _ in range(120):
            names = [(a[0].get("alertname"), a[0].get("host")) for a in prometheus_stack.firing(url)]
            if ("NicflashUpdateFailed", outside["name"]) in names:
                fired = True
                break
            time.sleep(0.5)
        check(fired, "alerts: NicflashUpdateFailed did not fire for %s" % outside["name"])
        status, records, out = roll.run(START + 2 * HOUR, extra=halt)
        check(status == 2 and not touched(records), "alerts run 2: exit %d, touched %s" % (status, touched(records)))
        check("halted: before stage 2: alert NicflashUpdateFailed firing {" in out and "host=%s" % outside["name"] in out,
              "alerts run 2: the halt does not name the alert and its host")

        stack.stop("prometheus")
        stopped = Rollout(fleet, "no-prometheus")
        status, records, out = stopped.run(START, extra=halt, package=package_copy(fleet, "unwatched-package"))
        check(status == 2 and not touched(records), "alerts stopped: exit %d, touched %s" % (status, touched(records)))
        check("halted: cannot read alerts from %s: " % url in out,
              "alerts stopped: the halt does not say that the alerts cannot be read")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("--nicflash", "--tool", "--lib", "--preview", "--history", "--work"):
        parser.add_argument(name, required=True)
    parser.add_argument("--package-tool", help="the nicflash-package the controller checks the package with")
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("rollout test: needs root for the hosts' mount namespaces")
        return 1
    args.nicflash, args.tool, args.lib, args.preview, args.history = (
        os.path.abspath(p) for p in (args.nicflash, args.tool, args.lib, args.preview, args.history))
    args.package_tool = args.package_tool and os.path.abspath(args.package_tool)
    args.hosts = 12
    fleet = fleet_test.Fleet(args)
    fleet.make()
    # Every host clean: the test makes the one that fails.
    fleet.hosts = make_fleet.make_fleet(fleet.dir, args.nicflash, args.tool, args.lib, 12, special={})
    fleet.by_name = {h["name"]: h for h in fleet.hosts}
    phase_stages(fleet)
    phase_alerts(args)
    if fleet_test.failures:
        print("rollout test: %d failure(s)" % len(fleet_test.failures))
        return 1
    print("rollout test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
