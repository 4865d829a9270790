// Running nicflash for one simulated host in a private mount namespace: tmpfs on /tmp,
// /var/log and /run/lock, a scratch copy of the package in that /tmp with the simulated
// flash tool in place of the real one, and the simulated management library.
#pragma once

#include <string>
#include <vector>

namespace preview {

// How a run is kept from the machine.
enum class Isolation {
  kMountNamespace,  // as root, a mount namespace only
  kUserNamespace,   // the caller's user mapped to root in a user namespace of its own
  kDroppedRoot,     // root first becomes an unprivileged user, then as kUserNamespace
};

// What every host's run shares.
struct SandboxSetup {
  std::string packageDir;   // read only, never written
  std::string nicflash;     // the program to run, copied into the scratch package
  std::string simTool;      // simulated vtrflsh2
  std::string simLibrary;   // simulated libzvmapi.so.6
  std::vector<std::string> arguments;  // nicflash's command line after the program name
  Isolation isolation = Isolation::kUserNamespace;
};

// The run of one host, as the sandbox reports it.
struct SandboxResult {
  std::string error;        // the preview itself failed; empty otherwise
  int exitStatus = -1;      // nicflash's exit status, -1 when it died by a signal
  int signal = 0;
  std::string resultsText;  // the run's results file (korvfwup-last.json); empty when none
  std::string stderrTail;   // the end of what the run wrote on standard error
};

// Whether the namespaces of that isolation can be made here; false with the reason.
bool probeSandbox(Isolation isolation, std::string* err);

// In a child process just forked for the host: builds the namespace and the scratch
// package, runs nicflash there with `machine` as the simulated machine, writes the
// encoded SandboxResult to outFd and ends the process. Never returns.
[[noreturn]] void runSandbox(const SandboxSetup& setup, const std::string& machine, int outFd);

// The result from the bytes a sandbox wrote; an error result when they cannot be read.
SandboxResult decodeSandboxResult(const std::string& bytes);

}  // namespace preview
