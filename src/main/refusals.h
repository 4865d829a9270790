// The faults that refuse a run before it changes anything, checked as an ordered list of
// groups right after the run lock is taken: only the first group that has any is told.
#pragma once

#include <string>
#include <vector>

#include "main/run_lock.h"

// What the checks look at.
struct RefusalContext {
  RunLock lock;             // as takeRunLock left it
  std::string lockDir;      // the run lock directory, as the refusal names it
  std::string toolPath;     // the flash tool, as the run starts it from the package directory
  std::string root;         // where /etc and /var/lib are ("" is the real root)
  bool updateMode = false;  // a verified package's seq is recorded
};

// Checks the groups in order (the run lock directory, then packageFaultGroups()) and stops
// at the first with a fault: its lines go to the log and, unless silent, the console, and
// its error to the results file. Then the package's verification, whose groups follow
// these. True when none has any, so the run may go on.
bool passRefusalChecks(const RefusalContext& context);
