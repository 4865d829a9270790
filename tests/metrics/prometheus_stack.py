"""A real Prometheus server and real node exporters for the tests that read alerts.

Debian's prometheus and prometheus-node-exporter, each on a free 127.0.0.1 port, every
file of theirs under the test's own directory, each stopped by its process id when the
stack closes; nothing of the machine's (/etc/prometheus, /var/lib/prometheus, a service)
is read or touched. Use it as a context manager:

    with prometheus_stack.Stack(workdir) as stack:
        port = stack.node_exporter("db1", textfile_dir)
        url = stack.prometheus({"db1": port}, [rules_file])
        alerts = prometheus_stack.wait_for_alerts(url, expected_names, timeout=60)

Each host is a node exporter of its own: one exporter that read several hosts' files
would keep only the first value of a series.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

PROMETHEUS = "prometheus"
NODE_EXPORTER = "prometheus-node-exporter"
# Scrape and rule evaluation, so that an alert fires within seconds of its series.
INTERVAL = "1s"
START_TIMEOUT = 30.0
STOP_TIMEOUT = 10.0
HTTP_TIMEOUT = 5.0


def missing():
    """Why the stack cannot run here ("" when it can), as a test's skip reason."""
    absent = [name for name in (PROMETHEUS, NODE_EXPORTER) if shutil.which(name) is None]
    if absent:
        return "no %s (tools/prerequisites test installs it)" % " and no ".join(absent)
    return ""


def free_port():
    """A port on 127.0.0.1 that nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get_json(url, timeout=HTTP_TIMEOUT):
    """The JSON answer of url; raises OSError or ValueError."""
    with urllib.request.urlopen(url, timeout=timeout) as answer:
        return json.load(answer)


def alerts(base_url):
    """Prometheus's alerts (/api/v1/alerts): a list of {labels, annotations, state, ...}."""
    answer = get_json(base_url + "/api/v1/alerts")
    if answer.get("status") != "success":
        raise ValueError("not a success: %r" % (answer,))
    return answer["data"]["alerts"]


def firing(base_url):
    """The alerts in state firing, each as (labels, annotations), sorted by labels."""
    found = [(a["labels"], a["annotations"]) for a in alerts(base_url) if a["state"] == "firing"]
    return sorted(found, key=lambda pair: sorted(pair[0].items()))


def wait_for_alerts(base_url, expected, timeout):
    """Polls until exactly the alerts expected fire (a list of (labels, annotations) in any
    order); returns True then, or False when timeout seconds have passed. The last answer
    is in wait_for_alerts.last."""
    want = sorted(expected, key=lambda pair: sorted(pair[0].items()))
    deadline = time.monotonic() + timeout
    wait_for_alerts.last = None
    while True:
        try:
            wait_for_alerts.last = firing(base_url)
        except (OSError, ValueError) as error:
            wait_for_alerts.last = "no answer: %s" % error
        if wait_for_alerts.last == want:
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.5)


class StackError(Exception):
    pass


class Stack:
    """The processes of one test, all stopped by close() (or the end of a with block)."""

    def __init__(self, workdir):
        self.workdir = os.path.abspath(workdir)
        os.makedirs(self.workdir, exist_ok=True)
        self.processes = []  # (name, Popen, log path)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _start(self, name, argv, ready_url):
        log_path = os.path.join(self.workdir, name + ".log")
        with open(log_path, "wb") as log:
            process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                       cwd=self.workdir, start_new_session=True)
        self.processes.append((name, process, log_path))
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            if process.poll() is not None:
                raise StackError("%s ended with %d:\n%s" % (name, process.returncode, self.log(name)))
            try:
                with urllib.request.urlopen(ready_url, timeout=HTTP_TIMEOUT):
                    return
            except OSError:
                pass
            if time.monotonic() >= deadline:
                raise StackError("%s did not answer at %s:\n%s" % (name, ready_url, self.log(name)))
            time.sleep(0.1)

    def log(self, name):
        """What the process of that name wrote so far."""
        for known, _, path in self.processes:
            if known == name:
                with open(path, "rb") as f:
                    return f.read().decode("utf-8", "replace")
        return ""

    def pids(self):
        return [process.pid for _, process, _ in self.processes]

    def node_exporter(self, name, textfile_dir):
        """A node exporter with only the textfile collector, over textfile_dir; its port."""
        port = free_port()
        self._start("node-exporter-" + name,
                    [shutil.which(NODE_EXPORTER), "--web.listen-address=127.0.0.1:%d" % port,
                     "--collector.disable-defaults", "--collector.textfile",
                     "--collector.textfile.directory=" + os.path.abspath(textfile_dir)],
                    "http://127.0.0.1:%d/metrics" % port)
        return port

    def prometheus(self, targets, rule_files, job="node"):
        """A Prometheus server scraping each target (host name to node exporter port), each
        with the label host, and evaluating rule_files; its base URL."""
        port = free_port()
        config = os.path.join(self.workdir, "prometheus.yml")
        lines = ["global:", "  scrape_interval: %s" % INTERVAL, "  evaluation_interval: %s" % INTERVAL,
                 "rule_files:"]
        lines += ["  - %s" % json.dumps(os.path.abspath(path)) for path in rule_files]
        lines += ["scrape_configs:", "  - job_name: %s" % json.dumps(job), "    static_configs:"]
        for host, target_port in sorted(targets.items()):
            lines += ["      - targets: [\"127.0.0.1:%d\"]" % target_port,
                      "        labels: {host: %s}" % json.dumps(host)]
        with open(config, "w") as f:
            f.write("\n".join(lines) + "\n")
        # A store of its own: series an earlier run left would still fire alerts.
        data = os.path.join(self.workdir, "data")
        if os.path.islink(data) or os.path.isfile(data):
            os.unlink(data)
        elif os.path.isdir(data):
            shutil.rmtree(data)
        # Every path in the test's directory: the console templates default to /etc.
        self._start("prometheus",
                    [shutil.which(PROMETHEUS), "--config.file=" + config,
                     "--storage.tsdb.path=" + data,
                     "--web.listen-address=127.0.0.1:%d" % port,
                     "--web.console.templates=" + os.path.join(self.workdir, "consoles"),
                     "--web.console.libraries=" + os.path.join(self.workdir, "console_libraries")],
                    "http://127.0.0.1:%d/-/ready" % port)
        return "http://127.0.0.1:%d" % port

    def stop(self, name):
        """Stops the process of that name (SIGTERM, then SIGKILL) and waits for it."""
        for index, (known, process, _) in enumerate(self.processes):
            if known == name:
                _stop(process)
                del self.processes[index]
                return

    def close(self):
        """Stops every process, last started first; raises StackError if one is still there."""
        left = []
        while self.processes:
            name, process, _ = self.processes.pop()
            _stop(process)
            if _alive(process.pid):
                left.append("%s (process %d)" % (name, process.pid))
        if left:
            raise StackError("still running: " + ", ".join(left))


def _stop(process):
    if process.poll() is None:
        os.kill(process.pid, signal.SIGTERM)
        try:
            process.wait(STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.kill(process.pid, signal.SIGKILL)
            process.wait()


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True
