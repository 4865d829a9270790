# The file an earlier update left, with an adapter this machine no longer has, a series
# of another program and a broken line: the report replaces the adapters and the last
# run, keeps the last update's series, and drops the rest.
cat >/var/lib/prometheus/node-exporter/nicflash.prom <<'PROM'
# HELP nicflash_last_update_timestamp_seconds When the last firmware update run finished, in seconds since the epoch.
# TYPE nicflash_last_update_timestamp_seconds gauge
nicflash_last_update_timestamp_seconds 1797600000
# HELP nicflash_last_update_exit_status Exit status of the last firmware update run.
# TYPE nicflash_last_update_exit_status gauge
nicflash_last_update_exit_status 0
# HELP nicflash_last_update_info The last firmware update run: mode, outcome, nicflash version, package build version.
# TYPE nicflash_last_update_info gauge
nicflash_last_update_info{mode="update",outcome="success",version="1.0.64",build_version="7.14a.1.2b"} 1
# HELP nicflash_last_update_success_timestamp_seconds When the last firmware update run that ended with exit status 0 and no image write held back by the skip marker finished.
# TYPE nicflash_last_update_success_timestamp_seconds gauge
nicflash_last_update_success_timestamp_seconds 1797600000
nicflash_skip_marker 0
nicflash_reboot_required{broken 1
other_program_metric 7
nicflash_adapter_info{index="0",mac="0010180BSOLETE",device_id="7A10",model="3810",driver_version="1.7.4"} 1
PROM
