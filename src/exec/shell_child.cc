// The one place that starts a child process: /bin/sh with a command line.
#include "exec/shell_child.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "exec/stop_signals.h"

extern char** environ;

namespace {

constexpr const char* kShellPath = "/bin/sh";
constexpr int kNoShellStatus = 127 << 8;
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

}  // namespace

int runShellChild(const char* command) {
  const ChildSignalSetup& setup = childSignalSetup();
  // SIGCHLD is held to wake the wait; SIGQUIT (and SIGINT, unless held) are ignored here
  // and given back to the child at their default, as system() does.
  sigset_t childEnd;
  sigemptyset(&childEnd);
  sigaddset(&childEnd, SIGCHLD);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &childEnd, &before);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction oldQuit {};
  struct sigaction oldInt {};
  sigaction(SIGQUIT, &ignore, &oldQuit);
  const bool intHeld = sigismember(&setup.stop, SIGINT) == 1;
  if (!intHeld) sigaction(SIGINT, &ignore, &oldInt);

  sigset_t defaults = setup.defaults;
  if (oldQuit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
  if (!intHeld && oldInt.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
  // The held stop signals reach the child ignored and not blocked, as an ignored signal
  // reaches a child of the shell; everything else as the process had it at start.
  const sigset_t& childMask = setup.held ? setup.mask : before;

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&attributes, &childMask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  char shellName[] = "sh";
  char shellOption[] = "-c";
  char* const argv[] = {shellName, shellOption, const_cast<char*>(command), nullptr};
  pid_t pid = 0;
  int status = kNoShellStatus;
  if (posix_spawn(&pid, kShellPath, nullptr, &attributes, argv, environ) == 0) {
    status = waitForChild(pid, setup.stop);
  }
  posix_spawnattr_destroy(&attributes);

  if (!intHeld) sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  // A stop signal that came with the child's end is noted before its return code shows.
  runInterrupted();
  return status;
}
