// The stop signals (every signal whose default action ends a process, bar the faults a
// process raises itself): a run notes them and stops after the command that is running;
// the commands it starts never receive those a terminal or a lost session sends the group.
#pragma once

#include <signal.h>

// True for a stop signal: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
// SIGPWR, SIGVTALRM, SIGPROF, SIGIO, SIGSTKFLT and the real-time signals.
bool isStopSignal(int sig);

// From here to the end of the process the stop signals are held (blocked) and only noted.
// Every child starts with SIGHUP, SIGINT, SIGQUIT and SIGTERM ignored and every other
// signal at its default action, so a Ctrl-C, a Ctrl-\, a kill or a lost session never cuts
// a flash tool command short. A stop signal that was already ignored when the process
// started (nohup) stays ignored and is never noted. SIGPIPE is ignored as well: writes to a
// console that went away fail instead of ending the run. Later calls do nothing.
void holdStopSignals();

// Notes every stop signal that has arrived and not been noted yet, writing its notice to
// the console (also when silent) and the log. True once any stop signal has been noted.
bool runInterrupted();

// The first stop signal noted, 0 while there is none.
int firstStopSignal();

// The run's work is done from here on (its last flash tool command has ended): a stop
// signal first noted later no longer interrupts it. Signals still pending count as later.
void passCleanUpBoundary();
// True when a stop signal was noted before the clean-up boundary (notes pending ones first).
bool stoppedBeforeCleanUp();

// What the command runner needs to start and wait for a child.
struct ChildSignalSetup {
  bool held = false;  // holdStopSignals has run
  sigset_t stop;      // the stop signals held (empty before holdStopSignals)
  sigset_t mask;      // the child's signal mask: the process's own at start
};
const ChildSignalSetup& childSignalSetup();

// The signals every child starts with ignored.
inline constexpr int kChildIgnoredSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Notes one stop signal that the runner took while waiting, with its notice.
void noteStopSignal(int sig);

// Back to the state before holdStopSignals, nothing noted; for tests.
void releaseStopSignalsForTesting();
