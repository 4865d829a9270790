"""The documented shape of what the collection reads from a host: its results files
(schema nicflash.results/1, docs/results-schema.md) and the role's record of its last
update. The filters, modules and action plugins hold a host's data to it before they
use a value of it, so that a host with malformed files gets its own row and message,
never an exception that takes the other hosts' rows or the play with it.

results_fault(value), record_fault(value): None when the value has the shape, else its
first fault in document order, "<path> is not <type>" (for example
"adapters[0] is not an object"). Only the types are held, of the keys that are there:
what a key's absence or an unknown word means is each reader's business.
malformed_results(value), malformed_record(value): the same fault in the words a row
or a failure message gives, "malformed results: adapters[0] is not an object".
"""
from ansible_collections.nicflash.fleet.plugins.module_utils.nicflash_words import FIRMWARE_KEYS

TOP_LEVEL = "the top level"
MALFORMED_RESULTS = "malformed results: "
MALFORMED_RECORD = "malformed record: "


class _Shape(object):
    """A value's type (scalars), its members (objects) or its elements (arrays)."""

    def __init__(self, words, test, members=None, element=None, nullable=False):
        self.words = words + (" or null" if nullable else "")
        self.test = test
        self.members = members
        self.element = element
        self.nullable = nullable


def _is_integer(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _scalar(words, test, nullable=False):
    return _Shape(words, test, nullable=nullable)


def _text(nullable=False):
    return _scalar("a string", lambda v: isinstance(v, str), nullable)


def _integer(nullable=False):
    return _scalar("an integer", _is_integer, nullable)


def _boolean():
    return _scalar("a boolean", lambda v: isinstance(v, bool))


def _object(members, nullable=False):
    return _Shape("an object", lambda v: isinstance(v, dict), members=members, nullable=nullable)


def _array(element):
    return _Shape("an array", lambda v: isinstance(v, list), element=element)


def _firmware(nullable=False):
    return _object({key: _text() for key in FIRMWARE_KEYS}, nullable)


_IMAGE = _object({"type": _text(), "file": _text(), "sha256": _text(True), "forced": _boolean(), "result": _text(),
                  "tool_exit_code": _integer(True)})
_OPERATION = _object({"name": _text(), "result": _text(), "tool_exit_code": _integer(True)})
_ADAPTER = _object({
    "mac": _text(), "device_id": _text(), "model": _text(True), "driver_version": _text(True), "up": _boolean(),
    "pci": _object({"vendor": _text(), "device": _text(), "subsystem_vendor": _text(), "subsystem": _text(),
                    "bus": _integer(), "device_number": _integer(), "function": _integer()}, True),
    "firmware": _firmware(), "firmware_after": _firmware(True),
    "update": _object({"skipped_same_bus": _boolean(), "eligibility": _text(), "images": _array(_IMAGE),
                       "crc_check": _text(), "ended_early": _boolean()}, True),
    "build_stamp": _object({"before": _text(True), "after": _text(True)}, True),
    "operations": _array(_OPERATION),
})
RESULTS = _object({
    "schema": _text(), "tool": _text(), "version": _text(),
    "host": _object({"name": _text(), "machine_id": _text(True), "boot_id": _text(True)}),
    "arguments": _array(_text()), "mode": _text(), "mode_number": _integer(), "started": _text(),
    "finished": _text(), "package_directory": _text(True), "log": _text(), "build_version": _text(True),
    "exit_status": _integer(), "outcome": _text(), "error": _text(), "interrupted_by_signal": _integer(),
    "reboot_required": _boolean(), "skip_marker": _boolean(), "files_left": _array(_text()),
    "package": _object({"manifest": _text(), "manifest_sha256": _text(True), "files_verified": _integer(),
                        "signature": _object({"key_id": _text(), "trusted_comment": _text(),
                                              "seq": _integer(True), "expires": _text(True)}, True)}, True),
    "adapters": _array(_ADAPTER),
})
# What nicflash_run writes after a completed update (record_of there).
RECORD = _object({
    "results_file": _text(), "finished": _text(True), "build_version": _text(True), "package_sha256": _text(),
    "boot_id": _text(True), "reboot_required": _boolean(),
    "adapters": _array(_object({"mac": _text(True), "firmware_after": _firmware(True)})),
})


def _fault(value, shape, path):
    if value is None and shape.nullable:
        return None
    if not shape.test(value):
        return "%s is not %s" % (path, shape.words)
    if shape.members is not None:
        for key, member in value.items():
            if key in shape.members:
                fault = _fault(member, shape.members[key], key if path == TOP_LEVEL else "%s.%s" % (path, key))
                if fault:
                    return fault
    if shape.element is not None:
        for index, element in enumerate(value):
            fault = _fault(element, shape.element, "%s[%d]" % (path, index))
            if fault:
                return fault
    return None


def results_fault(value):
    return _fault(value, RESULTS, TOP_LEVEL)


def record_fault(value):
    return _fault(value, RECORD, TOP_LEVEL)


def malformed_results(value):
    fault = results_fault(value)
    return MALFORMED_RESULTS + fault if fault else None


def malformed_record(value):
    fault = record_fault(value)
    return MALFORMED_RECORD + fault if fault else None
