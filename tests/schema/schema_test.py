#!/usr/bin/python3
"""The JSON Schemas against the documents they describe: the examples of the schema
documents match the strict copy, and each fault below is caught by it, while the shipped
schema still takes a key it does not know."""
import copy
import json
import os
import re
import sys

import validate

DOCS = validate.DOCS
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def example(document):
    with open(os.path.join(DOCS, document)) as text:
        found = re.search(r"```json\n(.*?)\n```", text.read(), re.S)
    return json.loads(found.group(1))


def changed(document, edit):
    out = copy.deepcopy(document)
    edit(out)
    return out


def first_adapter(d):
    return d["adapters"][0]


RESULTS_FAULTS = [
    ("an unknown top-level key", lambda d: d.update(surprise=1)),
    ("an unknown key in an image", lambda d: first_adapter(d)["update"]["images"][0].update(size=3)),
    ("an unknown firmware key", lambda d: first_adapter(d)["firmware"].update(bc2="1.0")),
    ("a time without its zone", lambda d: d.update(finished="2026-12-18T19:47:06")),
    ("no host", lambda d: d.pop("host")),
    ("an upper-case machine id", lambda d: d["host"].update(machine_id="5A6B7C8D9E0F41A2B3C4D5E6F7A8B9C0")),
    ("no skip_marker", lambda d: d.pop("skip_marker")),
    ("an unknown error word", lambda d: d.update(error="library-missing")),
    ("an unknown image result", lambda d: first_adapter(d)["update"]["images"][0].update(result="written")),
    ("a build stamp without after", lambda d: first_adapter(d)["build_stamp"].pop("after")),
    ("an update mode without build_stamp", lambda d: first_adapter(d).pop("build_stamp")),
    ("update keys in a version report", lambda d: d.update(mode="version-report", mode_number=2)),
    ("an interruption without its signal", lambda d: d.update(outcome="interrupted", exit_status=1)),
    ("a pci vendor in upper case", lambda d: first_adapter(d)["pci"].update(vendor="1D2A")),
    ("a skipped update with an eligibility",
     lambda d: d["adapters"][1]["update"].update(eligibility="eligible")),
]

PREVIEW_FAULTS = [
    ("an unknown top-level key", lambda d: d.update(surprise=1)),
    ("an unknown host status", lambda d: d["hosts"][0].update(status="fine")),
    ("a generated time without its zone", lambda d: d.update(generated="2026-12-18 20:02:11")),
    ("a negative age", lambda d: d["hosts"][0].update(age_seconds=-1)),
    ("a summary without its hosts", lambda d: d["summary"].pop("hosts")),
]


def run(kind, document_name, faults):
    strict = validate.validator(kind)
    shipped = validate.validator(kind, closed=False)
    document = example(document_name)
    why = validate.problem(strict, document)
    check(why is None, "%s: the example does not match: %s" % (document_name, why))
    for what, edit in faults:
        check(validate.problem(strict, changed(document, edit)) is not None,
              "%s: %s is not caught" % (kind, what))
    # A later additive key must not break a reader of /1.
    check(validate.problem(shipped, changed(document, lambda d: d.update(surprise=1))) is None,
          "%s: the shipped schema refuses an unknown key" % kind)


def main():
    run("results", "results-schema.md", RESULTS_FAULTS)
    run("preview", "preview-schema.md", PREVIEW_FAULTS)
    for failure in failures:
        print(failure)
    print("schema test: %s" % ("%d failure(s)" % len(failures) if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
    sys.exit(main())
