"""Installs minisign public keys into the host's trusted keys directory."""

DOCUMENTATION = r"""
module: nicflash_trusted_keys
short_description: Install the trusted package signing keys on the host
description:
  - Writes each key of I(keys) as I(dir)/<name>, root's, mode 0644, through a temporary
    file in I(dir); makes I(dir) and its missing parents as root's directories of mode
    0755.
  - Another C(*.pub) file in I(dir) that holds the key id of one of I(keys) is removed,
    so that one file per key remains; with I(exclusive) every other C(*.pub) file is
    removed.
  - Called by the action of the same name, which reads the key files on the controller.
  - Changed only when a file was written or removed; check mode says what would change.
version_added: 1.1.0
author: nicflash maintainers
options:
  dir:
    description: The trusted keys directory, an absolute path.
    type: path
    required: true
  keys:
    description: The keys, each C(name) (ending in C(.pub)), C(content) (the file's text) and C(key_id).
    type: list
    elements: dict
    required: true
  exclusive:
    description: Remove every C(*.pub) file of I(dir) that is not one of I(keys).
    type: bool
    default: false
"""

EXAMPLES = r"""
- name: Install the trusted keys
  nicflash.fleet.nicflash_trusted_keys:
    dir: /etc/nicflash/trusted-keys
    keys: [{name: release.pub, content: "untrusted comment: ...\nRWQ...\n", key_id: 520B3E8F372F2876}]
"""

RETURN = r"""
written:
  description: The names written (or that would be, in check mode).
  type: list
  returned: always
removed:
  description: The names removed (or that would be), each with why.
  type: list
  returned: always
"""

import os
import stat
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.nicflash.fleet.plugins.module_utils.nicflash_keys import KEY_FILE_LIMIT, key_id_of

DIRECTORY_MODE = 0o755
KEY_MODE = 0o644


def read_small(path):
    """The text of a regular file of at most KEY_FILE_LIMIT bytes, not followed through a link, or None."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        data = os.read(fd, KEY_FILE_LIMIT + 1)
    finally:
        os.close(fd)
    return None if len(data) > KEY_FILE_LIMIT else data.decode("utf-8", "replace")


def make_directories(path, check_mode):
    """Makes path and its missing parents (root's, 0755); returns the ones made."""
    missing = []
    probe = path
    while not os.path.lexists(probe):
        missing.append(probe)
        probe = os.path.dirname(probe)
    for directory in reversed(missing):
        if not check_mode:
            os.mkdir(directory, DIRECTORY_MODE)
            os.chown(directory, 0, 0)
            os.chmod(directory, DIRECTORY_MODE)
    return list(reversed(missing))


def plan(directory, keys, exclusive):
    """(written, removed) for the directory as it is: the names to write, and
    [(name, why)] of the *.pub entries to remove."""
    wanted = {key["name"]: key for key in keys}
    ids = {key["key_id"]: key["name"] for key in keys}
    written, removed = [], []
    for name, key in wanted.items():
        path = os.path.join(directory, name)
        try:
            info = os.lstat(path)
        except FileNotFoundError:
            written.append(name)
            continue
        same = (stat.S_ISREG(info.st_mode) and info.st_uid == 0 and stat.S_IMODE(info.st_mode) == KEY_MODE
                and info.st_nlink == 1 and read_small(path) == key["content"])
        if not same:
            written.append(name)
    entries = sorted(os.listdir(directory)) if os.path.isdir(directory) else []
    for name in entries:
        if not name.endswith(".pub") or name in wanted:
            continue
        path = os.path.join(directory, name)
        text = read_small(path)
        key_id = key_id_of(text) if text is not None else None
        if key_id in ids:
            removed.append((name, "holds the key id %s of %s" % (key_id, ids[key_id])))
        elif exclusive:
            removed.append((name, "not one of nicflash_trusted_keys"))
    return written, removed


def write_key(directory, name, content):
    fd, temporary = tempfile.mkstemp(prefix=".%s." % name, suffix=".tmp", dir=directory)
    try:
        with os.fdopen(fd, "w") as out:
            out.write(content)
        os.chown(temporary, 0, 0)
        os.chmod(temporary, KEY_MODE)
        os.rename(temporary, os.path.join(directory, name))
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    module = AnsibleModule(
        argument_spec={
            "dir": {"type": "path", "required": True},
            "keys": {"type": "list", "elements": "dict", "required": True, "no_log": False},
            "exclusive": {"type": "bool", "default": False},
        },
        supports_check_mode=True,
    )
    directory = module.params["dir"].rstrip("/") or "/"
    keys = module.params["keys"]
    if not os.path.isabs(directory):
        module.fail_json(msg="nicflash_trusted_keys_dir must be an absolute path: %s" % directory)
    for key in keys:
        name = key.get("name")
        if not isinstance(name, str) or "/" in name or not name.endswith(".pub") or name == ".pub":
            module.fail_json(msg="a trusted key's file name must end in .pub: %r" % (name,))
    if os.path.islink(directory) or (os.path.lexists(directory) and not os.path.isdir(directory)):
        module.fail_json(msg="%s is not a directory" % directory)
    try:
        made = make_directories(directory, module.check_mode)
        written, removed = plan(directory, keys, module.params["exclusive"])
        changed = bool(made or written or removed)
        if not module.check_mode:
            info = os.stat(directory)
            if info.st_uid != 0 or info.st_gid != 0 or stat.S_IMODE(info.st_mode) != DIRECTORY_MODE:
                os.chown(directory, 0, 0)
                os.chmod(directory, DIRECTORY_MODE)
                changed = True
            for key in keys:
                if key["name"] in written:
                    write_key(directory, key["name"], key["content"])
            for name, _ in removed:
                os.unlink(os.path.join(directory, name))
    except OSError as err:
        module.fail_json(msg="cannot install the trusted keys in %s: %s" % (directory, err))
    module.exit_json(changed=changed, dir=directory, made=made, written=written,
                     removed=["%s (%s)" % (name, why) for name, why in removed])


if __name__ == "__main__":
    main()
