"""Documentation of the action plugin of the same name, which does the work on the controller."""

DOCUMENTATION = r"""
module: nicflash_wait
short_description: Wait for a nicflash run started with async, through dropped connections
description:
  - Polls the job of a nicflash run started with C(async) and C(poll: 0) until it ends,
    retrying connection errors until I(timeout) seconds have passed, and then removes
    the job's files on the host (C(async_status mode=cleanup)).
  - Never stops or signals the run. A run still going after I(timeout) fails the host
    with C(nicflash still running after <timeout> s; not stopped (a flash write may be in progress)).
  - Returns the job's result (that of M(nicflash.fleet.nicflash_run)).
version_added: 1.0.0
author: nicflash maintainers
options:
  jid:
    description: The job id, C(ansible_job_id) of the task that started the run.
    type: str
    required: true
  timeout:
    description: Seconds to wait, from the start of this task.
    type: int
    required: true
"""

EXAMPLES = r"""
- name: Wait for the nicflash run
  nicflash.fleet.nicflash_wait:
    jid: "{{ started.ansible_job_id }}"
    timeout: 7200
"""

RETURN = r"""
connection_errors:
  description: How many polls failed for a connection error.
  type: int
  returned: always
still_running:
  description: True when the run had not ended after the timeout.
  type: bool
  returned: on timeout
"""
