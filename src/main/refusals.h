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

// What one group found: a refusal's error and lines (each a whole message, sorted where
// there are several, control bytes of names masked, bounded), or, when it passed, lines
// for the log alone.
struct RefusalFinding {
  const char* error = nullptr;  // null: the group passed
  std::vector<std::string> lines;
};

// One group of faults, checked in the order of refusalGroups().
struct RefusalGroup {
  const char* name;  // what it judges, for the reader of the table
  RefusalFinding (*check)(const RefusalContext& context);
};

// The run lock directory, the package's own faults (packageFaultGroups()), then the
// package verification (trusted keys, signature, manifest syntax, entry kinds, required
// names, owner and mode, checksums), which records the package in the results file.
const std::vector<RefusalGroup>& refusalGroups();

// Checks the groups in order and stops at the first that refuses: its lines go to the log
// and, unless silent, the console, and its error to the results file; a group that passes
// may leave lines in the log. True when none refuses, so the run may go on.
bool passRefusalChecks(const RefusalContext& context);
