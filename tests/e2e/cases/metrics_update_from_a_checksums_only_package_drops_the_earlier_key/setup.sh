. "$E2E_CASE/../../signing/helpers.sh"
# An update from a package with a manifest and no signature, after an update from a signed
# one: the package series name this package with no key and no seq, and the earlier
# signature's expiry is gone.
list_package
cat >/var/lib/prometheus/node-exporter/nicflash.prom <<'PROM'
# HELP nicflash_last_update_package_info The package the last firmware update run verified: its manifest's SHA-256, signing key id and seq.
# TYPE nicflash_last_update_package_info gauge
nicflash_last_update_package_info{manifest="1111111111111111111111111111111111111111111111111111111111111111",key_id="60A2821CAF460170",seq="5"} 1
# HELP nicflash_last_update_signature_expiry_timestamp_seconds When the signature of the package the last firmware update run verified expires, in seconds since the epoch.
# TYPE nicflash_last_update_signature_expiry_timestamp_seconds gauge
nicflash_last_update_signature_expiry_timestamp_seconds 4102444799
PROM
