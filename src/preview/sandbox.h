// Running nicflash for one simulated host in a sandbox of its own (bubblewrap): no
// network, no other process, no machine directory but a read-only /usr, fresh tmpfs on
// /tmp, /run and /var/log, and a scratch copy of the package in that /tmp with the
// simulated flash tool in place of the real one and the simulated management library.
#pragma once

#include <string>
#include <vector>

#include "preview/inventory.h"
#include "preview/package_entries.h"

namespace preview {

// The program that builds every sandbox.
inline constexpr const char* kSandboxProgram = "/usr/bin/bwrap";
// The first argument that makes the preview the sandbox's own first process.
inline constexpr const char* kInSandboxFlag = "--in-sandbox";

// A management library in the package would be the real one: never copied.
inline constexpr const char* kLibraryPrefix = "libzvmapi";

// The limits of each host's run, set inside its sandbox before the run starts. The
// processes count every process of user 65534, in every sandbox of the preview at once:
// kRunProcessesPerHost times the jobs.
inline constexpr long kRunCpuSeconds = 10;                  // RLIMIT_CPU, then SIGXCPU
inline constexpr long kRunCpuGraceSeconds = 2;              // and SIGKILL after this much more
inline constexpr long kRunFileBytes = 32L << 20;            // RLIMIT_FSIZE, then SIGXFSZ
inline constexpr long kRunProcessesPerHost = 64;            // RLIMIT_NPROC, times the jobs
inline constexpr long kRunAddressSpaceBytes = 2048L << 20;  // RLIMIT_AS, unsanitized builds only
// The sandbox's tmpfs sizes; /tmp also holds the scratch copies, and gets their size on top.
inline constexpr long kTmpBytes = 64L << 20;
inline constexpr long kRunDirBytes = 8L << 20;
inline constexpr long kLogDirBytes = 64L << 20;
inline constexpr long kDevBytes = 1L << 20;
// A host name longer than the kernel keeps is cut; one it refuses is this.
inline constexpr size_t kHostNameLimit = 64;
inline constexpr const char* kFallbackHostName = "nicflash-preview";

// The host reasons of the limits that stop a run.
inline constexpr const char* kResultsTooLarge = "the run's results file is too large";
inline constexpr const char* kCpuLimitExceeded = "the run exceeded its CPU time limit";
inline constexpr const char* kFileLimitExceeded = "the run exceeded its file size limit";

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
  int jobs = 1;                           // sandboxes at once, for the process limit
};

// The run of one host, as the sandbox reports it.
struct SandboxResult {
  std::string error;    // the preview itself failed; empty otherwise
  int exitStatus = -1;  // nicflash's exit status, -1 when it died by a signal
  int signal = 0;
  std::string resultsText;  // the run's results file (korvfwup-last.json); empty when none
  std::string stderrTail;   // the end of what the run wrote on standard error
};

// What a sandbox's result holds at most, as the helper writes it: the bounds of each part.
inline constexpr size_t kStderrTail = 4096;
inline constexpr size_t kMaxErrorBytes = 4096;
inline constexpr size_t kMaxSandboxResultBytes = kMaxResultsBytes + kStderrTail + kMaxErrorBytes + 256;

// The name a host's sandbox gets: cut to kHostNameLimit bytes, kFallbackHostName when
// empty.
std::string sandboxHostName(const std::string& host);

// Whether a sandbox can be built here (root first gives up its rights); false with the
// reason.
bool probeSandbox(std::string* err);

// In a child process just forked for the host: gives up root, builds the sandbox with the
// scratch package and the host's name, runs nicflash there with `machine` as the
// simulated machine, writes the encoded SandboxResult to outFd and ends the process.
// Never returns.
[[noreturn]] void runSandbox(const SandboxSetup& setup, const std::string& machine, const std::string& host,
                             int outFd);

// Inside the sandbox (argv: program, kInSandboxFlag, result descriptor, process limit,
// nicflash's arguments): runs the scratch package's nicflash under the run's limits and
// writes the encoded result to the descriptor. Returns the exit status of the helper.
int runInSandbox(int argc, char** argv);

// The helper's wire format: each part of a result with its length, nothing else.
std::string encodeSandboxResult(const SandboxResult& result);
// The result from the bytes a sandbox wrote; an error result when they are not one
// (anything but one whole encoded result, each part within its bound).
SandboxResult decodeSandboxResult(const std::string& bytes);

}  // namespace preview
