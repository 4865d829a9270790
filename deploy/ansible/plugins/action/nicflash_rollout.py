"""The controller's side of a staged roll-out (playbook nicflash.fleet.rollout).

step=begin   takes the roll-out's lock, reads or makes its state and decides the next
             step: soaking, halted, complete, or the hosts of the stage to run (after the
             alert check before it);
step=gate    before each batch of a stage: whether the failures so far stop the stage,
             as the failure budget and nicflash_max_fail_percentage do in the update;
step=batch   after each batch: records its hosts in the state;
step=finish  after the stage: records the rest, closes the stage, checks the alerts
             again and says what the run did;
step=status  the roll-out's history, from its state only.
The lock is held by a small process that lives as long as ansible-playbook does.
"""
import errno
import fcntl
import os
import subprocess
import sys
import time

from ansible.errors import AnsibleError
from ansible.plugins.action import ActionBase
from ansible_collections.nicflash.fleet.plugins.filter.nicflash_results import _host_summary
from ansible_collections.nicflash.fleet.plugins.module_utils import nicflash_rollout as rollout

# Watches ansible-playbook and releases the lock when it ends, however it ends.
LOCK_HOLDER = """
import os, sys, time
pid = int(sys.argv[1])
while True:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        break
    except PermissionError:
        pass
    time.sleep(0.5)
"""


def _clock(args):
    if args.get("now") not in (None, ""):
        try:
            return int(float(args["now"])), "nicflash_rollout_now"
        except (TypeError, ValueError):
            raise rollout.PlanError("nicflash_rollout_now %r is not seconds since the epoch" % (args["now"],))
    return int(time.time()), "controller"


def _take_lock(path, package):
    """Takes the lock for the whole playbook run; returns (holder pid, None) or (None, the
    message when another run holds it)."""
    fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as error:
            if error.errno not in (errno.EWOULDBLOCK, errno.EAGAIN):
                raise
            holder = os.pread(fd, 32, 0).decode("ascii", "replace").strip() or "unknown"
            return None, "roll-out of %s is running in process %s; nothing to do" % (package, holder)
        playbook = os.getppid()
        os.ftruncate(fd, 0)
        os.pwrite(fd, ("%d\n" % playbook).encode(), 0)
        holder = subprocess.Popen([sys.executable, "-c", LOCK_HOLDER, str(playbook)], pass_fds=(fd,),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True, close_fds=True)
        return holder.pid, None
    finally:
        os.close(fd)


def _release_lock(pid):
    if pid:
        try:
            os.kill(int(pid), 15)
        except (ProcessLookupError, ValueError):
            pass


def _statuses(hostvars, names):
    """Each host's status as the roll-out summary judges it, with its error and outcome."""
    out = {}
    for name in names:
        values = hostvars[name]
        summary = _host_summary(values)
        outcome = values.get("nicflash_outcome")
        outcome = outcome if isinstance(outcome, dict) else {}
        rescued = values.get("__nicflash_rollout_error")
        if rescued is not None and not isinstance(rescued, str):
            # The failed task's message may be any value a host's module returned: the
            # state keeps text.
            rescued = str(rescued)
        if summary["status"] == "failed" and not outcome:
            # Unreachable as the summary tells it from the role's task results, or a host
            # that never got to the end of the play without a failure of its own.
            reached = values.get("__nicflash_rollout_reached")
            unreachable = summary.get("unreachable") or not (reached or rescued)
            summary = dict(summary, status="unreachable" if unreachable else "failed",
                           msg=rescued or summary.get("msg") or "unreachable")
        out[name] = {"status": summary["status"], "msg": summary.get("msg"), "error": summary.get("error"),
                     "outcome": outcome.get("outcome")}
    return out


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _requires_connection = False

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        args = self._task.args
        try:
            result.update(getattr(self, "_" + args.get("step", ""))(args, task_vars))
        except rollout.PlanError as error:
            result.update(failed=True, msg=str(error))
        except AttributeError:
            raise AnsibleError("nicflash_rollout: unknown step %r" % args.get("step"))
        return result

    def _paths(self, args):
        directory = os.path.abspath(args["rollout_dir"])
        os.makedirs(directory, mode=0o755, exist_ok=True)
        return rollout.state_paths(directory, args["package_sha256"])

    def _alerts(self, args, state, now, clock, when):
        url = args.get("prometheus_url")
        if not url:
            return None
        ignore = (state.get("resume") or {}).get("ignore_hosts") or []
        try:
            firing = rollout.read_alerts(url)
        except rollout.PlanError as error:
            return str(error)
        reasons = rollout.halting_alerts(firing, rollout.check_halt_alerts(args.get("halt_alerts")
                                                                           or rollout.DEFAULT_HALT_ALERTS), ignore)
        return "%s: %s" % (when, "; ".join(reasons)) if reasons else None

    def _status(self, args, task_vars):
        state_path, _ = self._paths(args)
        state = rollout.read_state(state_path, args["package_sha256"])
        if state is None:
            return {"msg": "no roll-out of %s has started" % args["package"], "changed": False}
        return {"msg": rollout.history_message(state), "changed": False, "rollout": state}

    def _begin(self, args, task_vars):
        check_mode = bool(self._task.check_mode)
        package = args["package"]
        state_path, lock_path = self._paths(args)
        now, clock = _clock(args)
        holder = None
        if not check_mode:
            holder, busy = _take_lock(lock_path, package)
            if busy:
                return {"action": "locked", "msg": busy, "hosts": [], "changed": False}
        try:
            state = rollout.read_state(state_path, args["package_sha256"])
            group = list(args.get("group") or [])
            if state is None:
                state = rollout.new_state(package, args["package_sha256"], args.get("stages"), group, now, clock)
                rollout.note_step(state, now, clock, "planned", "planned %d hosts in %d stages"
                                  % (len(group), len(state["plan"]["stages"])))
            rollout.follow_group(state, group)
            resume = bool(args.get("resume"))
            if resume and state["halt"]:
                rollout.note_step(state, now, clock, "resumed", "resumed after: " + state["halt"]["reason"])
            decision = rollout.decide(state, now, resume)
            if decision["action"] == "run" and not decision["hosts"]:
                decision = {"action": "complete", "msg": rollout.complete_message(state)}
            if decision["action"] == "run":
                resumed = state.get("resume") and not state["resume"].get("alerts_checked")
                if resumed:
                    state["resume"]["alerts_checked"] = True
                else:
                    reason = self._alerts(args, state, now, clock, "before stage %d" % decision["stage"])
                    if reason:
                        rollout.halt(state, now, clock, reason)
                        rollout.note_step(state, now, clock, "halted", reason)
                        decision = {"action": "halted", "msg": "roll-out of %s halted: %s" % (package, reason)}
            if decision["action"] == "run":
                rollout.start_stage(state, decision, now, clock)
                rollout.note_step(state, now, clock, "stage-started", "stage %d of %d started on %s" % (
                    decision["stage"], rollout.stage_count(state), ", ".join(decision["hosts"])))
            if decision["action"] == "complete" and not any(s["step"] == "complete" for s in state["steps"][-1:]):
                rollout.note_step(state, now, clock, "complete", decision["msg"])
            if not check_mode:
                rollout.write_state(state_path, state)
        except BaseException:
            _release_lock(holder)
            raise
        if decision["action"] != "run":
            _release_lock(holder)
            holder = None
        return dict(decision, hosts=decision.get("hosts", []), holder=holder, stages=rollout.stage_count(state),
                    changed=False)

    def _gate(self, args, task_vars):
        """Stops the stage before a batch when the failure budget or the percentage of
        the batch before it is used up."""
        names = [n for n in args.get("stage_hosts") or []]
        hostvars = task_vars["hostvars"]
        done = [n for n in names if "__nicflash_batch" in hostvars[n]]
        failed = [n for n, s in _statuses(hostvars, done).items() if s["status"] in rollout.FAILED_STATUSES]
        budget = args.get("max_failures")
        if budget not in (None, "") and len(failed) > int(budget):
            return {"stop": True, "changed": False,
                    "msg": "failure budget: %d hosts failed, more than the budget of %d" % (len(failed), int(budget))}
        percentage = args.get("max_fail_percentage")
        previous = args.get("previous_batch") or []
        if percentage not in (None, "") and previous and failed:
            if len(failed) * 100.0 / len(previous) > float(percentage):
                number = hostvars[previous[0]].get("__nicflash_batch")
                return {"stop": True, "changed": False,
                        "msg": "batch %s: %d failed, more than nicflash_max_fail_percentage %s%% of the batch's %d hosts"
                               % (number, len(failed), percentage, len(previous))}
        return {"stop": False, "changed": False}

    def _batch(self, args, task_vars):
        if self._task.check_mode:
            return {"changed": False}
        state_path, _ = self._paths(args)
        now, _ = _clock(args)
        state = rollout.read_state(state_path, args["package_sha256"])
        rollout.record_hosts(state, _statuses(task_vars["hostvars"], args.get("hosts") or []), now)
        rollout.write_state(state_path, state)
        return {"changed": False}

    def _finish(self, args, task_vars):
        state_path, _ = self._paths(args)
        now, clock = _clock(args)
        package = args["package"]
        try:
            if self._task.check_mode:
                return {"changed": False, "halted": False,
                        "msg": "check mode: stage %s would run on %s" % (args.get("stage"),
                                                                        ", ".join(args.get("hosts") or []))}
            state = rollout.read_state(state_path, args["package_sha256"])
            stage = rollout.open_stage(state)
            hostvars = task_vars["hostvars"]
            reached = [n for n in stage["hosts"] if "__nicflash_batch" in hostvars[n]]
            rollout.record_hosts(state, _statuses(hostvars, reached), now)
            stage = rollout.finish_stage(state, now, clock, int(args.get("stage_max_failures") or 0))
            if args.get("stopped"):
                stage["stopped"] = args["stopped"]
            if not state["halt"]:
                reason = self._alerts(args, state, now, clock, "after stage %d" % stage["stage"])
                if reason:
                    rollout.halt(state, now, clock, reason)
            msg = rollout.stage_message(state, stage)
            rollout.note_step(state, now, clock, "stage-done", msg)
            lines = [msg]
            if state["halt"]:
                rollout.note_step(state, now, clock, "halted", state["halt"]["reason"])
                lines.append("roll-out of %s halted: %s" % (package, state["halt"]["reason"]))
            rollout.write_state(state_path, state)
            return {"changed": False, "halted": bool(state["halt"]), "msg": "; ".join(lines), "rollout": state}
        finally:
            _release_lock(args.get("holder"))
