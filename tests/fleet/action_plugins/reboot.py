"""Stands in for the reboot module on the simulated fleet: records the call in the
host's directory (fleet_host_dir/reboots, one JSON line per call), gives the host a new
boot id and reboots nothing. With fleet_after_reboot the adapter comes back changed:
"old-firmware" forgets what the flash tool wrote (the simulator's state), "gone" takes
the adapter out of the listing and the library."""
import json
import os
import shutil
import uuid

from ansible.plugins.action import ActionBase


class ActionModule(ActionBase):
    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        task_vars = task_vars or {}
        host_dir = task_vars.get("fleet_host_dir")
        if not host_dir:
            result.update(failed=True, msg="reboot stub: the host has no fleet_host_dir")
            return result
        with open(os.path.join(host_dir, "reboots"), "a") as out:
            out.write(json.dumps({"host": task_vars.get("inventory_hostname"), "args": self._task.args}) + "\n")
        with open(os.path.join(host_dir, "boot_id"), "w") as out:
            out.write(str(uuid.uuid4()) + "\n")
        after = task_vars.get("fleet_after_reboot")
        if after == "old-firmware":
            shutil.rmtree(os.path.join(host_dir, "state"))
            os.mkdir(os.path.join(host_dir, "state"))
        elif after == "gone":
            # The machine's one adapter: its block runs to the end of the description.
            with open(os.path.join(host_dir, "machine.txt"), "a") as out:
                out.write("  listed no\n  library no\n")
        result.update(changed=True, rebooted=True, elapsed=0)
        return result
