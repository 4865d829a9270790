"""The trusted key files each host gets, for the role's tasks.

nicflash_trusted_keys_of: a host's nicflash_trusted_keys with the deprecated one-key
nicflash_trusted_key added.
nicflash_trusted_key_lists: the distinct lists of the given hosts, for the controller's
check before any host.
"""
from ansible.utils.unsafe_proxy import wrap_var
from ansible_collections.nicflash.fleet.plugins.module_utils.nicflash_keys import merged_keys


def nicflash_trusted_key_lists(hostvars, hosts, keys=None, deprecated_key=""):
    """keys, deprecated_key: the values of a host that sets neither (the role's defaults
    or the play's)."""
    lists = []
    for name in hosts:
        own = hostvars[name]
        merged = merged_keys(own.get("nicflash_trusted_keys", keys), own.get("nicflash_trusted_key", deprecated_key))
        if merged not in lists:
            lists.append(merged)
    return lists


class FilterModule(object):
    def filters(self):
        return {
            "nicflash_trusted_keys_of": lambda keys, deprecated_key="": wrap_var(merged_keys(keys, deprecated_key)),
            "nicflash_trusted_key_lists": lambda *args: wrap_var(nicflash_trusted_key_lists(*args)),
        }
