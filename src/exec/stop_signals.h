// The operator's stop signals (SIGINT, SIGTERM, SIGHUP): a run notes them and stops after
// the command that is running; the commands it starts never receive them.
#pragma once

#include <signal.h>

// From here to the end of the process the stop signals are held (blocked) and only noted,
// and every child starts with them ignored, so a Ctrl-C, a kill or a lost session never
// cuts a flash tool command short. A stop signal that was already ignored when the process
// started (nohup) stays ignored and is never noted. SIGPIPE is ignored as well: writes to a
// console that went away fail instead of ending the run. Later calls do nothing.
void holdStopSignals();

// Notes every stop signal that has arrived and not been noted yet, writing its notice to
// the console (also when silent) and the log. True once any stop signal has been noted.
bool runInterrupted();

// The first stop signal noted, 0 while there is none.
int firstStopSignal();

// What the command runner needs to start and wait for a child.
struct ChildSignalSetup {
  bool held = false;  // holdStopSignals has run
  sigset_t stop;      // the stop signals held (empty before holdStopSignals)
  sigset_t mask;      // the child's signal mask: the process's own at start
  sigset_t defaults;  // signals the child gets back at their default action
};
const ChildSignalSetup& childSignalSetup();

// Notes one stop signal that the runner took while waiting, with its notice.
void noteStopSignal(int sig);

// Back to the state before holdStopSignals, nothing noted; for tests.
void releaseStopSignalsForTesting();
