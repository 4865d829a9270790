"""The shipped alert rules in a real Prometheus, over what real runs wrote.

Four end-to-end cases run through the harness (tests/e2e/run_case.sh): a successful
update, a failed one, a refused package and an update that asks for a reboot. Each run's
nicflash.prom becomes the textfile directory of one simulated host, served by a node
exporter of its own; for the reboot the test moves the run's times two days back and
supplies the host's boot time, from before the update, in a textfile of its own.
Prometheus scrapes the four and evaluates nicflash-alerts.yml every second; the test
reads /api/v1/alerts until exactly the expected alerts fire, with their labels and
annotations, then stops every process by its id.

    live_alerts.py <nicflash> <vtrflsh2> <simlibdir> <workdir>
"""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import prometheus_stack  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RULES = os.path.join(SOURCE, "deploy", "prometheus", "nicflash-alerts.yml")
SKIP = 77
ALERT_TIMEOUT = 60
TWO_DAYS = 2 * 86400
# A host by the end-to-end case whose run it shows.
HOSTS = {
    "db-updated": "metrics_after_an_update_run",
    "db-failed": "failed_image_write_brings_crc_checks",
    "db-refused": "verify_image_with_a_flipped_byte_is_refused",
    "db-rebooting": "yb_data_fixed_with_95_and_correct_data_kept",
}
TIMESTAMP_SAMPLE = re.compile(r"^(nicflash_\w+_timestamp_seconds(?:\{[^}]*\})?) (\d+)$")


def run_case(case, nicflash, tool, libdir, runs):
    """Runs the case through the harness; the nicflash.prom it left."""
    result = subprocess.run(["bash", os.path.join(SOURCE, "tests", "e2e", "run_case.sh"),
                             os.path.join(SOURCE, "tests", "e2e", "cases", case), nicflash, tool, libdir, runs],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        raise SystemExit("live alerts: the case %s failed:\n%s" % (case, result.stdout.decode(errors="replace")))
    path = os.path.join(runs, case, "metrics", "nicflash.prom")
    with open(path) as f:
        return f.read()


def moved_back(text, seconds):
    """The file with every time series of nicflash moved back; also the update's new time."""
    lines, update = [], None
    for line in text.splitlines():
        match = TIMESTAMP_SAMPLE.match(line)
        if match:
            value = int(match.group(2)) - seconds
            line = "%s %d" % (match.group(1), value)
            if match.group(1) == "nicflash_last_update_timestamp_seconds":
                update = value
        lines.append(line)
    if update is None:
        raise SystemExit("live alerts: the reboot run wrote no nicflash_last_update_timestamp_seconds")
    return "\n".join(lines) + "\n", update


def expected(ports):
    def target(host):
        return {"host": host, "instance": "127.0.0.1:%d" % ports[host], "job": "node"}

    return [
        (dict(target("db-failed"), alertname="NicflashUpdateFailed", mode="update", outcome="failed",
              version="1.0.64", build_version="7.14a.1.2b"),
         {"summary": "nicflash firmware update failed on db-failed",
          "description": "The last firmware update run (update, package 7.14a.1.2b) on db-failed ended failed. "
                         "Read its update log (nicflash-history on the host names it), check the adapters "
                         "with nicflash -v, fix the cause and run the update again before the host takes "
                         "more work."}),
        (dict(target("db-refused"), alertname="NicflashPackageRefused", mode="update", outcome="failed",
              error="package-file-mismatch"),
         {"summary": "nicflash refused the package on db-refused (package-file-mismatch)",
          "description": "The last nicflash run (update) on db-refused refused the package with error "
                         "package-file-mismatch and wrote nothing to the adapters. Read the refusal lines "
                         "in that run's log (nicflash-history on the host names it), fix the package, its "
                         "signature or /etc/nicflash/trusted-keys, and run the update again."}),
        (dict(target("db-rebooting"), alertname="NicflashRebootOwed"),
         {"summary": "db-rebooting has owed a reboot for the new adapter firmware for more than a day",
          "description": "The last firmware update run on db-rebooting asked for a reboot more than a day ago "
                         "and the host has not booted since, so the adapters still run the old firmware. "
                         "Reboot it when its work allows, then check the adapters with nicflash -v."}),
    ]


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    if os.geteuid() != 0:
        print("live alerts: skipped: needs root for the end-to-end runs' private mounts")
        return SKIP
    reason = prometheus_stack.missing()
    if reason:
        print("live alerts: skipped: " + reason)
        return SKIP
    nicflash, tool, libdir, work = (os.path.abspath(a) for a in argv[1:])
    shutil.rmtree(work, ignore_errors=True)
    runs, textfiles = os.path.join(work, "runs"), os.path.join(work, "textfiles")

    for host, case in HOSTS.items():
        text = run_case(case, nicflash, tool, libdir, runs)
        os.makedirs(os.path.join(textfiles, host))
        if host == "db-rebooting":
            text, update = moved_back(text, TWO_DAYS)
            with open(os.path.join(textfiles, host, "boot.prom"), "w") as f:
                f.write("node_boot_time_seconds %d\n" % (update - 3600))
        with open(os.path.join(textfiles, host, "nicflash.prom"), "w") as f:
            f.write(text)

    stack = prometheus_stack.Stack(os.path.join(work, "servers"))
    try:
        ports = {host: stack.node_exporter(host, os.path.join(textfiles, host)) for host in HOSTS}
        url = stack.prometheus(ports, [RULES])
        want = expected(ports)
        if not prometheus_stack.wait_for_alerts(url, want, ALERT_TIMEOUT):
            print("live alerts: after %d s the alerts firing are not those expected" % ALERT_TIMEOUT)
            print("expected: %r" % (sorted(want, key=lambda pair: sorted(pair[0].items())),))
            print("firing:   %r" % (prometheus_stack.wait_for_alerts.last,))
            print(stack.log("prometheus"))
            return 1
    finally:
        # Raises when a process would not end.
        stack.close()
    print("live alerts: passed: %s fired" % ", ".join(sorted(labels["alertname"] for labels, _ in want)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
