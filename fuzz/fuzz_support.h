// What every fuzz target shares: the tool's files in the current directory, a quiet
// console and log, and a scripted flash tool whose output is the fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// Once per process: standard output and the update log go to /dev/null, the skip
// marker is looked for in the current directory, an empty "./vtrflsh2" is put there,
// and the shell is replaced by the scripted tool. Files land in the current directory
// (tools/run-fuzzers gives every target its own).
void setUp();

// The scripted tool writes `output` into the file of every command's output redirection
// (">" replaces, ">>" appends; the update log is left alone), runs "rm <file>" for real,
// and ends with exit code 0, or `writeExitCode` for the YB write command. With
// `onlyInto`, only that file gets `output`, and every other redirection gets nothing.
void setToolOutput(std::string output, int writeExitCode = 0, const char* onlyInto = nullptr);

// How many commands containing `part` the scripted tool has run since setToolOutput.
size_t commandsContaining(const std::string& part);

void check(bool condition);  // traps when false

}  // namespace fuzzsupport
