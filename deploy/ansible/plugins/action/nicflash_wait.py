"""Waits for a nicflash run started with async and poll 0, through a dropped connection.

Polls async_status, slowly more rarely; a connection error is retried until the timeout
has passed since the wait began. The run itself is never stopped or signalled: a host
that is still running then fails with a message that says so. The job's files on the
host are removed once its result is read.
"""
import time

from ansible.errors import AnsibleConnectionFailure
from ansible.plugins.action import ActionBase

# Seconds between polls: quick for a short run, then every 10 s.
POLL_DELAYS = (0.2, 0.3, 0.5, 1, 2, 5)
POLL_DELAY_MAX = 10


class ActionModule(ActionBase):
    _VALID_ARGS = frozenset(("jid", "timeout"))

    def _status(self, jid, async_dir, task_vars, mode="status"):
        return self._execute_module(module_name="ansible.legacy.async_status",
                                    module_args={"jid": jid, "mode": mode, "_async_dir": async_dir},
                                    task_vars=task_vars)

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        _, args = self.validate_argument_spec(argument_spec={
            "jid": {"type": "str", "required": True},
            "timeout": {"type": "int", "required": True},
        })
        jid, timeout = args["jid"], args["timeout"]
        started = time.monotonic()
        async_dir = None
        drops = 0
        polls = 0
        while True:
            try:
                if async_dir is None:
                    async_dir = self._remote_expand_user(self.get_shell_option("async_dir", default="~/.ansible_async"))
                status = self._status(jid, async_dir, task_vars)
                if status.get("finished"):
                    break
                if status.get("failed") and not status.get("started"):
                    # The job file is unreadable or gone: nothing to wait for.
                    result.update(failed=True, msg="cannot follow the nicflash run: %s" % status.get("msg"))
                    return result
            except AnsibleConnectionFailure:
                drops += 1
            waited = time.monotonic() - started
            if waited >= timeout:
                result.update(failed=True, still_running=True, connection_errors=drops,
                              msg="nicflash still running after %d s; not stopped (a flash write may be in progress)"
                                  % timeout)
                return result
            delay = POLL_DELAYS[polls] if polls < len(POLL_DELAYS) else POLL_DELAY_MAX
            polls += 1
            time.sleep(min(delay, max(0.0, timeout - waited)))
        try:
            self._status(jid, async_dir, task_vars, mode="cleanup")
        except AnsibleConnectionFailure:
            pass  # the job's files stay; the result is what matters
        for key in ("ansible_job_id", "started", "finished", "results_file", "_ansible_suppress_tmpdir_delete"):
            status.pop(key, None)
        result.update(status)
        result["connection_errors"] = drops
        result["changed"] = False
        return result
