// The ordered refusal groups: the run lock directory, the package's own faults, then the
// package verification.
#include "main/refusals.h"

#include "base/control_bytes.h"
#include "base/text_format.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "main/verified_package.h"
#include "nicflash/results_words.h"
#include "safety/package_safety.h"
#include "verify/refusal_lines.h"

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

// The finding of a group whose faults are lines: a refusal when there is any.
RefusalFinding findingOf(const char* error, const std::vector<std::string>& faults) {
  RefusalFinding finding;
  if (faults.empty()) return finding;
  finding.error = error;
  for (const std::string& line : boundedRefusalLines(faults)) finding.lines.push_back(toldLine(line));
  return finding;
}

RefusalFinding runLockGroup(const RefusalContext& context) {
  return findingOf(kErrorRunLockUnsafe, runLockFaults(context));
}

// The package directory, unsafe temporary names, the flash tool: as nicflash-package checks them.
RefusalFinding packageFaultsGroup(const RefusalContext& context) {
  for (const PackageFaultGroup& group : packageFaultGroups()) {
    RefusalFinding finding = findingOf(group.error, group.faults(context.toolPath.c_str()));
    if (finding.error != nullptr) return finding;
  }
  return {};
}

RefusalFinding packageVerificationGroup(const RefusalContext& context) {
  return packageVerificationFinding(context.root, context.updateMode);
}

}  // namespace

const std::vector<RefusalGroup>& refusalGroups() {
  // Later groups assume the earlier ones passed: a package is only judged in a directory
  // that nobody else can change, with a flash tool that nobody else can change.
  static const std::vector<RefusalGroup> groups = {
      {"run lock directory", runLockGroup},
      {"package directory, temporary names and flash tool", packageFaultsGroup},
      {"package verification", packageVerificationGroup},
  };
  return groups;
}

bool passRefusalChecks(const RefusalContext& context) {
  for (const RefusalGroup& group : refusalGroups()) {
    const RefusalFinding finding = group.check(context);
    if (finding.error == nullptr) {
      for (const std::string& line : finding.lines) writetoLog(line, false);
      continue;
    }
    for (const std::string& line : finding.lines) writeRefusalLine(line, true);
    recordRefusal(finding.error);
    return false;
  }
  return true;
}
