# A FIFO, a character device and a block device at temporary names: each is named,
# nothing runs and nothing is deleted. A link at another name is no concern.
mkfifo y
mknod nv.bak c 1 3
mknod 001018EB0004_VPD_V0_Data1.log b 7 0
printf 'decoy\n' >decoy
ln -s decoy notes.txt
