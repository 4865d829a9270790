# A user's directory planted as /run/nicflash through a link: no run may take its lock
# there, and none runs unlocked either.
mkdir /tmp/users-lock
chown 65534:65534 /tmp/users-lock
ln -s /tmp/users-lock /run/nicflash
