"""A local connection that drops while a file exists: the fleet test points it at the
simulated tool's pause file, so the host is unreachable for as long as its image write
pauses, in the middle of its nicflash run. Every refused command is counted in
<fleet_host_dir>/connection-drops. The pause lasts until a command is refused when the
file is DOWN_SECONDS old, which removes it: however late a loaded machine polls, the
connection is down for that long and drops at least once."""
import os
import time

from ansible.errors import AnsibleConnectionFailure
from ansible.plugins.connection.local import Connection as LocalConnection

DOCUMENTATION = """
    name: fleet_flaky
    short_description: local connection that drops while a file exists
    description:
        - Runs commands on the controller as the local connection does, and fails every
          command, file transfer and fetch while the file I(drop_while) exists.
    author: nicflash maintainers
    options:
      drop_while:
        description: Path of the file whose presence drops the connection.
        type: str
        vars:
          - name: fleet_drop_while
      host_dir:
        description: Directory where the drops are counted.
        type: str
        vars:
          - name: fleet_host_dir
"""


DOWN_SECONDS = 3


class Connection(LocalConnection):
    transport = "fleet_flaky"

    def _drop(self):
        path = self.get_option("drop_while")
        try:
            since = os.stat(path).st_mtime if path else None
        except FileNotFoundError:
            since = None
        if since is None:
            return
        with open(os.path.join(self.get_option("host_dir"), "connection-drops"), "a") as out:
            out.write("dropped\n")
        if time.time() - since >= DOWN_SECONDS:
            # The host comes back: the paused write goes on.
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
        raise AnsibleConnectionFailure("simulated connection drop (%s exists)" % path)

    def exec_command(self, cmd, in_data=None, sudoable=True):
        self._drop()
        return super(Connection, self).exec_command(cmd, in_data, sudoable)

    def put_file(self, in_path, out_path):
        self._drop()
        return super(Connection, self).put_file(in_path, out_path)

    def fetch_file(self, in_path, out_path):
        self._drop()
        return super(Connection, self).fetch_file(in_path, out_path)
