// The one place that runs shell command lines, and its small helpers.
#pragma once

#include <string>

// Runs a command line through /bin/sh and returns the raw wait status
// (-1 when no shell could be started).
using ShellRunner = int (*)(const char* command);

// Replaces the shell for tests; nullptr restores the real one. Returns the previous runner.
ShellRunner setShellRunner(ShellRunner runner);
// The real shell: flushes standard output first, then /bin/sh -c command as system() runs
// it, with the stop signals kept from the child (exec/shell_child.h).
int runThroughShell(const char* command);

// Logs the command, runs it (or skips an image write when the marker is present),
// prints and logs the return code. Returns the raw wait status; 0 when skipped. Once a stop
// signal (exec/stop_signals.h) has arrived, also one not noted yet, it starts nothing and
// returns -1 with no message but the signal's notice.
int SYSTEM(const char* command);
int SYSTEM(const std::string& command);
// The same, telling in *skipped whether the skip marker held the command back.
int SYSTEM(const char* command, bool* skipped);

// The shape of every operation on an adapter: the progress text (no line end; the caller's
// result marker completes the console line) to log and console, its line end to the log
// only, the console flushed so the text shows while the tool runs, then SYSTEM(command).
int runWithProgress(const std::string& progress, const std::string& command);

// Raw wait status to exit code: the code of a normal exit, 128 + signal for a
// death by signal, 127 when no shell ran (-1).
int convert_return_code(int raw);

// Removes a file of the current directory through the shell, when it exists; also after a
// stop signal, since that is the interrupted run's clean-up. A file still there afterwards
// gets a warning in the log and a place in the results file's files_left.
void deleteFile(const char* path);
void deleteFile(const std::string& path);
