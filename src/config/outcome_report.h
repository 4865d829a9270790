// The shared reporting of the configuration operations: a command's three-way outcome
// and the driver gate in front of a command.
#pragma once

#include <string>

#include "nicflash/device.h"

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

// An operation's texts for adapters it must not touch; formats taking the MAC address.
struct DriverGateTexts {
  const char* downlevelConsole;  // is_valid_driver 1
  const char* downlevelLog;
  const char* downConsole;  // is_valid_driver 2
  const char* downLog;
};

// True when is_valid_driver accepts the adapter. Otherwise writes the answer's console
// text (unless silent) and then its log text, and returns false.
bool passesDriverGate(const Device* dev, const DriverGateTexts& texts);
// Why the gate holds an adapter back, as the results file names it: "downlevel-driver"
// or "adapter-down" (null when it passes).
const char* driverGateResult(const Device* dev);
