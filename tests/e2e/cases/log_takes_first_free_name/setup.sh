# Logs of earlier runs: korvfwup.log and korvfwup002.log are taken, 001 is free.
mkdir -p /var/log/Veskor_Support
printf 'earlier run\n' >/var/log/Veskor_Support/korvfwup.log
printf 'run before that\n' >/var/log/Veskor_Support/korvfwup002.log
