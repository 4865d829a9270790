// The flash tool's exit codes as results file outcomes.
#include "exec/tool_results.h"

#include "exec/tool_commands.h"
#include "log/run_results.h"
#include "nicflash/results_words.h"

const char* imageResult(int exitCode, bool stampForce) {
  switch (exitCode) {
    case kToolDone:
      return kImageUpdated;
    case kToolDoneAfterReboot:
      return kImageUpdatedRebootNeeded;
    case kToolNoUpdateNeeded:
      return kImageNotNeeded;
    case kToolNotWritten:
      // Code 70 is a failure only when the write had to be forced; otherwise the image simply did
      // not need it.
      return stampForce ? kImageFailed : kImageNotNeeded;
    default:
      return kImageFailed;
  }
}

// Codes 35 and 70 have no special meaning for a configuration step: unlike in imageResult, both
// give kStepFailed.
const char* configResult(int exitCode) {
  if (exitCode == kToolDone) return kStepDone;
  if (exitCode == kToolDoneAfterReboot) return kStepDoneRebootNeeded;
  return kStepFailed;
}

void recordConfigStep(const Device* dev, const char* name, int exitCode) {
  if (exitCode == kToolDoneAfterReboot) recordRebootRequired();
  recordOperation(dev, name, configResult(exitCode), exitCode);
}
