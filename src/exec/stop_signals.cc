// Holding and noting the stop signals for the rest of the run.
#include "exec/stop_signals.h"

#include <cstdio>
#include <string>

#include "base/text_format.h"
#include "log/update_log.h"

namespace {

constexpr const char* kNotice =
    "\n*** Signal %d received: the run stops after the current command. Do not power off or reset "
    "the system. ***\n";
constexpr int kFixedStopSignals[] = {SIGHUP,  SIGINT, SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                                     SIGALRM, SIGPWR, SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT};

ChildSignalSetup g_setup = [] {
  ChildSignalSetup setup;
  sigemptyset(&setup.stop);
  sigemptyset(&setup.mask);
  return setup;
}();
int g_firstSignal = 0;
bool g_boundaryPassed = false;
bool g_stoppedBeforeBoundary = false;
// The dispositions at start, for the tests' way back.
struct sigaction g_startActions[NSIG];
bool g_pipeIgnoredHere = false;

bool ignoredNow(int sig) {
  struct sigaction current {};
  sigaction(sig, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

void ignore(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

}  // namespace

bool isStopSignal(int sig) {
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return true;
  for (int stop : kFixedStopSignals) {
    if (sig == stop) return true;
  }
  return false;
}

void holdStopSignals() {
  if (g_setup.held) return;
  sigprocmask(SIG_SETMASK, nullptr, &g_setup.mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!isStopSignal(sig)) continue;
    sigaction(sig, nullptr, &g_startActions[sig]);
    if (!ignoredNow(sig)) sigaddset(&g_setup.stop, sig);
  }
  sigaction(SIGPIPE, nullptr, &g_startActions[SIGPIPE]);
  sigprocmask(SIG_BLOCK, &g_setup.stop, nullptr);
  // The group's signals are ignored as well as held, because a child inherits an ignored
  // signal and nothing else. Held first: Linux keeps a blocked signal pending even when it
  // is ignored, so each one that arrives from now on is still there to be noted.
  for (int sig : kChildIgnoredSignals) {
    if (sigismember(&g_setup.stop, sig)) ignore(sig);
  }
  g_pipeIgnoredHere = !ignoredNow(SIGPIPE);
  if (g_pipeIgnoredHere) ignore(SIGPIPE);
  g_setup.held = true;
}

bool runInterrupted() {
  if (g_setup.held) {
    const struct timespec now = {0, 0};
    int sig;
    while ((sig = sigtimedwait(&g_setup.stop, nullptr, &now)) > 0) noteStopSignal(sig);
  }
  return g_firstSignal != 0;
}

int firstStopSignal() { return g_firstSignal; }

void passCleanUpBoundary() {
  if (g_boundaryPassed) return;
  g_boundaryPassed = true;
  g_stoppedBeforeBoundary = g_firstSignal != 0;
}

bool stoppedBeforeCleanUp() {
  runInterrupted();
  return g_boundaryPassed ? g_stoppedBeforeBoundary : g_firstSignal != 0;
}

const ChildSignalSetup& childSignalSetup() { return g_setup; }

void noteStopSignal(int sig) {
  if (g_firstSignal == 0) g_firstSignal = sig;
  const std::string notice = strprintf(kNotice, sig);
  // On the console at once, silent or not: the operator must know the run heard him.
  consoleWrite(notice);
  std::fflush(stdout);
  writetoLog(notice, false);
}

void releaseStopSignalsForTesting() {
  if (g_setup.held) {
    // Pending ones are dropped, not delivered at their default action.
    const struct timespec now = {0, 0};
    while (sigtimedwait(&g_setup.stop, nullptr, &now) > 0) {
    }
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sigismember(&g_setup.stop, sig)) sigaction(sig, &g_startActions[sig], nullptr);
    }
    if (g_pipeIgnoredHere) sigaction(SIGPIPE, &g_startActions[SIGPIPE], nullptr);
    sigprocmask(SIG_SETMASK, &g_setup.mask, nullptr);
  }
  sigemptyset(&g_setup.stop);
  g_setup.held = false;
  g_firstSignal = 0;
  g_boundaryPassed = false;
  g_stoppedBeforeBoundary = false;
}
