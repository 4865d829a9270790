// The ordered refusal groups: the run lock directory, then the package's own faults.
#include "main/refusals.h"

#include "base/text_format.h"
#include "exec/package_safety.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "main/verified_package.h"
#include "nicflash/results_words.h"

namespace {

constexpr const char* kRunLockUnsafe =
    "Error! The run lock directory %s is not safe (%s); no firmware update can run.\n";

std::vector<std::string> runLockFaults(const RefusalContext& context) {
  if (context.lock.state != RunLockState::kUnsafe) return {};
  return {strprintf(kRunLockUnsafe, context.lockDir.c_str(), context.lock.reason.c_str())};
}

std::vector<std::string> packageDirectoryGroup(const RefusalContext& context) {
  return packageDirectoryFaults(context.toolPath.c_str());
}

std::vector<std::string> temporaryNameGroup(const RefusalContext&) { return temporaryNameFaults(); }

std::vector<std::string> flashToolGroup(const RefusalContext& context) {
  return flashToolFaults(context.toolPath.c_str());
}

}  // namespace

const std::vector<RefusalGroup>& refusalGroups() {
  // Later groups assume the earlier ones passed: a tool is only judged in a package
  // directory that nobody else can change.
  static const std::vector<RefusalGroup> groups = {
      {kErrorRunLockUnsafe, runLockFaults},
      {kErrorPackageDirectoryUnsafe, packageDirectoryGroup},
      {kErrorUnsafePackageFile, temporaryNameGroup},
      {kErrorUntrustedFlashTool, flashToolGroup},
  };
  return groups;
}

bool passRefusalChecks(const RefusalContext& context) {
  for (const RefusalGroup& group : refusalGroups()) {
    const std::vector<std::string> lines = group.faults(context);
    if (lines.empty()) continue;
    for (const std::string& line : lines) writeRefusalLine(line, true);
    recordRefusal(group.error);
    return false;
  }
  // Trusted keys, signature, manifest syntax, required names, owner and mode, checksums.
  return passPackageVerification(context.root, context.updateMode);
}
