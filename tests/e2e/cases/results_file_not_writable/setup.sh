# A directory stands where the results file would go: the run says so at its end and
# keeps its exit status.
mkdir -p /var/log/Veskor_Support/korvfwup.json/held
