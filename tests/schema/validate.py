#!/usr/bin/python3
"""Validates results files or preview reports against a strict copy of the shipped schema.

    validate.py results|preview FILE...

The shipped schemas (docs/nicflash.results-1.schema.json, docs/nicflash.preview-1.schema.json)
allow keys they do not list, so that a reader of /1 keeps working when a later version adds
one. The copy used here forbids them: a key the code writes and the schema does not list
fails the tests. Stops at the first file that does not match (exit 1, the file and the
reason on standard error).

The schemas list every key of the documents, also keys a change that has not landed yet
will add; their "required" lists hold only the keys the code writes today. Whoever lands
a key adds it to "required" in the same change, with the schema document.

Runs with Debian's python3-jsonschema under /usr/bin/python3.
"""
import copy
import json
import os
import sys

from jsonschema import Draft202012Validator

DOCS = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "docs")
SCHEMAS = {
    "results": "nicflash.results-1.schema.json",
    "preview": "nicflash.preview-1.schema.json",
}


def strict(schema):
    """The schema with every object that lists its properties closed to others."""
    out = copy.deepcopy(schema)

    def close(node):
        if isinstance(node, dict):
            if node.get("type") == "object" and "properties" in node:
                node.setdefault("additionalProperties", False)
            for value in node.values():
                close(value)
        elif isinstance(node, list):
            for value in node:
                close(value)

    close(out)
    return out


def validator(kind, closed=True):
    with open(os.path.join(DOCS, SCHEMAS[kind])) as text:
        schema = json.load(text)
    if closed:
        schema = strict(schema)
    Draft202012Validator.check_schema(schema)
    return Draft202012Validator(schema)


def problem(check, document):
    """The first reason the document does not match, or None."""
    errors = sorted(check.iter_errors(document), key=lambda e: list(e.absolute_path))
    if not errors:
        return None
    first = errors[0]
    where = "/".join(str(p) for p in first.absolute_path) or "(top level)"
    return "%s: %s" % (where, first.message)


def main(argv):
    if len(argv) < 3 or argv[1] not in SCHEMAS:
        sys.stderr.write("usage: validate.py results|preview FILE...\n")
        return 2
    check = validator(argv[1])
    for path in argv[2:]:
        try:
            with open(path, encoding="utf-8") as text:
                document = json.load(text)
        except (OSError, ValueError) as e:
            sys.stderr.write("%s: not a JSON document: %s\n" % (path, e))
            return 1
        why = problem(check, document)
        if why is not None:
            sys.stderr.write("%s does not match %s: %s\n" % (path, SCHEMAS[argv[1]], why))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
