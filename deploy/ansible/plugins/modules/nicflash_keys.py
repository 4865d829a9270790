"""Documentation of the action plugin of the same name, which does the work on the controller."""

DOCUMENTATION = r"""
module: nicflash_keys
short_description: Install the trusted package signing keys from the controller on the host
description:
  - Reads each key file of I(keys) on the controller (a minisign public key whose base
    name ends in C(.pub); no two with one base name or one key id) and installs it on
    the host with M(nicflash.fleet.nicflash_trusted_keys), into I(dir) under its base name.
  - With I(deprecated_key) set, warns C(nicflash_trusted_key is deprecated; use
    nicflash_trusted_keys: [<file>]).
version_added: 1.1.0
author: nicflash maintainers
options:
  keys:
    description: The key files on the controller.
    type: list
    elements: str
    required: true
  deprecated_key:
    description: The value of the deprecated nicflash_trusted_key, for its warning only (the caller adds it to I(keys)).
    type: str
    default: ""
  dir:
    description: The trusted keys directory on the host.
    type: str
    required: true
  exclusive:
    description: Also remove every other C(*.pub) file of I(dir).
    type: bool
    default: false
"""

EXAMPLES = r"""
- name: Install the trusted keys
  nicflash.fleet.nicflash_keys:
    keys: [/srv/fw/keys/release.pub]
    dir: /etc/nicflash/trusted-keys
"""

RETURN = r"""
keys:
  description: Each key file's C(path), C(name) and C(key_id).
  type: list
  returned: when keys were installed
written:
  description: The names written on the host (or that would be, in check mode).
  type: list
  returned: when keys were installed
removed:
  description: The names removed on the host (or that would be), each with why.
  type: list
  returned: when keys were installed
"""
