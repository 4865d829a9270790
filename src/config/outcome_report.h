// The shared reporting of the configuration operations: a command's three-way outcome.
#pragma once

#include <string>

// Whether the "successful" and "failed" markers follow silent mode; the reboot marker
// always shows, since the operator must learn that a reboot is due.
enum class MarkerRule { kAlwaysShown, kUnlessSilent };

// The log lines of one command's outcomes, composed by the operation.
struct OutcomeLines {
  std::string done;         // exit code 0
  std::string afterReboot;  // exit code 95
  std::string failed;       // any other exit code
};

// Writes the log line and the console marker of the tool's exit code: the log line
// first, except for a failure, whose marker comes first. True when the command succeeded
// (exit code 0 or 95).
bool reportConfigOutcome(int exitCode, const OutcomeLines& lines, MarkerRule rule);
