// What the flash tool's exit codes mean in the results file.
#pragma once

#include "nicflash/device.h"

// An image write's exit code: "updated" (0), "updated-reboot-needed" (95), "not-needed"
// (35, and 70 unless the stamp forced the write), "failed" (any other).
const char* imageResult(int exitCode, bool stampForce);
// A configuration step's exit code: "done" (0), "done-reboot-needed" (95), "failed".
const char* configResult(int exitCode);

// Records configuration step `name` of dev with its exit code; 95 also marks the run as
// needing a reboot.
void recordConfigStep(const Device* dev, const char* name, int exitCode);
