// The ordered refusal groups: the run lock directory, then the package's own faults.
#include "main/refusals.h"

#include "base/control_bytes.h"
#include "base/text_format.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "main/verified_package.h"
#include "nicflash/results_words.h"
#include "safety/package_safety.h"

namespace {

constexpr const char* kRunLockUnsafe =
    "Error! The run lock directory %s is not safe (%s); no firmware update can run.\n";

std::vector<std::string> runLockFaults(const RefusalContext& context) {
  if (context.lock.state != RunLockState::kUnsafe) return {};
  return {strprintf(kRunLockUnsafe, context.lockDir.c_str(), context.lock.reason.c_str())};
}

// A line as it is told: the names in it are another party's, so their control bytes are
// masked; the line end is the message's own.
std::string toldLine(const std::string& line) {
  if (line.empty() || line.back() != '\n') return controlBytesAsQuestionMarks(line);
  return controlBytesAsQuestionMarks(line.substr(0, line.size() - 1)) + "\n";
}

// A group's faults refuse the run: its lines go to the log and, unless silent, the
// console, and its error to the results file.
bool refused(const char* error, const std::vector<std::string>& lines) {
  if (lines.empty()) return false;
  for (const std::string& line : lines) writeRefusalLine(toldLine(line), true);
  recordRefusal(error);
  return true;
}

}  // namespace

bool passRefusalChecks(const RefusalContext& context) {
  if (refused(kErrorRunLockUnsafe, runLockFaults(context))) return false;
  // The package directory, unsafe temporary names, the flash tool: as nicflash-package
  // checks them.
  for (const PackageFaultGroup& group : packageFaultGroups()) {
    if (refused(group.error, group.faults(context.toolPath.c_str()))) return false;
  }
  // Trusted keys, signature, manifest syntax, required names, owner and mode, checksums.
  return passPackageVerification(context.root, context.updateMode);
}
