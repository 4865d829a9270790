# A directory where the metrics file goes: the rename over it fails.
mkdir -p /var/lib/prometheus/node-exporter/nicflash.prom/in-the-way
