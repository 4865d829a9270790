"""Stands in for the reboot module on the simulated fleet: records the call in the
host's directory (fleet_host_dir/reboots, one JSON line per call) and reboots nothing."""
import json
import os

from ansible.plugins.action import ActionBase


class ActionModule(ActionBase):
    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        host_dir = (task_vars or {}).get("fleet_host_dir")
        if not host_dir:
            result.update(failed=True, msg="reboot stub: the host has no fleet_host_dir")
            return result
        with open(os.path.join(host_dir, "reboots"), "a") as out:
            out.write(json.dumps({"host": task_vars.get("inventory_hostname"), "args": self._task.args}) + "\n")
        result.update(changed=True, rebooted=True, elapsed=0)
        return result
