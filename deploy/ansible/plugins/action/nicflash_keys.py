"""Reads the trusted key files on the controller and installs them on the host.

The keys are nicflash_trusted_keys of the host (with the deprecated one-key
nicflash_trusted_key added, and warned about); each must be a minisign public key file
whose base name ends in .pub, no two with one base name or one key id. The module of
the same name writes them on the host.
"""
import os

from ansible.plugins.action import ActionBase
from ansible_collections.nicflash.fleet.plugins.module_utils.nicflash_keys import KEY_FILE_LIMIT, key_id_of

DEPRECATED = "nicflash_trusted_key is deprecated; use nicflash_trusted_keys: [%s]"


def read_keys(paths):
    """[{"name", "content", "key_id", "path"}] of the controller's key files, or raises ValueError."""
    keys, names, ids = [], {}, {}
    for path in paths:
        path = os.path.abspath(path)
        name = os.path.basename(path)
        if not name.endswith(".pub") or name == ".pub":
            raise ValueError("nicflash_trusted_keys: %s: the file name must end in .pub" % path)
        try:
            with open(path, "rb") as data:
                raw = data.read(KEY_FILE_LIMIT + 1)
        except OSError as err:
            raise ValueError("nicflash_trusted_keys: cannot read %s: %s" % (path, err.strerror))
        content = raw.decode("utf-8", "replace")
        key_id = key_id_of(content) if len(raw) <= KEY_FILE_LIMIT else None
        if key_id is None:
            raise ValueError("nicflash_trusted_keys: %s is not a minisign public key" % path)
        if name in names:
            raise ValueError("nicflash_trusted_keys: %s and %s have one base name" % (names[name], path))
        if key_id in ids:
            raise ValueError("nicflash_trusted_keys: %s and %s hold one key id %s" % (ids[key_id], path, key_id))
        names[name], ids[key_id] = path, path
        keys.append({"name": name, "content": content, "key_id": key_id, "path": path})
    return keys


class ActionModule(ActionBase):
    _VALID_ARGS = frozenset(("keys", "deprecated_key", "dir", "exclusive"))

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        _, args = self.validate_argument_spec(argument_spec={
            "keys": {"type": "list", "elements": "str", "required": True},
            "deprecated_key": {"type": "str", "default": ""},
            "dir": {"type": "str", "required": True},
            "exclusive": {"type": "bool", "default": False},
        })
        if args["deprecated_key"]:
            result["warnings"] = [DEPRECATED % args["deprecated_key"]]
        try:
            keys = read_keys(args["keys"])
        except ValueError as err:
            result.update(failed=True, msg=str(err))
            return result
        if not keys and not args["exclusive"]:
            result.update(changed=False, skipped=True, msg="no trusted keys to install")
            return result
        installed = self._execute_module(
            module_name="nicflash.fleet.nicflash_trusted_keys",
            module_args={"dir": args["dir"], "exclusive": args["exclusive"],
                         "keys": [{k: key[k] for k in ("name", "content", "key_id")} for key in keys]},
            task_vars=task_vars)
        warnings = result.get("warnings", [])
        result.update(installed)
        if warnings:
            result["warnings"] = warnings + list(installed.get("warnings") or [])
        result["keys"] = [{"path": key["path"], "name": key["name"], "key_id": key["key_id"]} for key in keys]
        return result
