// The one place that starts a child process: /bin/sh with a command line.
#include "exec/shell_child.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iterator>
#include <vector>

#include "exec/stop_signals.h"

extern char** environ;

namespace {

constexpr const char* kShellPath = "/bin/sh";
constexpr int kNoShellStatus = 127 << 8;
constexpr const char* kChildSearchPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
// How long one look for the child's end may last: only a process that ignores SIGCHLD
// (inherited) gets no wake-up at the child's end and waits for it in steps of this.
constexpr long kWaitStepNs = 100L * 1000 * 1000;

// Until the child has ended; every stop signal that arrives meanwhile is noted at once,
// while the child runs on.
int waitForChild(pid_t pid, const sigset_t& stop) {
  sigset_t wake = stop;
  sigaddset(&wake, SIGCHLD);
  const struct timespec step = {0, kWaitStepNs};
  for (;;) {
    // SIGCHLD is held since before the start, so a child that has already ended has
    // left it pending and this returns at once.
    int sig = sigtimedwait(&wake, nullptr, &step);
    if (sig > 0 && sig != SIGCHLD) {
      noteStopSignal(sig);
      continue;
    }
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
  }
}

// The process's environment with the one search path every child gets, whatever the
// caller's: a missing or planted rm must not decide what root runs or leaves behind.
std::vector<char*> childEnvironment() {
  std::vector<char*> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "PATH=", 5) != 0) env.push_back(*entry);
  }
  env.push_back(const_cast<char*>(kChildSearchPath));
  env.push_back(nullptr);
  return env;
}

}  // namespace

int runShellChild(const char* command) {
  const ChildSignalSetup& setup = childSignalSetup();
  // SIGCHLD is held to wake the wait.
  sigset_t childEnd;
  sigemptyset(&childEnd);
  sigaddset(&childEnd, SIGCHLD);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &childEnd, &before);
  // The group's signals reach the child ignored, the only way a disposition is inherited;
  // held ones are ignored here already, the others only while the child lives.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction saved[std::size(kChildIgnoredSignals)] = {};
  for (size_t i = 0; i < std::size(kChildIgnoredSignals); ++i) {
    sigaction(kChildIgnoredSignals[i], &ignore, &saved[i]);
  }
  sigset_t defaults;
  sigfillset(&defaults);
  for (int sig : kChildIgnoredSignals) sigdelset(&defaults, sig);
  // Blocked stop signals are not the child's business: it gets the mask the process had.
  const sigset_t& childMask = setup.held ? setup.mask : before;

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&attributes, &childMask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  char shellName[] = "sh";
  char shellOption[] = "-c";
  char* const argv[] = {shellName, shellOption, const_cast<char*>(command), nullptr};
  std::vector<char*> env = childEnvironment();
  pid_t pid = 0;
  int status = kNoShellStatus;
  if (posix_spawn(&pid, kShellPath, nullptr, &attributes, argv, env.data()) == 0) {
    status = waitForChild(pid, setup.stop);
  }
  posix_spawnattr_destroy(&attributes);

  for (size_t i = 0; i < std::size(kChildIgnoredSignals); ++i) {
    sigaction(kChildIgnoredSignals[i], &saved[i], nullptr);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  // A stop signal that came with the child's end is noted before its return code shows.
  runInterrupted();
  return status;
}
