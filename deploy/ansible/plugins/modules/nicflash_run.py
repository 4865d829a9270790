"""Runs nicflash on the host and reads the results file of that run."""

DOCUMENTATION = r"""
module: nicflash_run
short_description: Run nicflash in a package directory and read the results file of that run
description:
  - Runs the command line I(argv) (no shell) in I(chdir), then finds the results file that
    this run wrote through the C(korvfwup-last.json) link beside its update log, in the
    log directory or in the package directory when the log fell back there.
  - A link in the log directory that is still the one there before the run belongs to an
    earlier run and is not read.
  - Never stops or signals the run; the role starts it with C(async) and waits for it.
  - Reports C(changed=false); what the run changed is judged from its results file.
version_added: 1.0.0
author: nicflash maintainers
options:
  argv:
    description: The command line, the first word the program.
    type: list
    elements: str
    required: true
  chdir:
    description: The unpacked package directory the command runs in.
    type: path
    required: true
  log_dir:
    description: Where the host's update logs and results files are.
    type: path
    required: true
  record:
    description:
      - Path of the host's record of its last completed update. After a run with outcome
        C(success), exit status 0 and C(skip_marker) not true, the record is written there
        (through a temporary file in the same directory, mode 0644).
      - Given with I(read_record) only, the existing record is returned as C(record).
    type: path
  read_record:
    description: Return the existing record at I(record) without writing it.
    type: bool
    default: false
  package_sha256:
    description: SHA-256 of the package the host was given, kept in the record.
    type: str
    default: ""
"""

EXAMPLES = r"""
- name: Run the version report
  nicflash.fleet.nicflash_run:
    argv: [./nicflash, -v]
    chdir: /var/tmp/nicflash-package
    log_dir: /var/log/Veskor_Support
"""

RETURN = r"""
exit_status:
  description: Exit status of the command (negative, the signal, when it was killed); not C(rc), so that a run that ends with a status other than 0 is judged from its results file, not failed as a task.
  type: int
  returned: always
run_results:
  description: The parsed results file of this run, or null when the run left none.
  type: dict
  returned: always
results_error:
  description: Why the results file found cannot be used, "the results file <name> is not JSON", "the results file <name> is nested too deeply to read" or "malformed results: <path> is not <type>" (the first value in document order whose type is not the documented one).
  type: str
  returned: when the results file is not JSON or not of the documented shape
results_dir:
  description: The directory the results file was found in.
  type: str
  returned: when a results file was found
results_name:
  description: The results file's name.
  type: str
  returned: when a results file was found
duration:
  description: Seconds the command ran.
  type: float
  returned: when the command ran
boot_id:
  description: The host's boot id, from the results file (C(host.boot_id)), or null.
  type: str
  returned: always
record:
  description: The record of the last completed update (read before the run), or null.
  type: dict
  returned: when read_record is true
"""

import json
import os
import subprocess
import tempfile
import time

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.nicflash.fleet.plugins.module_utils.nicflash_shape import (malformed_results, record_fault,
                                                                                    results_fault)
from ansible_collections.nicflash.fleet.plugins.module_utils.nicflash_words import OUTCOME_SUCCESS, RESULTS_LINK

LINK = RESULTS_LINK


def link_identity(directory):
    """Inode, change time and target of the directory's results link, or "" for none."""
    path = os.path.join(directory, LINK)
    try:
        info = os.lstat(path)
        if not os.path.islink(path):
            return ""
        return "%d:%d:%s" % (info.st_ino, info.st_ctime_ns, os.readlink(path))
    except OSError:
        return ""


def find_results(package_dir, log_dir, before):
    """(directory, file name, text) of this run's results file, or None."""
    for directory in (package_dir, log_dir):
        path = os.path.join(directory, LINK)
        if not os.path.islink(path):
            continue
        if directory == log_dir and link_identity(directory) == before:
            continue
        target = os.readlink(path)
        if not target or "/" in target:
            continue
        target_path = os.path.join(directory, target)
        if os.path.islink(target_path) or not os.path.isfile(target_path):
            continue
        with open(target_path, "rb") as data:
            return directory, target, data.read().decode("utf-8", "replace")
    return None


def record_of(results_name, results, package_sha256):
    """What the next roll-out compares against: the host as this run left it."""
    host = results.get("host") if isinstance(results.get("host"), dict) else {}
    return {
        "results_file": results_name,
        "finished": results.get("finished"),
        "build_version": results.get("build_version"),
        "package_sha256": package_sha256,
        "boot_id": host.get("boot_id"),
        "reboot_required": bool(results.get("reboot_required")),
        "adapters": [{"mac": a.get("mac"), "firmware_after": a.get("firmware_after")}
                     for a in results.get("adapters") or []],
    }


def completed(rc, results):
    """A run that ended well, told by results of the documented shape only."""
    return (rc == 0 and isinstance(results, dict) and not results_fault(results)
            and results.get("outcome") == OUTCOME_SUCCESS and results.get("skip_marker") is not True)


def write_record(path, record):
    directory = os.path.dirname(path) or "."
    if not os.path.isdir(directory):
        os.makedirs(directory, 0o755)
    fd, temporary = tempfile.mkstemp(prefix=".last-update.", dir=directory)
    try:
        with os.fdopen(fd, "w") as out:
            json.dump(record, out, indent=1, sort_keys=True)
            out.write("\n")
        os.chmod(temporary, 0o644)
        os.rename(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def read_record(path):
    try:
        with open(path) as data:
            record = json.load(data)
    except (OSError, ValueError, RecursionError):
        return None
    # A record of another shape proves nothing about the host: as if there were none.
    return record if isinstance(record, dict) and not record_fault(record) else None


def main():
    module = AnsibleModule(
        argument_spec={
            "argv": {"type": "list", "elements": "str", "required": True},
            "chdir": {"type": "path", "required": True},
            "log_dir": {"type": "path", "required": True},
            "record": {"type": "path"},
            "read_record": {"type": "bool", "default": False},
            "package_sha256": {"type": "str", "default": ""},
        },
        supports_check_mode=False,
    )
    params = module.params
    result = {"changed": False}
    if params["read_record"] and params["record"]:
        result["record"] = read_record(params["record"])
    before = link_identity(params["log_dir"])
    started = time.monotonic()
    try:
        run = subprocess.run(params["argv"], cwd=params["chdir"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    except OSError as err:
        module.fail_json(msg="cannot run %s: %s" % (params["argv"][0], err), exit_status=None, run_results=None)
    result["exit_status"] = run.returncode
    result["duration"] = round(time.monotonic() - started, 3)
    result["stdout"] = run.stdout.decode("utf-8", "replace")
    result["stderr"] = run.stderr.decode("utf-8", "replace")
    found = find_results(params["chdir"], params["log_dir"], before)
    result["run_results"] = None
    if found:
        result["results_dir"], result["results_name"], text = found
        try:
            result["run_results"] = json.loads(text)
        except ValueError:
            result["results_error"] = "the results file %s is not JSON" % result["results_name"]
        except RecursionError:
            result["results_error"] = "the results file %s is nested too deeply to read" % result["results_name"]
    fault = malformed_results(result["run_results"]) if result["run_results"] is not None else None
    if fault:
        result["results_error"] = fault
    host = result["run_results"].get("host") if result["run_results"] is not None and not fault else None
    result["boot_id"] = host.get("boot_id") if isinstance(host, dict) else None
    if params["record"] and not params["read_record"] and completed(run.returncode, result["run_results"]):
        try:
            write_record(params["record"], record_of(result["results_name"], result["run_results"],
                                                     params["package_sha256"]))
        except OSError as err:
            module.fail_json(msg="cannot write %s: %s" % (params["record"], err), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
