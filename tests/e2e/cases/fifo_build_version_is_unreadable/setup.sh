# BuildVersion.txt is a FIFO nobody writes to: reading it would block for ever.
mkfifo BuildVersion.txt
