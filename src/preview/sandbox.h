// Running nicflash for one simulated host in a sandbox of its own (bubblewrap): no
// network, no other process, no machine directory but a read-only /usr, fresh tmpfs on
// /tmp, /run and /var/log, and a scratch copy of the package in that /tmp with the
// simulated flash tool in place of the real one and the simulated management library.
#pragma once

#include <string>
#include <vector>

#include "preview/package_entries.h"

namespace preview {

// The program that builds every sandbox.
inline constexpr const char* kSandboxProgram = "/usr/bin/bwrap";
// The first argument that makes the preview the sandbox's own first process.
inline constexpr const char* kInSandboxFlag = "--in-sandbox";

// A management library in the package would be the real one: never copied.
inline constexpr const char* kLibraryPrefix = "libzvmapi";

// What every host's run shares.
struct SandboxSetup {
  std::string packageDir;                 // read only, never written
  std::vector<PackageFile> packageFiles;  // the package files the runs get
  std::string nicflash;                   // the program to run, copied into the scratch package
  bool hasTool = false;                   // the package holds a flash tool: the run gets the simulated one
  std::string simTool;                    // simulated vtrflsh2
  std::string simLibrary;                 // simulated libzvmapi.so.6
  std::string helper;                     // the preview program, which runs nicflash inside the sandbox
  std::vector<std::string> arguments;     // nicflash's command line after the program name
  std::string manifest;                   // the scratch package's SHA256SUMS; empty: none
};

// The run of one host, as the sandbox reports it.
struct SandboxResult {
  std::string error;    // the preview itself failed; empty otherwise
  int exitStatus = -1;  // nicflash's exit status, -1 when it died by a signal
  int signal = 0;
  std::string resultsText;  // the run's results file (korvfwup-last.json); empty when none
  std::string stderrTail;   // the end of what the run wrote on standard error
};

// Whether a sandbox can be built here (root first gives up its rights); false with the
// reason.
bool probeSandbox(std::string* err);

// In a child process just forked for the host: gives up root, builds the sandbox with the
// scratch package, runs nicflash there with `machine` as the simulated machine, writes
// the encoded SandboxResult to outFd and ends the process. Never returns.
[[noreturn]] void runSandbox(const SandboxSetup& setup, const std::string& machine, int outFd);

// Inside the sandbox (argv: program, kInSandboxFlag, result descriptor, nicflash's
// arguments): runs the scratch package's nicflash and writes the encoded result to the
// descriptor. Returns the exit status of the helper itself.
int runInSandbox(int argc, char** argv);

// The result from the bytes a sandbox wrote; an error result when they cannot be read.
SandboxResult decodeSandboxResult(const std::string& bytes);

}  // namespace preview
