"""Records every task result of a playbook run as one JSON line in $FLEET_RECORD, so the
fleet test can check each host's outcome without parsing the console."""
import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "fleet_record"
    CALLBACK_NEEDS_ENABLED = True

    def _record(self, result, status):
        path = os.environ.get("FLEET_RECORD")
        if not path:
            return
        data = result._result
        entry = {"host": result._host.get_name(), "task": result._task.get_name(), "status": status,
                 "changed": bool(data.get("changed")), "msg": data.get("msg"), "duration": data.get("duration")}
        with open(path, "a") as out:
            out.write(json.dumps(entry, default=str) + "\n")

    def v2_runner_on_ok(self, result):
        self._record(result, "ok")

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, "failed")

    def v2_runner_on_skipped(self, result):
        self._record(result, "skipped")

    def v2_runner_on_unreachable(self, result):
        self._record(result, "unreachable")
