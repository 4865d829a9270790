# A run lock directory that another user owns (and so could empty or fill at will).
mkdir -m 0700 /run/nicflash
chown 65534:65534 /run/nicflash
