// Starting one command line through /bin/sh and waiting for it, as system() does, except
// that the stop signals stay away from the child and are noted while it runs.
#pragma once

// Runs "/bin/sh -c command" and returns the raw wait status: system()'s status for the same
// command line (exit code times 256, the signal for a death by signal; 127 times 256 when no
// shell could be started, -1 when it could not be waited for). The child gets the process's
// environment with PATH=/usr/sbin:/usr/bin:/sbin:/bin, SIGHUP, SIGINT, SIGQUIT and SIGTERM
// ignored and every other signal at its default action. While waiting, every stop signal
// that arrives is noted at once.
int runShellChild(const char* command);
