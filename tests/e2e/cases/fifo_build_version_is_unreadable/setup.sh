mkfifo BuildVersion.txt
