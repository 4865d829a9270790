"""What the controller and the hosts read of a minisign public key file."""
import base64
import binascii

# A minisign public key file is two short lines; anything longer is not one.
KEY_FILE_LIMIT = 4096
# The public key line: "Ed", the key id (8 bytes, little-endian), the key (32 bytes).
PUBLIC_KEY_BYTES = 42


def key_id_of(text):
    """The key id of a minisign public key text, as 16 upper-case hexadecimal digits, or None."""
    lines = text.splitlines()
    if len(lines) < 2:
        return None
    try:
        raw = base64.b64decode(lines[1].strip(), validate=True)
    except (binascii.Error, ValueError):
        return None
    if len(raw) != PUBLIC_KEY_BYTES or raw[:2] != b"Ed":
        return None
    return raw[2:10][::-1].hex().upper()


def merged_keys(keys, deprecated_key=""):
    """The key files a host gets: nicflash_trusted_keys, and the deprecated one-key
    nicflash_trusted_key when it is set and not listed already."""
    keys = list(keys or [])
    if deprecated_key and deprecated_key not in keys:
        keys.append(deprecated_key)
    return keys
