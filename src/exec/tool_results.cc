// The flash tool's exit codes as results file outcomes.
#include "exec/tool_results.h"

#include "exec/tool_commands.h"
#include "log/run_results.h"

const char* imageResult(int exitCode, bool stampForce) {
  switch (exitCode) {
    case kToolDone:
      return "updated";
    case kToolDoneAfterReboot:
      return "updated-reboot-needed";
    case kToolNoUpdateNeeded:
      return "not-needed";
    case kToolNotWritten:
      return stampForce ? "failed" : "not-needed";
    default:
      return "failed";
  }
}

const char* configResult(int exitCode) {
  if (exitCode == kToolDone) return "done";
  if (exitCode == kToolDoneAfterReboot) return "done-reboot-needed";
  return "failed";
}

void recordConfigStep(const Device* dev, const char* name, int exitCode) {
  if (exitCode == kToolDoneAfterReboot) recordRebootRequired();
  recordOperation(dev, name, configResult(exitCode), exitCode);
}
