// Running nicflash for simulated hosts in sandboxes (bubblewrap): no network, no other
// process, no machine directory but a read-only /usr. Each sandbox runs its hosts one
// after another, every host in namespaces of its own inside it (processes, mounts, host
// name, IPC) with fresh tmpfs on /tmp, /run, /var/log and /dev, and its own scratch
// package (preview/scratch_package.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "preview/inventory.h"
#include "preview/package_entries.h"
#include "preview/sandbox_wire.h"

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
// Each host's tmpfs sizes; /tmp also holds the scratch package's copies, and gets their
// size on top.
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

// One sandbox as the preview holds it: it takes a host's request, runs the host, writes
// the host's result, and takes the next, until its requests end.
struct Sandbox {
  pid_t pid = -1;     // the sandbox program, leader of a process group of its own
  int requests = -1;  // where the preview writes each host's request
  int results = -1;   // where it reads each host's result
  int messages = -1;  // what the sandbox program said, in a memory file
};

// The name a host's sandbox gets: cut to kHostNameLimit bytes, kFallbackHostName when
// empty.
std::string sandboxHostName(const std::string& host);

// Whether a sandbox can be built here (root first gives up its rights); false with the
// reason.
bool probeSandbox(std::string* err);

// Starts a sandbox for `setup`'s runs in a child process, which gives up root once the
// scratch package is staged. A sandbox that cannot be built answers the first request
// with the reason, or ends its results without answering.
bool startSandbox(const SandboxSetup& setup, Sandbox* sandbox, std::string* err);
// Hands the next host to an idle sandbox; false when the sandbox is gone.
bool sendHost(const Sandbox& sandbox, const HostRequest& request);
// Ends a sandbox (killing every process it holds first with `kill`) and says why it
// ended, for a host it gave no result: what the sandbox program said last, or how it
// ended.
std::string endSandbox(Sandbox* sandbox, bool kill);

// Inside the sandbox (argv: program, kInSandboxFlag, request descriptor, result
// descriptor, process limit, scratch bytes, the count of scratch files, each one's
// argument, then nicflash's arguments): runs every requested host in namespaces of its
// own and writes each encoded result to the result descriptor. Returns the exit status
// of the helper.
int runInSandbox(int argc, char** argv);

}  // namespace preview
