"""A staged roll-out of one package, as a state that each run of the rollout playbook
advances by one step: the plan, the host order, each stage's hosts and times, each
host's status, and the halt. Pure functions over plain dicts, so that the playbook's
action plugin and the tests share them; the caller supplies the clock."""
import calendar
import hashlib
import json
import math
import os
import re
import tempfile
import time
import urllib.error
import urllib.request

STATE_FORMAT = "nicflash-rollout/1"
SOAK_UNITS = {"s": 1, "m": 60, "h": 3600, "d": 86400, "w": 7 * 86400}
# Host statuses of the roll-out summary that count as a failure of a stage.
FAILED_STATUSES = ("failed", "unhealthy", "unreachable")
# A host with one of these is done: the roll-out does not try it again (failed ones
# only after a resume).
DONE_STATUSES = FAILED_STATUSES + ("updated", "already-current", "unchanged", "removed")
ALERTS_TIMEOUT = 10
# What the alerts API may answer: far more than any fleet's firing alerts.
ALERTS_MAX_BYTES = 16 * 1024 * 1024
DEFAULT_HALT_ALERTS = [{"alert": "NicflashUpdateFailed"}, {"alert": "NicflashPackageRefused"}]


class PlanError(Exception):
    """A plan or a state that the roll-out cannot act on."""


def timestamp(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(seconds)))


def parse_timestamp(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))


def parse_soak(text):
    """Seconds of a soak: an integer followed by s, m, h, d or w."""
    match = re.fullmatch(r"([0-9]{1,9})([smhdw])", str(text)) if isinstance(text, (str, int)) else None
    if not match:
        raise PlanError("soak %r is not an integer followed by s, m, h, d or w" % (text,))
    return int(match.group(1)) * SOAK_UNITS[match.group(2)]


def check_stages(stages):
    """The stages as given, checked: every stage but the last has hosts and soak, the
    last is {}."""
    if not isinstance(stages, list) or not stages:
        raise PlanError("nicflash_stages must be a non-empty list of stages")
    for number, stage in enumerate(stages, 1):
        if not isinstance(stage, dict):
            raise PlanError("stage %d of nicflash_stages is not a mapping" % number)
        if number == len(stages):
            if stage:
                raise PlanError("the last stage of nicflash_stages must be {}: it takes every host not yet done")
            continue
        if set(stage) != {"hosts", "soak"}:
            raise PlanError("stage %d of nicflash_stages must have exactly hosts and soak" % number)
        stage_size(stage["hosts"], 1)
        parse_soak(stage["soak"])
    return stages


def stage_size(hosts, group_size):
    """A stage's number of hosts: an integer, or N% of the group, rounded up, at least 1."""
    if isinstance(hosts, int) and not isinstance(hosts, bool) and hosts > 0:
        return hosts
    match = re.fullmatch(r"([0-9]{1,3})%", hosts) if isinstance(hosts, str) else None
    if match and 0 < int(match.group(1)) <= 100:
        return max(1, math.ceil(int(match.group(1)) * group_size / 100))
    if isinstance(hosts, str) and re.fullmatch(r"[1-9][0-9]{0,8}", hosts):
        return int(hosts)
    raise PlanError("stage hosts %r is neither a positive integer nor a percentage from 1%% to 100%%" % (hosts,))


def host_order(package_sha256, hosts):
    """The hosts by the ascending hex of sha256("<package sha256> <host>"), ties by name."""
    def key(name):
        return (hashlib.sha256(("%s %s" % (package_sha256, name)).encode()).hexdigest(), name)
    return sorted(hosts, key=key)


def new_state(package, package_sha256, stages, group, now, clock):
    check_stages(stages)
    order = host_order(package_sha256, group)
    sizes = [stage_size(s["hosts"], len(group)) for s in stages[:-1]] + [None]
    return {
        "format": STATE_FORMAT,
        "package": {"path": package, "sha256": package_sha256},
        "plan": {"stages": stages, "sizes": sizes, "group_size": len(group), "started": timestamp(now),
                 "clock": clock},
        "order": order,
        "stages": [],
        "hosts": {name: {"status": "to-do", "error": None, "msg": None, "stage": None} for name in order},
        "halt": None,
        "resume": None,
        "steps": [],
    }


def check_state(state, package_sha256):
    """A state read back: the shape this code writes, of this package."""
    if not isinstance(state, dict) or state.get("format") != STATE_FORMAT:
        raise PlanError("the roll-out state is not of format %s" % STATE_FORMAT)
    for key, kind in (("plan", dict), ("order", list), ("stages", list), ("hosts", dict), ("steps", list)):
        if not isinstance(state.get(key), kind):
            raise PlanError("the roll-out state's %s is not a %s" % (key, kind.__name__))
    if state.get("package", {}).get("sha256") != package_sha256:
        raise PlanError("the roll-out state belongs to another package")
    for name in state["order"]:
        if not isinstance(state["hosts"].get(name), dict):
            raise PlanError("the roll-out state has no status for host %s" % name)
    return state


def note_step(state, now, clock, step, msg):
    state["steps"].append({"at": timestamp(now), "clock": clock, "step": step, "msg": msg})


def stage_count(state):
    """Stages of the plan, and one more for each continuation after it was complete."""
    return max(len(state["plan"]["stages"]), len(state["stages"]))


def follow_group(state, group):
    """Hosts no longer in the group are removed; new ones join the end of the order."""
    members = set(group)
    for name in state["order"]:
        host = state["hosts"][name]
        if name not in members and host["status"] not in DONE_STATUSES:
            host.update(status="removed", msg="no longer in the target group")
    added = host_order(state["package"]["sha256"], [n for n in group if n not in state["hosts"]])
    for name in added:
        state["order"].append(name)
        state["hosts"][name] = {"status": "to-do", "error": None, "msg": None, "stage": None}
    return added


def _is_failed(host):
    return host["status"] in FAILED_STATUSES


def candidates(state):
    """Hosts for the next stage, in the order they are taken: after a resume the failed
    ones; then the ones a stage did not reach (or found busy); then the rest to do."""
    hosts = state["hosts"]
    order = state["order"]
    first = []
    if state.get("resume") and not state["resume"].get("retried"):
        first = [n for n in order if _is_failed(hosts[n])]
    left = [n for n in order if hosts[n]["status"] in ("not-reached", "busy")]
    rest = [n for n in order if hosts[n]["status"] == "to-do"]
    return first + left + rest


def open_stage(state):
    """The stage started but not finished (the controller died during it), or None."""
    if state["stages"] and not state["stages"][-1].get("finished"):
        return state["stages"][-1]
    return None


def decide(state, now, resume=False):
    """The next step: a dict with action soaking, halted, complete or run; for run, the
    stage's number and hosts."""
    package = state["package"]["path"]
    if resume and state["halt"]:
        # Only a halt is resumed: a resume left on a cron line must not skip soaks.
        state["resume"] = {"at": timestamp(now), "halt": state["halt"], "retried": False, "alerts_checked": False,
                           "ignore_hosts": [n for n in state["order"] if _is_failed(state["hosts"][n])]}
        state.setdefault("halts", []).append(state["halt"])
        state["halt"] = None
    if state["halt"]:
        return {"action": "halted", "msg": "roll-out of %s halted: %s" % (package, state["halt"]["reason"])}
    pending = open_stage(state)
    if pending:
        recorded = set(pending.get("recorded") or [])
        hosts = [n for n in pending["hosts"] if n not in recorded and state["hosts"][n]["status"] != "removed"]
        return {"action": "run", "stage": pending["stage"], "hosts": hosts, "rerun": True}
    todo = candidates(state)
    planned = len(state["plan"]["stages"])
    if not todo:
        return {"action": "complete", "msg": complete_message(state)}
    if state["stages"]:
        last = state["stages"][-1]
        soak_until = last.get("soak_until")
        resumed_after = state.get("resume") and not state["resume"].get("retried")
        if soak_until and not resumed_after and now < parse_timestamp(soak_until):
            return {"action": "soaking",
                    "msg": "stage %d of %d soaking until %s; nothing to do" % (last["stage"], stage_count(state),
                                                                            soak_until)}
    number = len(state["stages"]) + 1
    if number <= planned:
        size = state["plan"]["sizes"][number - 1]
        hosts = todo if size is None else todo[:size]
    else:
        # Hosts added after the roll-out was complete: one stage more for them.
        hosts = todo
    return {"action": "run", "stage": number, "hosts": hosts, "rerun": False}


def start_stage(state, decision, now, clock):
    if decision.get("rerun"):
        stage = state["stages"][-1]
        stage.setdefault("reruns", []).append(timestamp(now))
        return stage
    stage = {"stage": decision["stage"], "hosts": list(decision["hosts"]), "recorded": [],
             "started": timestamp(now), "finished": None, "soak_until": None, "clock": clock}
    state["stages"].append(stage)
    for name in decision["hosts"]:
        state["hosts"][name]["stage"] = decision["stage"]
    if state.get("resume"):
        state["resume"]["retried"] = True
    return stage


def record_hosts(state, results, now):
    """Records the hosts of the open stage that a batch judged: results maps a host to
    {status, error, msg, outcome}. A host that answers busy is still running elsewhere:
    it stays to do."""
    stage = open_stage(state)
    if stage is None:
        return
    for name, result in results.items():
        if name not in stage["hosts"] or not isinstance(result, dict):
            continue
        status = result.get("status")
        if status == "not-reached":
            continue
        if result.get("outcome") == "busy":
            status = "busy"
        host = state["hosts"][name]
        host.update(status=status, error=result.get("error"), msg=result.get("msg"), at=timestamp(now))
        if status == "updated" and state.get("resume"):
            ignore = state["resume"].get("ignore_hosts") or []
            if name in ignore:
                ignore.remove(name)
        if name not in stage["recorded"] and status != "busy":
            stage["recorded"].append(name)


def finish_stage(state, now, clock, max_failures):
    """Closes the open stage: its hosts not reached stay to do; the halt when more than
    max_failures of them failed. Returns the stage."""
    stage = open_stage(state)
    for name in stage["hosts"]:
        host = state["hosts"][name]
        if name not in stage["recorded"] and host["status"] not in ("removed", "busy"):
            host.update(status="not-reached", msg="not reached by its stage")
    stage["finished"] = timestamp(now)
    number = stage["stage"]
    if number < len(state["plan"]["stages"]):
        soak = parse_soak(state["plan"]["stages"][number - 1]["soak"])
        stage["soak_until"] = timestamp(now + soak)
    stage["clock"] = clock
    failed = [n for n in stage["hosts"] if _is_failed(state["hosts"][n])]
    stage["counts"] = stage_counts(state, stage)
    if len(failed) > max_failures:
        halt(state, now, clock, "stage %d: %d hosts failed (%s), more than nicflash_stage_max_failures %d"
             % (number, len(failed), ", ".join(failed), max_failures))
    return stage


def stage_counts(state, stage):
    statuses = [state["hosts"][n]["status"] for n in stage["hosts"]]
    return {"updated": statuses.count("updated"),
            "already_current": statuses.count("already-current") + statuses.count("unchanged"),
            "failed": sum(statuses.count(s) for s in FAILED_STATUSES)}


def halt(state, now, clock, reason):
    state["halt"] = {"reason": reason, "at": timestamp(now), "clock": clock}


def stage_message(state, stage):
    counts = stage["counts"]
    text = "stage %d of %d done: %d updated, %d already current, %d failed" % (
        stage["stage"], stage_count(state), counts["updated"], counts["already_current"], counts["failed"])
    if candidates(state) or stage["stage"] < len(state["plan"]["stages"]):
        text += "; stage %d may start at %s" % (stage["stage"] + 1, stage["soak_until"] or stage["finished"])
    return text


def complete_message(state):
    statuses = [state["hosts"][n]["status"] for n in state["order"]]
    return "roll-out of %s complete: %d hosts updated, %d already current" % (
        state["package"]["path"], statuses.count("updated"),
        statuses.count("already-current") + statuses.count("unchanged"))


def history_message(state):
    """The roll-out's whole history, for the status run."""
    lines = ["roll-out of %s (sha256 %s), planned %s (%s clock): %d hosts in %d stages" % (
        state["package"]["path"], state["package"]["sha256"], state["plan"]["started"], state["plan"]["clock"],
        len(state["order"]), len(state["plan"]["stages"]))]
    for stage in state["stages"]:
        counts = stage.get("counts") or stage_counts(state, stage)
        lines.append("stage %d: %s started %s, %s; %d updated, %d already current, %d failed" % (
            stage["stage"], ", ".join(stage["hosts"]) or "no hosts", stage["started"],
            "finished %s" % stage["finished"] if stage.get("finished") else "not finished",
            counts["updated"], counts["already_current"], counts["failed"]))
    for entry in state.get("halts", []):
        lines.append("halted %s, resumed: %s" % (entry["at"], entry["reason"]))
    if state["halt"]:
        lines.append("halted %s: %s" % (state["halt"]["at"], state["halt"]["reason"]))
    for name in state["order"]:
        host = state["hosts"][name]
        lines.append("%s: %s%s" % (name, host["status"], ": %s" % host["msg"] if host.get("msg") else ""))
    for step in state["steps"]:
        lines.append("%s (%s clock): %s" % (step["at"], step["clock"], step["msg"]))
    return "\n".join(lines)


# The state on the controller, one file per package.
def state_paths(directory, package_sha256):
    if not re.fullmatch(r"[0-9a-f]{64}", package_sha256 or ""):
        raise PlanError("package sha256 %r is not 64 hex digits" % (package_sha256,))
    base = os.path.join(directory, package_sha256)
    return base + ".json", base + ".lock"


def read_state(path, package_sha256, limit=ALERTS_MAX_BYTES):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
    except FileNotFoundError:
        return None
    with os.fdopen(fd, "rb") as stream:
        text = stream.read(limit + 1)
    if len(text) > limit:
        raise PlanError("the roll-out state %s is larger than any state this roll-out writes" % path)
    try:
        state = json.loads(text)
    except ValueError as error:
        raise PlanError("the roll-out state %s is not JSON: %s" % (path, error))
    return check_state(state, package_sha256)


def write_state(path, state):
    """Replaces the state file atomically: a crash leaves the old one or the new one."""
    directory = os.path.dirname(path) or "."
    fd, temporary = tempfile.mkstemp(prefix=".rollout.", suffix=".tmp", dir=directory)
    try:
        with os.fdopen(fd, "w") as out:
            json.dump(state, out, indent=1, sort_keys=True)
            out.write("\n")
            out.flush()
            os.fsync(out.fileno())
        os.chmod(temporary, 0o644)
        os.rename(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
    dir_fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(dir_fd)
    finally:
        os.close(dir_fd)


# Alerts from Prometheus.
def read_alerts(url, timeout=ALERTS_TIMEOUT):
    """The firing alerts of the server at url (its base URL); raises PlanError with the
    reason, naming url as it was given."""
    address = url.rstrip("/") + "/api/v1/alerts"
    try:
        with urllib.request.urlopen(address, timeout=timeout) as answer:
            text = answer.read(ALERTS_MAX_BYTES + 1)
    except (urllib.error.URLError, OSError, ValueError) as error:
        raise PlanError("cannot read alerts from %s: %s" % (url, getattr(error, "reason", error)))
    if len(text) > ALERTS_MAX_BYTES:
        raise PlanError("cannot read alerts from %s: the answer is larger than %d bytes" % (url, ALERTS_MAX_BYTES))
    try:
        body = json.loads(text)
    except ValueError:
        raise PlanError("cannot read alerts from %s: the answer is not JSON" % url)
    if not isinstance(body, dict) or body.get("status") != "success" or not isinstance(body.get("data"), dict) \
            or not isinstance(body["data"].get("alerts"), list):
        raise PlanError("cannot read alerts from %s: the answer is not a successful alerts list" % url)
    return [a for a in body["data"]["alerts"] if isinstance(a, dict) and a.get("state") == "firing"]


def _alert_host(labels):
    names = set()
    for key in ("host", "instance"):
        value = labels.get(key)
        if isinstance(value, str):
            names.add(value)
            names.add(value.rsplit(":", 1)[0])
    return names


def halting_alerts(alerts, halt_alerts, ignore_hosts=()):
    """The firing alerts that match an entry of halt_alerts, as reason texts."""
    reasons = []
    for alert in alerts:
        labels = alert.get("labels") if isinstance(alert.get("labels"), dict) else {}
        if _alert_host(labels) & set(ignore_hosts):
            continue
        for wanted in halt_alerts:
            if labels.get("alertname") != wanted.get("alert"):
                continue
            if any(labels.get(k) != v for k, v in (wanted.get("labels") or {}).items()):
                continue
            annotations = alert.get("annotations") if isinstance(alert.get("annotations"), dict) else {}
            shown = ", ".join("%s=%s" % (k, labels[k]) for k in sorted(labels) if k != "alertname")
            reasons.append("alert %s firing {%s}: %s" % (labels["alertname"], shown,
                                                        annotations.get("summary", "no summary")))
            break
    return reasons


def check_halt_alerts(halt_alerts):
    if not isinstance(halt_alerts, list):
        raise PlanError("nicflash_halt_alerts must be a list of {alert: NAME, labels: {...}}")
    for entry in halt_alerts:
        if not isinstance(entry, dict) or not isinstance(entry.get("alert"), str) \
                or not set(entry) <= {"alert", "labels"} \
                or not isinstance(entry.get("labels", {}), dict):
            raise PlanError("nicflash_halt_alerts entry %r is not {alert: NAME, labels: {KEY: VALUE}}" % (entry,))
    return halt_alerts
