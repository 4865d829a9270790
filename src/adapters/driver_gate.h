// The driver gate in front of a command on an adapter: the adapters a check or a setting
// must not touch, and what it says of them.
#pragma once

#include "nicflash/device.h"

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
