"""Reads nicflash results files (schema nicflash.results/1) for the role and its playbooks.

nicflash_parse_results: the file's text as data.
nicflash_compare: whether a host is as its last update by this package left it.
nicflash_outcome: what one run means for Ansible (changed, failed, message, reboot).
nicflash_health: the adapters after the reboot against what the run wrote.
nicflash_rollout_summary: every host's status in the roll-out so far.
nicflash_prediction: check mode's outcome with the preview's prediction for the host.
nicflash_inventory_csv / nicflash_inventory_markdown: one row per adapter of every host.

Texts in a results file come from the adapters and the package; everything these
filters return is marked unsafe so that Ansible never evaluates a template in them.
A host's results and record are held to their documented shape (module_utils
nicflash_shape) before any value of them is used: a malformed file gives its host a
row and a message that name the first fault, and the other hosts go on.
"""
import json

from ansible.utils.unsafe_proxy import wrap_var
from ansible_collections.nicflash.fleet.plugins.module_utils import nicflash_words as words
from ansible_collections.nicflash.fleet.plugins.module_utils.nicflash_shape import (malformed_record, malformed_results,
                                                                                    record_fault, results_fault)

SCHEMA = words.RESULTS_SCHEMA

# Results that mean the run changed the adapter.
CHANGED_IMAGE_RESULTS = (words.IMAGE_UPDATED, words.IMAGE_UPDATED_REBOOT_NEEDED)
CHANGED_OPERATION_RESULTS = (words.STEP_DONE, words.STEP_DONE_REBOOT_NEEDED)
# Results that name what went wrong on an adapter.
PROBLEM_OPERATION_RESULTS = (words.STEP_FAILED, words.INELIGIBLE_ADAPTER_DOWN, words.INELIGIBLE_DOWNLEVEL_DRIVER)
# Outcomes after which the reboot the run asks for is carried out when allowed.
REBOOT_OUTCOMES = (words.OUTCOME_SUCCESS, words.OUTCOME_REBOOT_REQUIRED)
SKIP_MARKER = words.SKIP_MARKER
# Image results that are no write attempt at all.
NOT_ATTEMPTED_RESULTS = (words.IMAGE_FILE_MISSING, words.IMAGE_BOARD_VARIANT_UNKNOWN,
                         words.IMAGE_CHANGED_AFTER_VERIFICATION)

# Firmware keys in the order of the version report.
FIRMWARE_KEYS = words.FIRMWARE_KEYS
INVENTORY_COLUMNS = ("host", "mac", "device_id", "model", "driver") + FIRMWARE_KEYS

OUTCOME_TEXTS = {
    words.OUTCOME_NO_ADAPTER: "no supported adapter found",
    words.OUTCOME_ADAPTER_STATE: "an adapter is down or its driver or firmware is below the minimum",
    words.OUTCOME_INVALID_COMMAND_LINE: "nicflash refused its command line",
    words.OUTCOME_BUSY: "another nicflash run is in progress on the host",
    words.OUTCOME_INTERRUPTED: "the run was interrupted",
    words.OUTCOME_FAILED: "see the update log",
}


def _well_formed(results):
    """The results when they are an object of the documented shape, else None."""
    return results if isinstance(results, dict) and not results_fault(results) else None


def _well_formed_record(record):
    return record if isinstance(record, dict) and not record_fault(record) else None


def _update(adapter):
    update = adapter.get("update")
    return update if isinstance(update, dict) else {}


def _images(adapter):
    return _update(adapter).get("images") or []


def _operations(adapter):
    return adapter.get("operations") or []


def _adapter_problems(adapter):
    """What went wrong on one adapter, in words an operator can act on."""
    problems = []
    update = _update(adapter)
    eligibility = update.get("eligibility")
    if eligibility and eligibility != "eligible":
        problems.append(eligibility)
    for image in _images(adapter):
        if image.get("result") == "failed":
            problems.append("%s (%s) tool exit %s" % (image.get("type"), image.get("file"), image.get("tool_exit_code")))
        elif image.get("result") in ("file-missing", "changed-after-verification"):
            problems.append("%s (%s) %s" % (image.get("type"), image.get("file"), image.get("result")))
    for operation in _operations(adapter):
        if operation.get("result") in PROBLEM_OPERATION_RESULTS:
            problems.append("%s %s" % (operation.get("name"), operation.get("result")))
    # A check that could not run on a down adapter repeats its eligibility; only a
    # check that ran and failed is news.
    if update.get("crc_check") == "failed":
        problems.append("crc-check failed")
    if update.get("ended_early"):
        problems.append("ended-early")
    return problems


def _adapter_changes(adapter):
    """What the run changed on one adapter: "updated bc mfw1", "ipmi-off done"."""
    changes = []
    updated = [i.get("type") for i in _images(adapter) if i.get("result") in CHANGED_IMAGE_RESULTS]
    if updated:
        changes.append("updated " + " ".join(updated))
    changes += ["%s done" % o.get("name") for o in _operations(adapter) if o.get("result") in CHANGED_OPERATION_RESULTS]
    return changes


def _firmware_text(firmware):
    return ", ".join("%s %s" % (key, firmware[key]) for key in FIRMWARE_KEYS if key in (firmware or {}))


def _would_update(results):
    lines = []
    for adapter in results.get("adapters") or []:
        state = "" if adapter.get("up", True) else " (adapter down)"
        lines.append("%s %s%s: %s" % (adapter.get("mac"), adapter.get("model") or adapter.get("device_id"),
                                      state, _firmware_text(adapter.get("firmware")) or "no image"))
    return lines


def _skip_marker_text(results):
    """The skip marker's words when it held an image write back, else None."""
    if results.get("skip_marker") is not True:
        return None
    attempted = [i for a in results.get("adapters") or [] for i in _images(a)
                 if i.get("result") not in NOT_ATTEMPTED_RESULTS]
    every = attempted and all(i.get("result") == "skipped-by-marker" for i in attempted)
    return "skip-marker: %s held back %s" % (SKIP_MARKER, "every image write" if every else "some image writes")


def nicflash_parse_results(text):
    return wrap_var(json.loads(text))


def refused(results):
    """Whether a run ended before it did anything: a named error, or another run busy."""
    return isinstance(results, dict) and bool(results.get("error") or results.get("outcome") == "busy")


# The refusal line is one of the first lines of a log; a longer log is read this far only.
LOG_READ_LIMIT = 1 << 20
LOG_ERROR_PREFIX = "Error! "


def log_error_line(log):
    """The first line of the update log at path log that starts with "Error! ", without
    that prefix and its line end; None when there is none or the log cannot be read."""
    if not log:
        return None
    try:
        with open(log, "rb") as data:
            text = data.read(LOG_READ_LIMIT)
    except OSError:
        return None
    for line in text.decode("utf-8", "replace").split("\n"):
        if line.startswith(LOG_ERROR_PREFIX):
            return line[len(LOG_ERROR_PREFIX):].rstrip("\r")
    return None


def reason_text(outcome, error, line):
    """"<outcome>: <error>: <line>", or "<outcome>: <error>" without a refusal line."""
    return "%s: %s: %s" % (outcome, error, line) if line else "%s: %s" % (outcome, error)


def _firmware_of(adapters, key):
    return sorted(((a.get("mac") or "").upper(), a.get(key) or {}) for a in adapters or [])


def nicflash_compare(report, package):
    """Whether the host needs the update, from the version report just run on it.

    report: the version report's task result (its "run_results" and the host's "record" of
    its last completed update); package: the controller's package facts ("sha256",
    "build_version"). Returns "report-ended" (the report itself ended for the partition
    MAC correction: that is the run), "already" (the record's package, build version
    and every adapter's firmware match the host now), "pending" (so, but the recorded
    run needed a reboot and the host has not booted since), "refused" (the report ended
    with a named error or found the host busy: an update would end the same way) or
    "to-do".
    """
    report = report if isinstance(report, dict) else {}
    package = package if isinstance(package, dict) else {}
    # What cannot be read as documented proves nothing: the update is still to do.
    results = _well_formed(report.get("run_results"))
    if results is not None and results.get("outcome") == words.OUTCOME_REBOOT_REQUIRED:
        return "report-ended"
    if refused(results):
        return "refused"
    record = _well_formed_record(report.get("record"))
    if record is None or results is None or results.get("outcome") != words.OUTCOME_SUCCESS:
        return "to-do"
    if not package.get("sha256") or record.get("package_sha256") != package.get("sha256"):
        return "to-do"
    if record.get("build_version") != package.get("build_version"):
        return "to-do"
    if _firmware_of(record.get("adapters"), "firmware_after") != _firmware_of(results.get("adapters"), "firmware"):
        return "to-do"
    if record.get("reboot_required"):
        now = (results.get("host") or {}).get("boot_id")
        # An unknown boot id cannot prove the reboot: the reboot is still owed.
        if now is None or record.get("boot_id") is None or now == record.get("boot_id"):
            return "pending"
    return "already"


def _with_log(msg, log):
    return "%s; log fetched to %s" % (msg, log) if log else msg


def nicflash_outcome(results, exit_status, check_mode=False, reboot_allowed=False, run_message="", log="",
                     current="to-do", record=None):
    """What the run means for the play.

    results: the parsed results file of this run, or None when the run left none;
    run_message: what the command module said when nicflash could not be started;
    log: where the update log was fetched to on the controller; current and record:
    nicflash_compare's verdict and the host's record of its last update.
    Returns a dict: outcome, changed, failed, msg, reboot_required and reboot (carry
    the reboot out now).
    """
    if current in ("already", "pending"):
        finished = (_well_formed_record(record) or {}).get("finished")
        msg = "already updated by this package on %s" % finished
        reboot = bool(current == "pending" and reboot_allowed and not check_mode)
        if current == "pending":
            msg = "reboot pending: updated by this package on %s; %s" % (
                finished, "host rebooted" if reboot else "not rebooted (nicflash_reboot is off)")
        return {"outcome": "success", "changed": False, "failed": False, "msg": msg, "current": current,
                "reboot_required": current == "pending", "reboot": reboot}
    if not isinstance(results, dict):
        # The module's message comes from the host: any JSON value, shown as text.
        why = "" if run_message in ("", "non-zero return code") else ": %s" % (run_message,)
        return {"outcome": None, "changed": False, "failed": True, "reboot_required": False,
                "reboot": False, "current": "to-do",
                "msg": "no results file from this run (nicflash exit status %s%s); see the update log"
                       % (exit_status, why)}
    malformed = malformed_results(results)
    if malformed:
        return {"outcome": None, "changed": False, "failed": True, "reboot_required": False,
                "reboot": False, "current": "to-do", "msg": _with_log(malformed, log)}
    if results.get("schema") != SCHEMA:
        return {"outcome": None, "changed": False, "failed": True, "reboot_required": False,
                "reboot": False, "current": "to-do",
                "msg": "results file of schema %r, expected %s" % (results.get("schema"), SCHEMA)}

    outcome = results.get("outcome")
    adapters = results.get("adapters") or []
    reboot_required = bool(results.get("reboot_required"))
    # The exit status decides; a results file that disagrees can only add a failure.
    failed = exit_status != 0 or outcome != "success"
    reboot = bool(reboot_allowed and reboot_required and not check_mode and outcome in REBOOT_OUTCOMES)
    changed = any(_adapter_changes(a) for a in adapters) or outcome == "reboot-required"

    if check_mode and not failed:
        lines = _would_update(results)
        msg = ("check mode: the update would run on %d adapter(s): %s" % (len(lines), "; ".join(lines))
               if lines else "check mode: no adapter to update")
        return {"outcome": outcome, "changed": bool(lines), "failed": False, "msg": msg,
                "reboot_required": False, "reboot": False}

    problems = [(a.get("mac"), _adapter_problems(a)) for a in adapters]
    skip_marker = _skip_marker_text(results)
    if outcome == "reboot-required":
        msg = "reboot-required: duplicated partition MACs were corrected; " + (
            "host rebooted, run the update again" if reboot else "reboot the host and run the update again")
        msg = _with_log(msg, log)
    elif failed:
        word = outcome if outcome and outcome != "success" else "exit status %s" % exit_status
        if results.get("error"):
            # A named refusal: its reason is the news, no adapter was worked on.
            msg = reason_text(word, results.get("error"), log_error_line(log))
        else:
            concerned = ["%s %s" % (mac, ", ".join(words)) for mac, words in problems if words]
            if outcome == "interrupted" and results.get("interrupted_by_signal"):
                concerned.insert(0, "by signal %s" % results.get("interrupted_by_signal"))
            detail = "; ".join(concerned) or OUTCOME_TEXTS.get(outcome, "see the update log")
            msg = "%s: %s" % (word, detail)
        if reboot_required:
            msg += "; reboot required, not rebooted because the run failed"
        if skip_marker:
            msg += "; " + skip_marker
        msg = _with_log(msg, log)
    elif skip_marker:
        # A roll-out that wrote nothing must never look done.
        failed, reboot = True, False
        msg = _with_log(skip_marker, log)
    else:
        done = ["%s %s" % (a.get("mac"), ", ".join(_adapter_changes(a))) for a in adapters if _adapter_changes(a)]
        msg = "success: " + ("; ".join(done) if done else "nothing updated")
        if reboot_required:
            msg += "; reboot required, " + ("host rebooted" if reboot else "not rebooted (nicflash_reboot is off)")
    return {"outcome": outcome, "changed": changed, "failed": failed, "msg": msg, "current": "to-do",
            "reboot_required": reboot_required, "reboot": reboot}


def nicflash_health(outcome, after, results, record=None):
    """The outcome once the host is back from its reboot.

    after: the version report's results after the reboot; results: the results of the
    run that asked for it (its adapters that got an image must carry their
    firmware_after), or, for a reboot that was pending, the record of that run.
    """
    faults = []
    expected = []
    if outcome.get("current") == "pending":
        malformed = malformed_record(record) if record is not None else None
        if malformed:
            faults.append(malformed)
        else:
            expected = [(a.get("mac"), a.get("firmware_after")) for a in (record or {}).get("adapters") or []]
    else:
        malformed = malformed_results(results) if results is not None else None
        if malformed:
            faults.append(malformed)
        else:
            expected = [(a.get("mac"), a.get("firmware_after")) for a in (results or {}).get("adapters") or []
                        if any(i.get("result") in CHANGED_IMAGE_RESULTS for i in _images(a))]
    malformed = malformed_results(after) if after is not None else None
    if malformed:
        faults.append(malformed)
        after = {}
    found = {}
    for adapter in (after or {}).get("adapters") or []:
        found.setdefault((adapter.get("mac") or "").upper(), adapter.get("firmware") or {})
    problems = []
    for mac, firmware in expected:
        now = found.get((mac or "").upper())
        if now is None:
            problems.append("%s missing after the reboot" % mac)
            continue
        for key in FIRMWARE_KEYS:
            want = (firmware or {}).get(key)
            if want is not None and now.get(key) != want:
                problems.append("%s %s is %s, expected %s" % (mac, key, now.get(key), want))
    if after is None:
        problems = ["no version report after the reboot"]
    problems = faults or problems
    if not problems:
        return outcome
    changed = dict(outcome)
    changed.update(failed=True, unhealthy=True, msg="health: " + "; ".join(problems))
    return changed


def _rows(reports):
    """reports: a list of {"host": name, "results": parsed results or None}."""
    rows = []
    for report in reports:
        results = report.get("results")
        malformed = malformed_results(results) if results is not None else None
        results = results or {}
        if malformed or (results.get("outcome") == words.OUTCOME_NO_ADAPTER and not results.get("adapters")):
            # A host without a supported adapter, or whose results cannot be read, is a
            # row of its own, not a gap.
            row = {"host": report.get("host"), "mac": None, "device_id": None,
                   "model": malformed or "no adapter", "driver": None}
            row.update({key: None for key in FIRMWARE_KEYS})
            rows.append(row)
            continue
        for adapter in results.get("adapters") or []:
            firmware = adapter.get("firmware") or {}
            row = {"host": report.get("host"), "mac": adapter.get("mac"), "device_id": adapter.get("device_id"),
                   "model": adapter.get("model"), "driver": adapter.get("driver_version")}
            row.update({key: firmware.get(key) for key in FIRMWARE_KEYS})
            rows.append(row)
    return rows


def _text(value):
    return "" if value is None else str(value)


# A spreadsheet reads a cell that begins with one of these as a formula; the texts come
# from the hosts, so such a cell gets a leading quote and stays text.
CSV_FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def _csv_field(value):
    text = _text(value)
    if text.startswith(CSV_FORMULA_STARTS):
        text = "'" + text
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def nicflash_inventory_csv(reports):
    lines = [",".join(INVENTORY_COLUMNS)]
    for row in _rows(reports):
        lines.append(",".join(_csv_field(row[c]) for c in INVENTORY_COLUMNS))
    return "\r\n".join(lines) + "\r\n"


def _markdown_cell(value):
    text = " ".join(_text(value).splitlines())
    return text.replace("\\", "\\\\").replace("|", "\\|")


def _malformed_row(results):
    return results is not None and bool(results_fault(results))


def nicflash_inventory_markdown(reports):
    rows = _rows(reports)
    # Only the firmware columns some adapter carries, so the table stays readable.
    firmware = [k for k in FIRMWARE_KEYS if any(row[k] is not None for row in rows)]
    columns = ["host", "mac", "device_id", "model", "driver"] + firmware
    headings = {"host": "Host", "mac": "MAC", "device_id": "Device ID", "model": "Model", "driver": "Driver"}
    lines = ["| " + " | ".join(headings.get(c, c) for c in columns) + " |",
             "|" + "---|" * len(columns)]
    for row in rows:
        lines.append("| " + " | ".join(_markdown_cell(row[c]) for c in columns) + " |")
    without = [r for r in reports if not _malformed_row(r.get("results")) and not (r.get("results") or {}).get("adapters")
               and (r.get("results") or {}).get("outcome") != "no-adapter"]
    if without:
        lines.append("")
        lines.append("Hosts without adapter rows:")
        lines.append("")
        for report in without:
            results = report.get("results")
            why = results.get("outcome") if results else "no version report"
            lines.append("- %s: %s" % (_markdown_cell(report.get("host")), _markdown_cell(why)))
    return "\n".join(lines) + "\n"


# Adapter states of the preview that say nothing is wrong with the adapter.
PREVIEW_FINE_STATES = ("eligible", "skipped-same-bus", "not-reached")


def nicflash_prediction(outcome, prediction, host):
    """The check-mode outcome with the preview's prediction for the host.

    prediction: predict.py's output ("available", "reason", "hosts"). A run predicted
    to end with exit status 0 lists the images it would offer; another exit status fails
    the host (in check mode only) with what stops it. Without a prediction the check
    mode message says why, and nothing fails for it.
    """
    prediction = prediction or {}
    entry = (prediction.get("hosts") or {}).get(host)
    reason = None
    if not prediction.get("available"):
        reason = prediction.get("reason") or "no report"
    elif not isinstance(entry, dict):
        reason = "the preview did not report this host"
    elif entry.get("status") == "error" or not isinstance(entry.get("run"), dict):
        reason = entry.get("error") or "the host was not previewed"
    if reason is not None:
        judged = dict(outcome)
        judged["msg"] = "%s; preview unavailable: %s" % (outcome.get("msg"), reason)
        return judged
    adapters = entry.get("adapters") or []
    exit_status = entry["run"].get("exit_status")
    judged = dict(outcome)
    if exit_status == 0:
        offers = []
        for adapter in adapters:
            images = ["%s %s" % (i.get("type"), i.get("file")) for i in adapter.get("images") or []
                      if i.get("status") == "would-be-offered"]
            if images:
                offers.append("%s on %s" % (", ".join(images), adapter.get("mac")))
        judged.update(failed=False, predicted_exit_status=0,
                      msg="check mode: would offer " + ("; ".join(offers) if offers else "no image"))
        return judged
    states = ["%s %s" % (a.get("mac"), a.get("state")) for a in adapters if a.get("state") not in PREVIEW_FINE_STATES]
    states += ["%s %s (%s) %s" % (a.get("mac"), i.get("type"), i.get("file"), i.get("status")) for a in adapters
               for i in a.get("images") or [] if i.get("status") in ("refused", "file-missing")]
    detail = "; ".join(states) or entry["run"].get("outcome") or "see the preview"
    judged.update(failed=True, predicted_exit_status=exit_status,
                  msg="would fail: exit status %s: %s" % (exit_status, detail))
    return judged

# Roll-out summary: each host's status, the first of these that applies.
SUMMARY_STATUSES = ("failed", "unhealthy", "not-reached", "already-current", "updated", "unchanged")
FAILED_STATUSES = ("failed", "unhealthy")
# The role's registered task results, in task order: where a host that never got judged
# fell out, and whether it was unreachable there.
REGISTERED_RESULTS = ("__nicflash_keys_installed", "__nicflash_staged", "__nicflash_unpacked", "__nicflash_report",
                      "__nicflash_job", "__nicflash_waited", "__nicflash_health")
# The package facts of the controller's check, and the settings, the summary names.
SUMMARY_PACKAGE_KEYS = ("path", "sha256", "build_version", "manifest", "key_id", "seq", "expires")
SUMMARY_SETTINGS_KEYS = ("mode", "serial", "max_failures", "max_fail_percentage", "force_update", "reboot")


def _fell_out(hostvars):
    """(unreachable, message) of a host that left the play before its run was judged."""
    for name in REGISTERED_RESULTS:
        result = hostvars.get(name)
        if not isinstance(result, dict):
            continue
        if result.get("unreachable"):
            return True, "unreachable: %s" % _first_line(result.get("msg")) if result.get("msg") else "unreachable"
        if result.get("failed"):
            lines = str(result.get("stderr") or "").strip().splitlines()
            return False, lines[-1] if lines else _first_line(result.get("msg")) or "failed"
    return False, "unreachable, or failed before its run was judged"


def _first_line(text):
    lines = str(text or "").strip().splitlines()
    return lines[0] if lines else ""


def _host_summary(hostvars):
    outcome = hostvars.get("nicflash_outcome")
    batch = hostvars.get("__nicflash_batch")
    entry = {"batch": int(batch) if batch is not None else None, "status": None, "error": None, "msg": None,
             "rebooted": False, "unreachable": False}
    if batch is None:
        entry.update(status="not-reached", msg="in a batch that never ran")
        return entry
    if not isinstance(outcome, dict):
        unreachable, msg = _fell_out(hostvars)
        entry.update(status="failed", msg=msg, unreachable=unreachable)
        return entry
    # The error word of results of the documented shape only; the outcome names the fault.
    results = _well_formed(hostvars.get("nicflash_results"))
    if results is not None and results.get("error"):
        entry["error"] = results["error"]
    entry["rebooted"] = bool(outcome.get("reboot"))
    if outcome.get("failed"):
        status = "unhealthy" if outcome.get("unhealthy") else "failed"
    elif outcome.get("current") in ("already", "pending"):
        status = "already-current"
    elif outcome.get("changed"):
        status = "updated"
    else:
        status = "unchanged"
    entry.update(status=status, msg=outcome.get("msg"))
    return entry


def stopped_text(entries, max_fail_percentage=None):
    """Why Ansible ends the play after the newest batch that ran, or None.

    entries: the hosts' summary entries ("batch", "status", "unreachable"). Ansible ends
    it when every host of the batch failed, and, with max_fail_percentage, when the hosts
    failed so far in the play (unreachable ones not counted) are more than that share of
    the batch's hosts.
    """
    batches = [e["batch"] for e in entries if e["batch"] is not None]
    if not batches:
        return None
    number = max(batches)
    batch = [e for e in entries if e["batch"] == number]
    if all(e["status"] in FAILED_STATUSES for e in batch):
        return "every host of batch %d failed" % number
    if max_fail_percentage is None:
        return None
    failed = sum(1 for e in entries if e["status"] in FAILED_STATUSES and not e["unreachable"])
    if failed * 100 > int(max_fail_percentage) * len(batch):
        return ("batch %d: %d failed, more than nicflash_max_fail_percentage %d%% of the batch's %d hosts"
                % (number, failed, int(max_fail_percentage), len(batch)))
    return None


def rollout_summary_data(hostvars, hosts, package=None, settings=None, started=None, finished=None,
                         stopped=None, max_fail_percentage=None):
    """The roll-out so far as the data of rollout-summary.json.

    hosts: every host of the play in order; package: the controller check's package
    facts; settings: the roll-out's settings; started, finished: UTC times; stopped: why
    the roll-out stops, when the caller knows (the failure budget), else predicted from
    the newest batch and max_fail_percentage.
    """
    entries = [dict(host=name, **_host_summary(hostvars[name])) for name in hosts]
    totals = {status: 0 for status in SUMMARY_STATUSES}
    for entry in entries:
        totals[entry["status"]] += 1
    if stopped is None:
        stopped = stopped_text(entries, max_fail_percentage)
    package = package or {}
    settings = settings or {}
    return {
        "package": {key: package.get(key) for key in SUMMARY_PACKAGE_KEYS},
        "started": started,
        "finished": finished,
        "settings": {key: settings.get(key) for key in SUMMARY_SETTINGS_KEYS},
        "hosts": [{key: entry[key] for key in ("host", "batch", "status", "error", "msg", "rebooted")}
                  for entry in entries],
        "totals": totals,
        "stopped": stopped,
    }


def _value_cell(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, (list, dict)):
        return _markdown_cell(json.dumps(value))
    return _markdown_cell(value)


def rollout_summary_texts(data):
    """{"json": text, "md": text} of the summary data: the Markdown file has its facts as
    a key/value table, then one row per host."""
    lines = ["| Key | Value |", "|---|---|"]
    for key in SUMMARY_PACKAGE_KEYS:
        lines.append("| package %s | %s |" % (key, _value_cell(data["package"].get(key))))
    lines += ["| started | %s |" % _value_cell(data.get("started")), "| finished | %s |" % _value_cell(data.get("finished"))]
    for key in SUMMARY_SETTINGS_KEYS:
        lines.append("| %s | %s |" % (key, _value_cell(data["settings"].get(key))))
    lines.append("| stopped | %s |" % _value_cell(data.get("stopped")))
    lines += ["", "| Host | Batch | Status | Error | Rebooted | Message |", "|---|---|---|---|---|---|"]
    for entry in data["hosts"]:
        lines.append("| %s | %s | %s | %s | %s | %s |" % (
            _markdown_cell(entry["host"]), _value_cell(entry["batch"]), entry["status"], _value_cell(entry["error"]),
            "yes" if entry["rebooted"] else "no", _markdown_cell(entry["msg"])))
    lines += ["", "Totals: " + ", ".join("%s %d" % (status, data["totals"][status]) for status in SUMMARY_STATUSES)]
    if data.get("stopped"):
        lines += ["", "Roll-out stopped: " + data["stopped"]]
    return {"json": json.dumps(data, indent=1) + "\n", "md": "\n".join(lines) + "\n"}


def _package_checks(hostvars, hosts):
    """The controller checks of the batches so far (prepare_package.py's output), oldest first."""
    checks = [hostvars[name].get("__nicflash_package_info") for name in hosts]
    checks = [c for c in checks if isinstance(c, dict)]
    return sorted(checks, key=lambda c: str(c.get("checked_at") or ""))


def nicflash_rollout_summary(hostvars, hosts, settings=None, finished=None, stopped=None, max_fail_percentage=None):
    """rollout-summary.json and .md of the roll-out so far, as {"json": text, "md": text,
    "dir": the fetch directory}: the package as the newest controller check saw it,
    started when the first check ran."""
    checks = _package_checks(hostvars, hosts)
    newest = checks[-1] if checks else {}
    data = rollout_summary_data(hostvars, hosts, newest, settings, checks[0].get("checked_at") if checks else None,
                                finished, stopped, max_fail_percentage)
    texts = rollout_summary_texts(data)
    texts["dir"] = newest.get("fetch_root")
    return texts


def nicflash_batch_count(serial, host_count):
    """How many batches Ansible makes of host_count hosts with the play's serial (a number,
    "N%" or a list of them, the last repeated), as it makes them."""
    from ansible.utils.helpers import pct_to_int
    steps = serial if isinstance(serial, list) else [serial]
    if not steps:
        return 1 if host_count else 0
    left, batches, index = int(host_count), 0, 0
    while left > 0:
        size = pct_to_int(steps[index], int(host_count))
        if size <= 0:
            return batches + 1
        left -= size
        batches += 1
        index = min(index + 1, len(steps) - 1)
    return batches


def _reports(hostvars, hosts):
    return [{"host": host, "results": hostvars[host].get("nicflash_results")} for host in hosts]


class FilterModule(object):
    def filters(self):
        return {
            "nicflash_parse_results": nicflash_parse_results,
            "nicflash_compare": lambda *args: wrap_var(nicflash_compare(*args)),
            "nicflash_outcome": lambda *args, **kwargs: wrap_var(nicflash_outcome(*args, **kwargs)),
            "nicflash_health": lambda *args: wrap_var(nicflash_health(*args)),
            "nicflash_rollout_summary": lambda *args, **kwargs: wrap_var(nicflash_rollout_summary(*args, **kwargs)),
            "nicflash_prediction": lambda *args: wrap_var(nicflash_prediction(*args)),
            "nicflash_batch_count": nicflash_batch_count,
            "nicflash_inventory_csv": lambda hostvars, hosts: wrap_var(nicflash_inventory_csv(_reports(hostvars, hosts))),
            "nicflash_inventory_markdown":
                lambda hostvars, hosts: wrap_var(nicflash_inventory_markdown(_reports(hostvars, hosts))),
        }
