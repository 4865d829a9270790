// The one place that runs shell command lines, and its small helpers.
#pragma once

#include <string>

// Runs a command line through /bin/sh and returns the raw wait status
// (-1 when no shell could be started).
using ShellRunner = int (*)(const char* command);

// Replaces the shell for tests; nullptr restores the real one. Returns the previous runner.
ShellRunner setShellRunner(ShellRunner runner);
int runThroughShell(const char* command);

// Logs the command, runs it (or skips an image write when the marker is present),
// prints and logs the return code. Returns the raw wait status; 0 when skipped. After a
// stop signal (exec/stop_signals.h) it starts nothing and returns -1 without a message.
int SYSTEM(const char* command);
int SYSTEM(const std::string& command);

// The shape of every operation on an adapter: the progress text (no line end; the caller's
// result marker completes the console line) to log and console, its line end to the log
// only, the console flushed so the text shows while the tool runs, then SYSTEM(command).
int runWithProgress(const std::string& progress, const std::string& command);

// Raw wait status to exit code: the code of a normal exit, 128 + signal for a
// death by signal, 127 when no shell ran (-1).
int convert_return_code(int raw);

// Removes a file of the current directory through the shell, when it exists; also after a
// stop signal, since that is the interrupted run's clean-up.
void deleteFile(const char* path);
void deleteFile(const std::string& path);

// True when the skip marker "/tmp/" + name is a regular file (not a link)
// owned by root or by us, and readable.
bool is_file_present(const char* name);
// 1 when the path can be opened for reading, else 0.
int file_exists(const char* path);

// Directory that stands for "/tmp/" in is_file_present; tests point it elsewhere.
void setTmpDirForTesting(const std::string& dirWithSlash);

bool createQuitFile();            // writes "q\n" to "q"
bool create_yes_response_file();  // writes "y\n" to "y"

void displayInfo1A(const char* command);
void displayInfo1B(const char* command, int raw);
void displayInfo1C(const char* command);
