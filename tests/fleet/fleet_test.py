#!/usr/bin/env python3
"""Runs the playbooks of deploy/ansible against a simulated fleet and checks the outcome.

    fleet_test.py --nicflash <binary> --tool <vtrflsh2> --lib <dir> --preview <nicflash-preview>
                  --history <nicflash-history> --work <dir>
                  [--hosts 32] [--forks1-hosts N] [--phases a,b,...]

Phases, each on the fleet that make_fleet.py builds (see there):
  refused    update.yml with a package that lacks BuildVersion.txt: refused on the
             controller, no host touched; a package directory the role did not make
             is refused, not removed.
  unsafe     update.yml over hosts whose names would leave the fetch directory: each
             fails before anything runs on it or is fetched.
  rollout    update.yml over every host: the clean hosts changed, each other kind
             failed or rebooted with the expected message (a busy host: the test holds
             its run lock); results fetched per host; every host locked its own
             /run/nicflash.
  again      update.yml again with the same package: the hosts it updated are reported
             already updated (or their reboot pending), nothing changes.
  second     update.yml again on the clean hosts, package given as a directory: only
             the images every run forces are written.
  check      update.yml --check: nothing changes on any host (after rollout, which
             used up the partition MAC correction that every run makes); each host's
             prediction by the preview, then a real run that ends as predicted.
  preview_unavailable
             check mode without the preview: the message says so, nothing fails.
  inventory  inventory.yml: the CSV and Markdown table, one row per adapter.
  stop       update.yml with its defaults (serial 10%, max_fail_percentage 0) on a fresh
             fleet: the roll-out ends after the batch with the failing host.
  canary     a canary batch of five hosts with a failure in it: the roll-out ends, the
             summary lists the rest as not reached.
  budget     a failure budget across batches (the canary passing): the roll-out stops
             once the budget is used up, said so, the summary lists who was not reached.
  timing     update.yml on a fresh fleet with forks 16, then forks 1.
Needs root (the hosts run in their own mount namespaces) and ansible-playbook.
"""
import argparse
import csv
import fcntl
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ANSIBLE_DIR = os.path.join(os.path.dirname(os.path.dirname(HERE)), "deploy", "ansible")
sys.path.insert(0, HERE)
import make_fleet  # noqa: E402

# The images every update run writes whatever is installed: always forced.
FORCED_TYPES = {"mfw1", "ib", "ib_ipv4n6"}
# Device IDs whose iSCSI image option is the short one.
SHORT_IB_IDS = {"7A10", "7A11"}
IMAGE_TYPES = [("BC1", "bc"), ("MFW1", "mfw1"), ("IPMI", "ipmi"), ("MBA", "mba"), ("L2T", "l2t"),
               ("UMP", "ump"), ("NCSI", "ncsi"), ("ISCSI", "ib")]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)
    return condition


def image_types(adapter):
    """The option names of the images an update writes on this adapter, in order."""
    types = []
    for code, option in IMAGE_TYPES:
        if code in adapter["images"]:
            if option == "ib" and adapter["device_id"] not in SHORT_IB_IDS:
                option = "ib_ipv4n6"
            types.append(option)
    return types


def processed(host):
    """Adapters the update sequence works on: not a second function on a bus that is done."""
    seen, out = set(), []
    for adapter in host["adapters"]:
        if adapter["bus"] not in seen:
            out.append(adapter)
        seen.add(adapter["bus"])
    return out


def empty_directory(path):
    """Makes path an empty directory: whatever is there is removed, a link as a link,
    never followed."""
    try:
        mode = os.lstat(path).st_mode
    except FileNotFoundError:
        mode = None
    if mode is not None and stat.S_ISDIR(mode):
        shutil.rmtree(path)
    elif mode is not None:
        os.unlink(path)
    os.makedirs(path)


class Fleet:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.dir = os.path.join(self.work, "fleet")
        self.tmp = os.path.join(self.work, "controller-tmp")
        # Each playbook must leave it empty; what a killed earlier run left is not this
        # run's.
        empty_directory(self.tmp)
        self.hosts = []
        self.by_name = {}

    def make(self, count=None, special=None, package_tool=None):
        self.hosts = make_fleet.make_fleet(self.dir, self.args.nicflash, self.args.tool, self.args.lib,
                                           count or self.args.hosts, special, package_tool)
        self.by_name = {h["name"]: h for h in self.hosts}
        self.write_config()

    def write_config(self):
        home = os.path.join(self.work, "ansible-home")
        os.makedirs(self.tmp, exist_ok=True)
        # The collection from this tree, where Ansible looks for nicflash.fleet.
        collection = os.path.join(self.work, "collections", "ansible_collections", "nicflash", "fleet")
        os.makedirs(os.path.dirname(collection), exist_ok=True)
        if not os.path.islink(collection):
            os.symlink(ANSIBLE_DIR, collection)
        with open(os.path.join(self.work, "ansible.cfg"), "w") as out:
            out.write("\n".join([
                "[defaults]",
                "home = " + home,
                "collections_path = " + os.path.join(self.work, "collections"),
                "connection_plugins = " + os.path.join(HERE, "connection_plugins"),
                "local_tmp = " + os.path.join(home, "tmp"),
                "remote_tmp = " + os.path.join(home, "remote-tmp"),
                "action_plugins = " + os.path.join(HERE, "action_plugins"),
                "callback_plugins = " + os.path.join(HERE, "callback_plugins"),
                "callbacks_enabled = fleet_record",
                "retry_files_enabled = False",
                "nocolor = True",
                ""]))

    def run(self, name, playbook, forks=16, limit=None, check_mode=False, package=None, extra=(), inventory=None):
        """Runs one playbook; returns (exit status, records by host, wall seconds)."""
        record = os.path.join(self.work, name + ".records")
        output = os.path.join(self.work, name + ".out")
        if os.path.exists(record):
            os.unlink(record)
        # What an earlier test run fetched must not count for this one.
        shutil.rmtree(self.fetch_dir(name), ignore_errors=True)
        command = ["ansible-playbook", "-i", inventory or os.path.join(self.dir, "inventory.yml"),
                   "nicflash.fleet." + playbook, "-f", str(forks),
                   "-e", "nicflash_package=" + (package or os.path.join(self.dir, "package.tar.gz")),
                   "-e", "nicflash_fetch_dir=" + self.fetch_dir(name),
                   "-e", "nicflash_become=false"]
        if self.args.package_tool:
            command += ["-e", json.dumps({"nicflash_package_command": [self.args.package_tool]})]
        for item in extra:
            command += ["-e", item]
        if limit:
            command += ["--limit", limit]
        if check_mode:
            command.append("--check")
        env = dict(os.environ, ANSIBLE_CONFIG=os.path.join(self.work, "ansible.cfg"), TMPDIR=self.tmp,
                   FLEET_RECORD=record)
        started = time.monotonic()
        with open(output, "w") as out:
            status = subprocess.call(command, stdout=out, stderr=subprocess.STDOUT, env=env, cwd=self.work)
        seconds = time.monotonic() - started
        records = {}
        if os.path.exists(record):
            with open(record) as lines:
                for line in lines:
                    entry = json.loads(line)
                    records.setdefault(entry["host"], []).append(entry)
        print("%s: ansible-playbook %s exit %d in %.1f s (output %s)" % (name, playbook, status, seconds, output))
        check(not os.listdir(self.tmp), "%s: controller temporary files left: %s" % (name, os.listdir(self.tmp)))
        return status, records, seconds

    def fetch_dir(self, name):
        return os.path.join(self.work, "results", name)

    def fetched(self, name, host):
        """The results file fetched for the host in a phase (the newest), or None."""
        directory = os.path.join(self.fetch_dir(name), host)
        if not os.path.isdir(directory):
            return None
        files = sorted((f for f in os.listdir(directory) if f.endswith(".json")),
                       key=lambda f: os.path.getmtime(os.path.join(directory, f)))
        if not files:
            return None
        with open(os.path.join(directory, files[-1])) as text:
            return json.load(text)

    def reboots(self, host):
        path = os.path.join(host["dir"], "reboots")
        return len(open(path).readlines()) if os.path.exists(path) else 0

    def snapshot(self, host, parts=("state", "package")):
        """Every file below the host's parts, with its content and inode: the simulated
        adapters (state) and the package directory. Every run, a report too, writes its
        process id into the run lock."""
        out = {}
        for part in parts:
            root = os.path.join(host["dir"], part)
            for base, dirs, files in os.walk(root):
                for name in dirs + files:
                    path = os.path.join(base, name)
                    info = os.lstat(path)
                    content = open(path, "rb").read() if os.path.isfile(path) and not os.path.islink(path) else None
                    out[os.path.relpath(path, host["dir"])] = (info.st_ino, info.st_mtime_ns, content)
        return out


def report(records, host):
    """The role's closing report of a host: its record, or None when it did not get there."""
    for entry in records.get(host, []):
        if entry["task"].endswith("Report the outcome"):
            return entry
    return None


def expect_report(phase, records, name, status, changed, msg=None, prefix=None, suffix=None):
    entry = report(records, name)
    if not check(entry is not None, "%s %s: no outcome reported" % (phase, name)):
        return
    check(entry["status"] == status, "%s %s: status %s, expected %s (%s)" % (phase, name, entry["status"], status,
                                                                              entry["msg"]))
    if changed is not None:
        check(entry["changed"] == changed, "%s %s: changed %s, expected %s" % (phase, name, entry["changed"], changed))
    text = entry["msg"] or ""
    if msg is not None:
        check(text == msg, "%s %s: message %r, expected %r" % (phase, name, text, msg))
    if prefix is not None:
        check(text.startswith(prefix), "%s %s: message %r does not start with %r" % (phase, name, text, prefix))
    if suffix is not None:
        check(text.endswith(suffix), "%s %s: message %r does not end with %r" % (phase, name, text, suffix))


def phase_refused(fleet):
    bad = os.path.join(fleet.work, "package-without-build-version")
    if os.path.exists(bad):
        shutil.rmtree(bad)
    shutil.copytree(os.path.join(fleet.dir, "package"), bad)
    os.unlink(os.path.join(bad, "BuildVersion.txt"))
    status, records, _ = fleet.run("refused", "update", package=bad)
    check(status != 0, "refused: ansible-playbook succeeded with a broken package")
    with open(os.path.join(fleet.work, "refused.out")) as text:
        check("lacks BuildVersion.txt" in text.read(), "refused: the message does not name the missing file")
    for host in fleet.hosts:
        touched = (os.listdir(os.path.join(host["dir"], "log")) or os.path.exists(os.path.join(host["dir"], "package"))
                   or report(records, host["name"]) is not None)
        check(not touched, "refused %s: the host was touched" % host["name"])

    # A directory at nicflash_remote_dir that the role did not make is never removed.
    host = fleet.hosts[0]
    keep = os.path.join(host["dir"], "package", "keep")
    os.makedirs(os.path.dirname(keep))
    open(keep, "w").close()
    status, records, _ = fleet.run("refused-dir", "update", limit=host["name"])
    with open(os.path.join(fleet.work, "refused-dir.out")) as text:
        check(status != 0 and "was not made by the nicflash role" in text.read(),
              "refused-dir: a foreign package directory was not refused")
    check(os.path.exists(keep) and not os.listdir(os.path.join(host["dir"], "log")),
          "refused-dir: the foreign directory was removed or nicflash ran")
    shutil.rmtree(os.path.dirname(keep))


# Host names a dynamic inventory may give that would lead the fetched files out of
# their host's directory below nicflash_fetch_dir.
UNSAFE_NAMES = ["../../escaped-host", "rack1/db07", "back\\slash", ".", "..", ".hidden", "-dash"]


def phase_unsafe_names(fleet):
    """Each unsafe name fails before anything runs on its host or is fetched."""
    inventory = os.path.join(fleet.work, "unsafe-inventory.yml")
    lines = ["all:", "  vars:", "    ansible_connection: local",
             "    ansible_python_interpreter: \"{{ ansible_playbook_python }}\"",
             "  children:", "    nicflash:", "      hosts:"]
    used = fleet.hosts[:len(UNSAFE_NAMES)]
    for name, host in zip(UNSAFE_NAMES, used):
        lines += ["        %s:" % json.dumps(name),
                  "          nicflash_remote_dir: %s" % json.dumps(os.path.join(host["dir"], "package")),
                  "          nicflash_log_dir: %s" % json.dumps(os.path.join(host["dir"], "log")),
                  "          nicflash_state_dir: %s" % json.dumps(os.path.join(host["dir"], "var-lib-nicflash")),
                  "          nicflash_trusted_keys_dir: %s" % json.dumps(os.path.join(host["dir"], "trusted-keys")),
                  "          nicflash_command_prefix: %s"
                  % json.dumps([os.path.join(HERE, "enter_host.sh"), host["dir"], os.path.join(fleet.dir, "lib")])]
    with open(inventory, "w") as out:
        out.write("\n".join(lines) + "\n")
    status, records, _ = fleet.run("unsafe", "update", inventory=inventory,
                                   extra=["nicflash_serial=100%", "nicflash_max_fail_percentage=100"])
    check(status != 0, "unsafe: ansible-playbook succeeded")
    for name, host in zip(UNSAFE_NAMES, used):
        tasks = [t for t in records.get(name, []) if t["status"] != "skipped"
                 and not any(word in t["task"] for word in ("Validating arguments", "Note the batch"))]
        check([(t["status"], t["msg"]) for t in tasks] ==
              [("failed", "unsafe host name for the fetch directory: " + name)],
              "unsafe %r: not refused as the first and only task: %s" % (name, tasks))
        check(not os.listdir(os.path.join(host["dir"], "log")) and not os.path.exists(os.path.join(host["dir"], "package")),
              "unsafe %r: nicflash ran or the package was unpacked" % name)
    results = fleet.fetch_dir("unsafe")
    escaped = os.path.normpath(os.path.join(results, "../../escaped-host"))
    check(not os.path.exists(escaped), "unsafe: %s was made" % escaped)
    check(not os.path.exists(results) or not os.listdir(results), "unsafe: something was fetched")


def hold_lock(host):
    """Takes the host's run lock as another run would (its process id in the file)."""
    fd = os.open(os.path.join(host["dir"], "lock", "lock"), os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(fd, fcntl.LOCK_EX)
    os.write(fd, b"%d\n" % os.getpid())
    return fd


def plant_keys(fleet, host):
    """host's keys directory as an earlier hand left it: the fleet key under another name
    and a key of its own; (the name to be replaced, the one to stay)."""
    directory = os.path.join(host["dir"], "trusted-keys")
    os.makedirs(directory, exist_ok=True)
    shutil.copy(os.path.join(fleet.dir, "keys", "fleet.pub"), os.path.join(directory, "old-name.pub"))
    own = make_fleet.make_key(os.path.join(fleet.work, "own-%s" % host["name"]))
    shutil.copy(own, os.path.join(directory, "own.pub"))
    return "old-name.pub", "own.pub"


def installed_keys(fleet, host):
    """{name: (mode, uid, content)} of the host's keys directory, and the directory's mode."""
    directory = os.path.join(host["dir"], "trusted-keys")
    if not os.path.isdir(directory):
        return None, {}
    out = {}
    for name in os.listdir(directory):
        info = os.lstat(os.path.join(directory, name))
        out[name] = (oct(info.st_mode & 0o7777), info.st_uid, open(os.path.join(directory, name)).read())
    return oct(os.stat(directory).st_mode & 0o7777), out


def expect_fleet_key(fleet, phase, host, others=()):
    mode, keys = installed_keys(fleet, host)
    with open(os.path.join(fleet.dir, "keys", "fleet.pub")) as text:
        want = {"fleet.pub": ("0o644", 0, text.read())}
    for name in others:
        want[name] = keys.get(name)
    check(mode == "0o755" and keys == want, "%s %s: trusted keys %s %s, expected %s" % (phase, host["name"], mode,
                                                                                       sorted(keys), sorted(want)))


def phase_rollout(fleet):
    held = [hold_lock(h) for h in fleet.hosts if h["kind"] == "busy"]
    replaced, kept = plant_keys(fleet, fleet.hosts[0])
    try:
        status, records, _ = fleet.run("rollout", "update", extra=["nicflash_serial=16",
                                                                       "nicflash_max_fail_percentage=100"])
    finally:
        for fd in held:
            os.close(fd)
    check(status != 0, "rollout: ansible-playbook succeeded although hosts failed")
    mac = make_fleet.mac
    for host in fleet.hosts:
        name, kind, number = host["name"], host["kind"], host["number"]
        results = fleet.fetched("rollout", name)
        if not check(results is not None, "rollout %s: no results file fetched" % name):
            continue
        # The partition MAC correction and a busy lock end the run before discovery.
        own = [] if kind in ("partition-mac", "busy") else [a["mac"] for a in host["adapters"] if a["device_id"] != "7A00"]
        check([a["mac"] for a in results["adapters"]] == own,
              "rollout %s: the fetched results are not the host's own adapters" % name)
        log = os.path.join(fleet.fetch_dir("rollout"), name, os.path.basename(results["log"]))
        check(os.path.isfile(log), "rollout %s: update log %s not fetched" % (name, log))
        fetched = "; log fetched to " + log
        if kind in ("clean", "drops-connection"):
            done = []
            for adapter in processed(host):
                done.append("%s updated %s, vpd-v0-stamp done" % (adapter["mac"], " ".join(image_types(adapter))))
            expect_report("rollout", records, name, "ok", True, msg="success: " + "; ".join(done))
        elif kind == "failing-image":
            expect_report("rollout", records, name, "failed", True,
                          msg="failed: %s mba (7A10mba.bin) tool exit 1%s" % (mac(number, 1), fetched))
        elif kind == "adapter-state":
            expect_report("rollout", records, name, "failed", True,
                          msg="adapter-state: %s downlevel-driver; %s adapter-down%s"
                              % (mac(number, 2), mac(number, 3), fetched))
        elif kind == "reboot":
            expect_report("rollout", records, name, "ok", True, prefix="success: ",
                          suffix="; reboot required, host rebooted")
        elif kind == "reboot-not-allowed":
            expect_report("rollout", records, name, "ok", True, prefix="success: ",
                          suffix="; reboot required, not rebooted (nicflash_reboot is off)")
        elif kind == "partition-mac":
            expect_report("rollout", records, name, "failed", True,
                          msg="reboot-required: duplicated partition MACs were corrected; "
                              "host rebooted, run the update again" + fetched)
        elif kind == "no-adapter":
            expect_report("rollout", records, name, "failed", False,
                          msg="no-adapter: no supported adapter found" + fetched)
        elif kind == "busy":
            # Found busy by the version report: no update is started.
            expect_report("rollout", records, name, "failed", False,
                          msg="busy: another nicflash run is in progress on the host" + fetched)
            check(results["mode"] == "version-report" and not any(t["task"].endswith("Start nicflash")
                                                                  and t["status"] != "skipped"
                                                                  for t in records.get(name, [])),
                  "rollout %s: an update was started on a busy host" % name)
        elif kind == "skip-marker":
            expect_report("rollout", records, name, "failed", None,
                          prefix="skip-marker: /tmp/zvsupdbg-no-f-update.txt held back ", suffix=fetched)
        elif kind == "reverts-after-reboot":
            # The 3820's images as the package has them, back at the machine's own.
            expect_report("rollout", records, name, "failed", True,
                          msg="health: " + "; ".join("%s %s is %s, expected %s" % (mac(number, 1), key, old,
                                                                                  make_fleet.IMAGE_VERSION)
                                                     for key, old in (("bc", "7.8.1"), ("mba", "16.2.0"),
                                                                      ("ump", "1.1.0"), ("l2t", "1.0.5"))))
        elif kind == "gone-after-reboot":
            expect_report("rollout", records, name, "failed", True,
                          msg="health: %s missing after the reboot" % mac(number, 1))
        if kind == "drops-connection":
            drops = os.path.join(host["dir"], "connection-drops")
            check(os.path.exists(drops), "rollout %s: the connection never dropped during the run" % name)
        # Each host took its own lock, not the machine's.
        check(os.path.isfile(os.path.join(host["dir"], "lock", "lock")),
              "rollout %s: no run lock in the host's own /run/nicflash" % name)
        want = 1 if kind in ("reboot", "partition-mac") or kind in make_fleet.AFTER_REBOOT else 0
        check(fleet.reboots(host) == want, "rollout %s: %d reboot(s), expected %d" % (name, fleet.reboots(host), want))
        # The signer's key, once: the same key under another name was replaced, a key of
        # the host's own stays.
        expect_fleet_key(fleet, "rollout", host, [kept] if host is fleet.hosts[0] else [])
        check(not os.path.exists(os.path.join(host["dir"], "trusted-keys", replaced)),
              "rollout %s: %s, the fleet key under another name, still there" % (name, replaced))
        keys = [t for t in records.get(name, []) if t["task"].endswith("Install the trusted keys on the host")]
        check([t["changed"] for t in keys] == [True], "rollout %s: keys task %s" % (name, keys))
    hosts, data = summary(fleet, "rollout")
    check(list(data) == ["package", "started", "finished", "settings", "hosts", "totals", "stopped"],
          "rollout: summary keys %s" % list(data))
    package = data.get("package", {})
    check(package.get("path") == os.path.join(fleet.dir, "package.tar.gz") and len(package.get("sha256") or "") == 64
          and package.get("build_version") == make_fleet.BUILD_VERSION and package.get("manifest") == "verified",
          "rollout: summary package %s" % package)
    check(data.get("settings") == {"mode": "silent-update", "serial": "16", "max_failures": None,
                                   "max_fail_percentage": 100, "force_update": False, "reboot": True},
          "rollout: summary settings %s" % data.get("settings"))
    check(data.get("started") and data.get("started") <= data.get("finished") and data.get("stopped") is None,
          "rollout: summary started %s, finished %s, stopped %s" % (data.get("started"), data.get("finished"),
                                                                     data.get("stopped")))
    for host in fleet.hosts:
        entry = hosts.get(host["name"], {})
        check(entry.get("batch") == (1 if host["number"] <= 16 else 2) and entry.get("error") is None
              and entry.get("msg") == (report(records, host["name"]) or {}).get("msg"),
              "rollout %s: summary entry %s" % (host["name"], entry))


def phase_again(fleet):
    """The same package again over every host: the hosts it updated are done."""
    updated = {"clean", "drops-connection", "reboot", "reboot-not-allowed"}
    reboots = {h["name"]: fleet.reboots(h) for h in fleet.hosts}
    logs = {h["name"]: os.listdir(os.path.join(h["dir"], "log")) for h in fleet.hosts}
    status, records, _ = fleet.run("again", "update", extra=["nicflash_serial=100%", "nicflash_max_fail_percentage=100"])
    check(status != 0, "again: the hosts that failed before did not fail again")
    for host in fleet.hosts:
        name = host["name"]
        if host["kind"] not in updated:
            continue
        first = fleet.fetched("rollout", name)
        changed = [t["task"] for t in records.get(name, []) if t["changed"]]
        check(not changed, "again %s: changed by %s" % (name, changed))
        if host["kind"] == "reboot-not-allowed":
            # Its update asked for a reboot that never came.
            expect_report("again", records, name, "ok", False,
                          msg="reboot pending: updated by this package on %s; not rebooted (nicflash_reboot is off)"
                              % first["finished"])
        else:
            expect_report("again", records, name, "ok", False,
                          msg="already updated by this package on %s" % first["finished"])
        check(fleet.reboots(host) == reboots[name], "again %s: rebooted" % name)
        # Only the version report ran, nothing of an update.
        modes = []
        for entry in sorted(set(os.listdir(os.path.join(host["dir"], "log"))) - set(logs[name])):
            if entry.endswith(".json") and entry != "korvfwup-last.json":
                with open(os.path.join(host["dir"], "log", entry)) as text:
                    modes.append(json.load(text)["mode"])
        check(modes == ["version-report"], "again %s: runs of %s" % (name, modes))


def phase_second(fleet):
    clean = [h for h in fleet.hosts if h["kind"] == "clean"]
    status, records, _ = fleet.run("second", "update", limit="clean", package=os.path.join(fleet.dir, "package"),
                                   extra=["nicflash_serial=100%"])
    check(status == 0, "second: ansible-playbook exit status %d" % status)
    check(set(records) == {h["name"] for h in clean}, "second: hosts outside the clean group ran")
    for host in clean:
        expect_report("second", records, host["name"], "ok", True, prefix="success: ")
        results = fleet.fetched("second", host["name"])
        if not check(results is not None, "second %s: no results file fetched" % host["name"]):
            continue
        for adapter in results["adapters"]:
            images = (adapter.get("update") or {}).get("images") or []
            updated = {i["type"] for i in images if i["result"] == "updated"}
            forced_present = {t for t in (i["type"] for i in images) if t in FORCED_TYPES}
            check(updated == forced_present, "second %s %s: updated %s, expected only the forced %s"
                  % (host["name"], adapter["mac"], sorted(updated), sorted(forced_present)))
            check(all(i["forced"] for i in images if i["result"] == "updated"),
                  "second %s %s: an unforced image was written again" % (host["name"], adapter["mac"]))


# Kinds whose real run no version report can foretell: an image write the simulated tool
# fails on purpose, and a run lock another run holds.
UNPREDICTABLE = {"failing-image", "busy"}


def phase_check(fleet):
    """Check mode changes nothing; the preview's prediction per host, then a real run
    (forced, so that hosts already updated run too) that ends as predicted."""
    before = {h["name"]: fleet.snapshot(h) for h in fleet.hosts}
    logs = {h["name"]: set(os.listdir(os.path.join(h["dir"], "log"))) for h in fleet.hosts}
    reboots = {h["name"]: fleet.reboots(h) for h in fleet.hosts}
    preview = json.dumps({"nicflash_preview_command": [fleet.args.preview]})
    status, records, _ = fleet.run("check", "update", check_mode=True, extra=["nicflash_serial=100%", preview])
    check(status != 0, "check: the hosts predicted to fail did not fail")
    predicted = {}
    for host in fleet.hosts:
        name = host["name"]
        check(fleet.snapshot(host) == before[name], "check %s: check mode changed the host" % name)
        check(fleet.reboots(host) == reboots[name], "check %s: check mode rebooted" % name)
        leftovers = [f for f in os.listdir(host["dir"]) if f.startswith("package.report.")]
        check(not leftovers, "check %s: temporary package directory left: %s" % (name, leftovers))
        new_logs = set(os.listdir(os.path.join(host["dir"], "log"))) - logs[name] - {"korvfwup-last.json"}
        check(sorted(f.rsplit(".", 1)[-1] for f in new_logs) == ["json", "log"],
              "check %s: the version report left %s" % (name, sorted(new_logs)))
        entry = report(records, name)
        if not check(entry is not None, "check %s: no outcome reported" % name):
            continue
        text = entry["msg"] or ""
        if text.startswith("would fail: exit status "):
            check(entry["status"] == "failed", "check %s: a predicted failure did not fail the task" % name)
            predicted[name] = int(text.split()[4].rstrip(":"))
        else:
            check(entry["status"] == "ok" and text.startswith("check mode: would offer "),
                  "check %s: %s %r" % (name, entry["status"], text))
            predicted[name] = 0
    first = fleet.hosts[0]["adapters"][0]
    offer = (report(records, fleet.hosts[0]["name"]) or {}).get("msg") or ""
    check("mfw1 7A10mfw1.bin" in offer and offer.endswith(" on %s" % first["mac"]),
          "check: the offer %r does not name the image and the adapter" % offer)
    for host in fleet.hosts:
        if host["kind"] == "adapter-state":
            expect_report("check", records, host["name"], "failed", True,
                          msg="would fail: exit status 172: %s downlevel-driver; %s adapter-down"
                              % (make_fleet.mac(host["number"], 2), make_fleet.mac(host["number"], 3)))

    status, records, _ = fleet.run("predicted", "update", extra=["nicflash_serial=100%", "nicflash_max_fail_percentage=100",
                                                                 "nicflash_force_update=true"])
    for host in fleet.hosts:
        results = fleet.fetched("predicted", host["name"])
        if host["kind"] in UNPREDICTABLE or not check(results is not None, "predicted %s: no results" % host["name"]):
            continue
        check(results["exit_status"] == predicted.get(host["name"]),
              "predicted %s: the run ended with %s, predicted %s" % (host["name"], results["exit_status"],
                                                                    predicted.get(host["name"])))


def phase_preview_unavailable(fleet):
    """Without the preview, check mode still reports, and says why nothing was predicted."""
    missing = os.path.join(fleet.work, "no-such-preview")
    status, records, _ = fleet.run("unavailable", "update", check_mode=True, limit="host01",
                                   extra=[json.dumps({"nicflash_preview_command": [missing]})])
    check(status == 0, "unavailable: exit status %d" % status)
    expect_report("unavailable", records, "host01", "ok", True, prefix="check mode: the update would run on ",
                  suffix="; preview unavailable: %s: No such file or directory" % missing)


def by_host_model(rows, name):
    return [r["model"] for r in rows if r["host"] == name]


def phase_inventory(fleet):
    # One clean host hands over results of the wrong shape: it is a row and a failure of
    # its own, and every other host's rows are there.
    bad = [h for h in fleet.hosts if h["kind"] == "clean"][-1]
    with open(os.path.join(bad["dir"], "results-filter"), "w") as out:
        out.write(".adapters[0] = 1\n")
    try:
        status, records, _ = fleet.run("inventory", "inventory",
                                       extra=[json.dumps({"nicflash_history_command": [fleet.args.history]})])
    finally:
        os.unlink(os.path.join(bad["dir"], "results-filter"))
    malformed_files = []
    for name in os.listdir(os.path.join(bad["dir"], "log")):
        if name.endswith(".as-written"):
            malformed_files.append(name[:-len(".as-written")])
    check(len(malformed_files) == 1, "inventory %s: %d results files made malformed, expected 1"
          % (bad["name"], len(malformed_files)))
    malformed = "malformed results: adapters[0] is not an object"
    check(status == 2, "inventory: exit status %d, expected 2 for the host with malformed results alone; a host "
          "without adapters is a row, not a failure" % status)
    failed = sorted(h for h, entries in records.items() if any(e["status"] == "failed" for e in entries))
    check(failed == [bad["name"]], "inventory: failed hosts %s, expected %s alone" % (failed, bad["name"]))
    failure = [e for e in records.get(bad["name"], []) if e["status"] == "failed"]
    check(bool(failure) and (failure[-1]["msg"] or "").startswith(malformed),
          "inventory %s: failure message %r" % (bad["name"], failure and failure[-1]["msg"]))
    directory = fleet.fetch_dir("inventory")
    with open(os.path.join(directory, "inventory.csv"), newline="") as text:
        rows = list(csv.DictReader(io.StringIO(text.read())))
    without = [h["name"] for h in fleet.hosts if h["kind"] in ("no-adapter", "gone-after-reboot")]
    expected = []
    for host in fleet.hosts:
        if host["name"] in without or host is bad:
            expected.append((host["name"], "", ""))
        else:
            expected += [(host["name"], a["mac"], a["device_id"]) for a in host["adapters"]]
    check([(r["host"], r["mac"], r["device_id"]) for r in rows] == expected,
          "inventory: CSV rows are not one per adapter of every host")
    by_mac = {r["mac"]: r for r in rows}
    for host in fleet.hosts:
        if host["kind"] != "clean" or host is bad:
            continue
        first = processed(host)
        for adapter in host["adapters"]:
            row = by_mac.get(adapter["mac"], {})
            # The package's bootcode went on every processed adapter; a second function
            # on a bus that was done keeps its own.
            want = make_fleet.IMAGE_VERSION if adapter in first else "7.12.3"
            check(row.get("bc") == want, "inventory %s %s: bc %r, expected %r"
                  % (host["name"], adapter["mac"], row.get("bc"), want))
    with open(os.path.join(directory, "inventory.md")) as text:
        markdown = text.read().splitlines()
    table = [line for line in markdown if line.startswith("| ")]
    check(len(table) == len(expected) + 1, "inventory: Markdown table has %d rows for %d adapters"
          % (len(table) - 1, len(expected)))
    for name in without:
        check(by_host_model(rows, name) == ["no adapter"], "inventory: %s is not one row 'no adapter'" % name)
    check(by_host_model(rows, bad["name"]) == [malformed],
          "inventory: %s is %r, not one row %r" % (bad["name"], by_host_model(rows, bad["name"]), malformed))
    check(any(line.startswith("| %s |  |  | %s |" % (bad["name"], malformed)) for line in markdown),
          "inventory: the Markdown table has no row %r for %s" % (malformed, bad["name"]))
    # Every run a host made, as nicflash-history reads the fetched results files (it
    # skips the malformed one).
    for host in fleet.hosts:
        runs = [f for f in os.listdir(os.path.join(host["dir"], "log"))
                if f.startswith("korvfwup") and f.endswith(".json") and not os.path.islink(os.path.join(host["dir"], "log", f))]
        path = os.path.join(directory, host["name"], "history.json")
        if not check(os.path.isfile(path), "inventory %s: no history.json" % host["name"]):
            continue
        with open(path) as text:
            history = json.load(text)
        skipped = 1 if host is bad else 0
        check(len(history) == len(runs) - skipped and (skipped or history[0]["mode"] == "version-report"),
              "inventory %s: history of %d runs, newest %s; the host made %d, %d of them malformed"
              % (host["name"], len(history), history and history[0].get("mode"), len(runs), skipped))
    # The host's log directory holds its runs' files as they were written again.
    for name in malformed_files:
        path = os.path.join(bad["dir"], "log", name)
        os.replace(path + ".as-written", path)


def phase_stop(fleet):
    fleet.make()
    status, records, _ = fleet.run("stop", "update")
    check(status != 0, "stop: ansible-playbook succeeded although a host failed")
    batch = max(1, len(fleet.hosts) * 10 // 100)
    failing = min(h["number"] for h in fleet.hosts if h["kind"] != "clean")
    last_batch_end = ((failing - 1) // batch + 1) * batch
    for host in fleet.hosts:
        ran = bool(os.listdir(os.path.join(host["dir"], "log")))
        if host["number"] <= last_batch_end:
            check(ran and report(records, host["name"]) is not None,
                  "stop %s: in a batch up to the failure, but not run" % host["name"])
        else:
            untouched = (not ran and not os.listdir(os.path.join(host["dir"], "state"))
                         and not os.path.exists(os.path.join(host["dir"], "package"))
                         and host["name"] not in records)
            check(untouched, "stop %s: in a batch after the failure, but touched" % host["name"])


def output_of(fleet, name):
    with open(os.path.join(fleet.work, name + ".out")) as text:
        return text.read()


def signed_copy(fleet, name, sign_args, change=None):
    """A copy of the fleet's package, changed by change(directory) and signed anew with
    the fleet key by nicflash-package, as a .tar.gz."""
    directory = os.path.join(fleet.work, name)
    shutil.rmtree(directory, ignore_errors=True)
    shutil.copytree(os.path.join(fleet.dir, "package"), directory)
    if change:
        change(directory)
    for generated in ("SHA256SUMS", "SHA256SUMS.minisig"):
        os.unlink(os.path.join(directory, generated))
    make_fleet.sign_package(fleet.dir, directory, package_tool=fleet.args.package_tool, sign_args=sign_args)
    return make_fleet.pack(fleet.work, directory, name + ".tar.gz")


def utc(seconds_from_now):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + seconds_from_now))


def refused_on_the_controller(fleet, name, package, wants, extra=()):
    status, records, _ = fleet.run(name, "update", package=package, extra=list(extra))
    text = output_of(fleet, name)
    check(status != 0, "%s: ansible-playbook succeeded" % name)
    for want in wants:
        check(want in text, "%s: the refusal %r is not told" % (name, want))
    touched = [h["name"] for h in fleet.hosts if h["name"] in records and any(
        t["task"].endswith(("Install the trusted keys on the host", "Make a fresh package directory"))
        for t in records[h["name"]])]
    check(not touched, "%s: hosts touched before the refusal: %s" % (name, touched))


def phase_journey(fleet):
    """A package made and signed with nicflash-package, from check mode to a second
    roll-out, the refusals on the controller, a host with another key, and a stop by
    the failure budget, on a fleet of clean hosts."""
    fleet.make(6, special={}, package_tool=fleet.args.package_tool)
    other = make_fleet.make_key(os.path.join(fleet.work, "other"))
    odd = fleet.hosts[2]
    # The odd host trusts another signer only.
    with open(os.path.join(fleet.dir, "inventory.yml")) as text:
        inventory = text.read()
    inventory = inventory.replace("        %s:\n" % odd["name"], "        %s:\n          nicflash_trusted_keys: %s\n"
                                  "          nicflash_trusted_keys_exclusive: true\n" % (odd["name"], json.dumps([other])),
                                  1)
    with open(os.path.join(fleet.dir, "inventory.yml"), "w") as out:
        out.write(inventory)
    preview = json.dumps({"nicflash_preview_command": [fleet.args.preview]})

    status, records, _ = fleet.run("journey-check", "update", check_mode=True, extra=[preview])
    check(status == 0, "journey-check: exit status %d" % status)
    for host in fleet.hosts:
        expect_report("journey-check", records, host["name"], "ok", True, prefix="check mode: would offer ",
                      suffix="; keys not yet installed on the host")
        check(installed_keys(fleet, host) == (None, {}), "journey-check %s: keys installed in check mode"
              % host["name"])

    status, records, _ = fleet.run("journey", "update", extra=["nicflash_serial=100%"])
    check(status == 2, "journey: exit status %d, expected 2 (the host with another key)" % status)
    hosts, data = summary(fleet, "journey")
    for host in fleet.hosts:
        if host is odd:
            results = fleet.fetched("journey", host["name"])
            log = os.path.join(fleet.fetch_dir("journey"), host["name"], os.path.basename((results or {}).get("log", "")))
            want = ("failed: package-signature-invalid: The package signature SHA256SUMS.minisig does not verify with "
                    "any trusted key.; log fetched to " + log)
            expect_report("journey", records, host["name"], "failed", False, msg=want)
            check(hosts.get(host["name"], {}).get("error") == "package-signature-invalid"
                  and hosts.get(host["name"], {}).get("msg") == want,
                  "journey %s: summary %s" % (host["name"], hosts.get(host["name"])))
            mode, keys = installed_keys(fleet, host)
            check(sorted(keys) == ["other.pub"], "journey %s: keys %s, expected other.pub alone" % (host["name"], keys))
        else:
            expect_report("journey", records, host["name"], "ok", True, prefix="success: ")
            expect_fleet_key(fleet, "journey", host)
            check(hosts.get(host["name"], {}).get("status") == "updated", "journey %s: summary %s"
                  % (host["name"], hosts.get(host["name"])))
    package = data.get("package", {})
    check(package.get("manifest") == "verified" and package.get("seq") == 1 and package.get("expires") is None
          and package.get("key_id") == make_fleet_key_id(fleet), "journey: summary package %s" % package)

    status, records, _ = fleet.run("journey-again", "update", extra=["nicflash_serial=100%"])
    for host in fleet.hosts:
        if host is not odd:
            expect_report("journey-again", records, host["name"], "ok", False, prefix="already updated by this package on ")

    # The failure budget: the odd host fails in the second batch of two, the third stops.
    status, records, _ = fleet.run("journey-budget", "update", extra=['{"nicflash_serial": 2, "nicflash_max_failures": 0, '
                                                                      '"nicflash_force_update": true}'])
    hosts, data = summary(fleet, "journey-budget")
    check(status == 2 and data.get("stopped") == "failure budget: 1 hosts failed, more than the budget of 0",
          "journey-budget: exit status %d, stopped %r" % (status, data.get("stopped")))
    check([hosts.get(h["name"], {}).get("status") for h in fleet.hosts[4:]] == ["not-reached"] * 2,
          "journey-budget: the last batch was reached: %s" % hosts)

    def change_image(directory):
        with open(os.path.join(directory, "7A10bc.bin"), "a") as out:
            out.write("changed\n")

    # Signed before the image changed: the manifest no longer matches.
    changed = os.path.join(fleet.work, "journey-changed")
    shutil.rmtree(changed, ignore_errors=True)
    shutil.copytree(os.path.join(fleet.dir, "package"), changed)
    change_image(changed)
    refused_on_the_controller(fleet, "journey-changed", make_fleet.pack(fleet.work, changed, "journey-changed.tar.gz"),
                              ["Error! Package file 7A10bc.bin does not match SHA256SUMS."])
    past = utc(-3600)
    expired = signed_copy(fleet, "journey-expired", ["--seq", "2", "--expires", past])
    refused_on_the_controller(fleet, "journey-expired", expired, ["Error! The package signature expired at %s." % past])
    # Valid now, but not for 6 batches of up to an hour each (a higher seq, so that a host
    # takes it after the fleet's own).
    soon = utc(3 * 3600)
    during = signed_copy(fleet, "journey-during", ["--seq", "2", "--expires", soon])
    refused_on_the_controller(fleet, "journey-during", during,
                              ["package signature expires at %s, before the roll-out can end (6 batches of up to 3600 s)"
                               % soon],
                              extra=["nicflash_serial=1", "nicflash_run_timeout=3600"])
    # One batch of up to ten hours: allowed, it goes on.
    status, records, _ = fleet.run("journey-during-allowed", "update", package=during, limit=fleet.hosts[0]["name"],
                                   extra=["nicflash_run_timeout=36000", "nicflash_allow_expiry_during_rollout=true"])
    expect_report("journey-during-allowed", records, fleet.hosts[0]["name"], "ok", True, prefix="success: ")


def make_fleet_key_id(fleet):
    # minisign's comment line gives the key id without its leading zeros.
    with open(os.path.join(fleet.dir, "keys", "fleet.pub")) as text:
        return text.readline().split()[-1].zfill(16)


def summary(fleet, name):
    path = os.path.join(fleet.fetch_dir(name), "rollout-summary.json")
    if not check(os.path.isfile(path), "%s: no roll-out summary" % name):
        return {}, {}
    with open(path) as text:
        data = json.load(text)
    check(os.path.isfile(path[:-len("json")] + "md"), "%s: no Markdown summary" % name)
    return {h["host"]: h for h in data["hosts"]}, data


def untouched(host):
    return not os.listdir(os.path.join(host["dir"], "log")) and not os.path.exists(os.path.join(host["dir"], "package"))


def phase_canary(fleet):
    """A canary batch of five hosts with the failing one: the roll-out ends there and the
    summary lists every later host as not reached."""
    fleet.make()
    status, records, _ = fleet.run("canary", "update", extra=['{"nicflash_serial": [5, "50%"]}'])
    check(status == 2, "canary: exit status %d, expected 2" % status)
    hosts, data = summary(fleet, "canary")
    for host in fleet.hosts:
        entry = hosts.get(host["name"], {})
        want = ("updated" if host["number"] < 5 else "failed") if host["number"] <= 5 else "not-reached"
        check(entry.get("status") == want, "canary %s: summary status %s, expected %s"
              % (host["name"], entry.get("status"), want))
        if host["number"] > 5:
            check(untouched(host), "canary %s: touched after the canary failed" % host["name"])
    check(data.get("totals", {}).get("not-reached") == len(fleet.hosts) - 5, "canary: totals %s" % data.get("totals"))
    check(data.get("stopped") == "batch 1: 1 failed, more than nicflash_max_fail_percentage 0% of the batch's 5 hosts",
          "canary: stopped %r" % data.get("stopped"))


def phase_budget(fleet):
    """A failure budget of 2 across batches of 2 (the canary passes), then 8: the third
    failure, in the third batch, stops the roll-out at the start of the fourth."""
    fleet.make()
    status, records, _ = fleet.run("budget", "update",
                                   extra=['{"nicflash_serial": [2, 8], "nicflash_max_failures": 2}'])
    check(status == 2, "budget: exit status %d, expected 2" % status)
    with open(os.path.join(fleet.work, "budget.out")) as text:
        check("roll-out stopped: 3 hosts failed, more than the budget of 2" in text.read(),
              "budget: the stop is not explained")
    hosts, data = summary(fleet, "budget")
    check(data.get("stopped") == "failure budget: 3 hosts failed, more than the budget of 2"
          and data.get("settings", {}).get("max_failures") == 2, "budget: summary %s, settings %s"
          % (data.get("stopped"), data.get("settings")))
    failed = {"failing-image", "adapter-state", "partition-mac"}
    for host in fleet.hosts:
        entry = hosts.get(host["name"], {})
        if host["number"] > 18:
            want = "not-reached"
            check(untouched(host), "budget %s: touched after the budget was used up" % host["name"])
        else:
            want = "failed" if host["kind"] in failed else "updated"
        check(entry.get("status") == want, "budget %s: summary status %s, expected %s"
              % (host["name"], entry.get("status"), want))
        check(entry.get("rebooted") == (host["kind"] in ("reboot", "partition-mac") and host["number"] <= 18),
              "budget %s: rebooted %s" % (host["name"], entry.get("rebooted")))


def phase_timing(fleet, forks1_hosts):
    fleet.make()
    status16, _, seconds16 = fleet.run("timing-forks16", "update",
                                       extra=["nicflash_serial=100%", "nicflash_max_fail_percentage=100"])
    fleet.make(forks1_hosts)
    status1, records1, seconds1 = fleet.run("timing-forks1", "update", forks=1,
                                            extra=["nicflash_serial=100%", "nicflash_max_fail_percentage=100"])
    # The role's own time: the wall time less every nicflash run (version reports too).
    nicflash = sum(t["duration"] or 0 for entries in records1.values() for t in entries)
    own = (seconds1 - nicflash) / forks1_hosts
    count = fleet.args.hosts
    line = "fleet timing: %d hosts with forks 16: %.1f s (%.2f s per host)" % (count, seconds16, seconds16 / count)
    if forks1_hosts == count:
        line += "; forks 1: %.1f s (%.2f s per host)" % (seconds1, seconds1 / count)
    else:
        line += ("; forks 1 over the first %d hosts: %.1f s (%.2f s per host, about %.0f s for %d)"
                 % (forks1_hosts, seconds1, seconds1 / forks1_hosts, seconds1 / forks1_hosts * count, count))
    line += "; the role's own time per host at forks 1: %.2f s (%.1f s of nicflash runs left out)" % (own, nicflash)
    print(line)
    check(status16 != 0 and status1 != 0, "timing: the failing hosts did not fail")


def validate_results(fleet):
    """Every results file the hosts' runs left matches the schema (keys it does not list fail)."""
    files = []
    for host in fleet.hosts:
        directory = os.path.join(host["dir"], "log")
        files += sorted(os.path.join(directory, f) for f in os.listdir(directory)
                        if f.startswith("korvfwup") and f.endswith(".json")
                        and not os.path.islink(os.path.join(directory, f)))
    validate = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "schema", "validate.py")
    result = subprocess.run(["/usr/bin/python3", validate, "results"] + files, capture_output=True, text=True)
    check(result.returncode == 0, "results files: %s" % result.stderr.strip())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nicflash", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--lib", required=True)
    parser.add_argument("--preview", required=True, help="the nicflash-preview that check mode runs")
    parser.add_argument("--history", required=True, help="the nicflash-history the inventory runs")
    parser.add_argument("--package-tool", help="the nicflash-package the role and the journey run")
    parser.add_argument("--work", required=True)
    parser.add_argument("--hosts", type=int, default=32)
    parser.add_argument("--forks1-hosts", type=int, help="hosts of the forks 1 timing (default: all)")
    parser.add_argument("--phases",
                        default="refused,unsafe_names,preview_unavailable,rollout,again,second,check,inventory,stop,canary,budget,"
                                "journey,timing")
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("fleet test: needs root for the hosts' mount namespaces")
        return 1
    for tool in (args.nicflash, args.tool):
        args_path = os.path.abspath(tool)
        if not os.path.isfile(args_path):
            print("fleet test: %s not found" % tool)
            return 1
    args.nicflash, args.tool, args.lib, args.preview, args.history = (
        os.path.abspath(p) for p in (args.nicflash, args.tool, args.lib, args.preview, args.history))
    args.package_tool = args.package_tool and os.path.abspath(args.package_tool)
    real = {path: os.path.exists(path) and sorted(os.listdir(path))
            for path in ("/var/log/Veskor_Support", "/var/lib/prometheus/node-exporter", "/var/lib/nicflash",
                         "/etc/nicflash")}
    real_lock = os.path.exists("/run/nicflash/lock") and os.stat("/run/nicflash/lock").st_mtime_ns

    fleet = Fleet(args)
    fleet.make()
    phases = args.phases.split(",")
    for phase in ("refused", "unsafe_names", "preview_unavailable", "rollout", "again", "second", "check", "inventory"):
        if phase in phases:
            globals()["phase_" + phase](fleet)
    if "stop" in phases:
        phase_stop(fleet)
    for phase in ("canary", "budget"):
        if phase in phases:
            globals()["phase_" + phase](fleet)
    if "journey" in phases:
        phase_journey(fleet)
    if "timing" in phases:
        phase_timing(fleet, min(args.forks1_hosts or args.hosts, args.hosts))

    validate_results(fleet)
    check(real == {path: os.path.exists(path) and sorted(os.listdir(path)) for path in real},
          "the real /var/log/Veskor_Support, the textfile directory, /var/lib/nicflash or /etc/nicflash changed")
    check(real_lock == (os.path.exists("/run/nicflash/lock") and os.stat("/run/nicflash/lock").st_mtime_ns),
          "the real /run/nicflash/lock changed")
    if failures:
        print("fleet test: %d failure(s)" % len(failures))
        return 1
    print("fleet test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
