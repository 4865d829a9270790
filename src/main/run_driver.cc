// The order of a run: log, command line, banner, MAC correction, discovery, operation, exit status.
#include "main/run_driver.h"

#include <sys/stat.h>

#include <string>

#include "adapters/device_list.h"
#include "adapters/discovery.h"
#include "adapters/nic_info.h"
#include "adapters/partition_mac.h"
#include "base/text_format.h"
#include "config/mfw_disable.h"
#include "config/ncsi_switch.h"
#include "config/wol_speed.h"
#include "exec/command_runner.h"
#include "exec/response_files.h"
#include "exec/stop_signals.h"
#include "inventory/reports.h"
#include "log/metrics_file.h"
#include "log/results_file.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "main/command_line.h"
#include "main/refusals.h"
#include "main/run_lock.h"
#include "main/run_modes.h"
#include "nicflash/exit_status.h"
#include "nicflash/globals.h"
#include "nicflash/package_files.h"
#include "nicflash/results_words.h"
#include "update/check_list.h"
#include "update/crc_check.h"
#include "update/update_sequence.h"

namespace {

constexpr const char* kFamily = "Vantrel II";

constexpr const char* kBanner = "Veskor Ethernet Firmware Update Tool, Version %s\n\n";
constexpr const char* kIncorrectUsage = "Error! Incorrect usage of command line parameters.\n";
constexpr const char* kRebootFrame = "\n\n  ***** REBOOT REQUIRED ***** \n\n";
constexpr const char* kDuplicateMacs =
    "Duplicated MAC Addresses have been detected and corrected. Please reboot and run the update "
    "package again to continue with the flash update.\n";
constexpr const char* kNoDuplicateMacs = "No duplicate MACs found. Okay\n";
constexpr const char* kErrorsOccurred =
    "\n\nOne or more errors occurred during the firmware update process. See %s for more information.\n";
constexpr const char* kNoDriverInfo =
    "\n\nError! Failed to retrieve device driver information. Update cannot continue. See %s for more "
    "information.\n";
constexpr const char* kUpdateComplete =
    "\n\nUpdate complete. The firmware update log has been saved in %s.\n";
constexpr const char* kUpdateCompleteLogIncomplete =
    "\n\nUpdate complete, but the firmware update log %s is incomplete (the disk may be full).\n";

constexpr const char* kRunBusy =
    "Error! Another firmware update run (process %d) is in progress. Try again when it has finished.\n";
constexpr const char* kHolderGone =
    "The process %d that took the run lock has ended; a command it started still holds it.\n";
constexpr const char* kNoRunLock = "Warning: unable to take the run lock %s: %s\n";
constexpr const char* kInterrupted =
    "\n\nThe run was interrupted by signal %d. See %s for more information.\n";

void writeBanner() { writetoLogf(true, kBanner, pVer); }

// A missing second list still gets its (empty) table.
void showVersions(const DeviceHeadTail* list) {
  static const DeviceHeadTail kEmpty;
  displayFwVersions(list != nullptr ? list : &kEmpty);
}

// Every result but 0 is a failure: 172 keeps its meaning, the rest (1, or an early
// end such as an unreadable build version) must not close as a completed update.
int updateResultToStatus(int result) {
  if (result == kExitOk) return kExitOk;
  if (result == kExitAdapterState) return kExitAdapterState;
  return kExitFailed;
}

int runUpdate(DeviceHeadTail*& list, std::string& toolPath) {
  showVersions(list);
  int result = updateDevices(list, toolPath.c_str(), kFamily);
  set_mfw_wol_link_speed_to_1g(list, toolPath.c_str());
  releaseList(list);
  // An interrupted run ends without the second look; its closing comes at the very end.
  if (runInterrupted()) return kExitFailed;
  int status = updateResultToStatus(result);

  // The second look shows what the adapters carry now; its outcome does not count.
  list = getDevices(kFamily, toolPath);
  // A stop signal during the second look: no table, and no closing that claims completion.
  // One after it only gets its notice: the update is done.
  const bool stopped = runInterrupted();
  passCleanUpBoundary();
  if (!stopped) {
    recordRediscovery(list);
    get_nic_info(list);
    showVersions(list);
  }
  releaseList(list);
  if (stopped) return kExitFailed;

  // Never claim a saved log that lost messages.
  const char* closing = kErrorsOccurred;
  if (status == kExitOk) closing = bLogIncomplete ? kUpdateCompleteLogIncomplete : kUpdateComplete;
  writetoLogf(true, closing, szFwuplog.c_str());
  return status;
}

// The operation of a non-update run over the completed list; its run status.
int runReport(const RunMode& row, const DeviceHeadTail* list, const char* toolPath) {
  switch (row.operation) {
    case RunOperation::kIscsiCfgVersionReport:
      display_iscsicfg_versions(list);
      break;
    case RunOperation::kDirReport:
      perform_dir_command(list);
      break;
    case RunOperation::kVersionReport:
      displayFwVersions(list);
      break;
    // Switching management firmware is a security step: a failed command fails the run.
    case RunOperation::kDisableMfw:
      return disableManagementFirmware(list, toolPath) ? kExitOk : kExitFailed;
    case RunOperation::kCrcCheck:
      return perform_crc_check(list, toolPath);
    case RunOperation::kNcsiSwitch:
      return set_ncsi_firmware(list, toolPath, row.ncsiEnable) ? kExitOk : kExitFailed;
    default:
      break;
  }
  return kExitOk;
}

// From discovery to the end of the operation. The list is left to the caller when the
// run stops before an operation.
int runOperation(const RunMode& row, DeviceHeadTail*& list) {
  std::string toolPath;
  list = getDevices(kFamily, toolPath);
  recordDiscovery(list);
  // A list cut short by a stop signal is only released.
  if (runInterrupted()) return kExitFailed;
  // The listing was the run's last command: it ends as it would have, signal or not.
  if (list == nullptr) {
    passCleanUpBoundary();
    writetoLogf(true, kErrorsOccurred, szFwuplog.c_str());
    return kExitNoAdapters;
  }
  if (!get_nic_info(list)) {
    passCleanUpBoundary();
    writetoLogf(true, kNoDriverInfo, szFwuplog.c_str());
    return kExitFailed;
  }
  ResetCheckList();
  RefineTheList(list);
  if (runInterrupted()) return kExitFailed;

  if (row.operation == RunOperation::kUpdate) return runUpdate(list, toolPath);
  int status = runReport(row, list, toolPath.c_str());
  // One noted by the end of the operation's last command still interrupts the run.
  passCleanUpBoundary();
  releaseList(list);
  return status;
}

// From the partition MAC correction to the clean-up after the operation.
int runFromMacCorrection(const RunMode& row, const char*& outcome) {
  if (fix_max_if_duplicate() == 1) {
    writetoLog(kRebootFrame, true);
    writetoLog(kDuplicateMacs, true);
    writetoLog(kRebootFrame, true);
    recordRebootRequired();
    outcome = kOutcomeRebootRequired;
    return kExitFailed;
  }
  writetoLog(kNoDuplicateMacs, true);
  if (runInterrupted()) return kExitFailed;

  if (!createQuitFile()) return kExitFailed;
  DeviceHeadTail* list = nullptr;
  int status = runOperation(row, list);
  deleteFile(kListingAnswerFile);
  releaseList(list);
  return status;
}

// Every phase after the command line: the exit status, and in outcome the endings
// whose status alone does not tell them.
int runMode(const RunMode& row, const std::string& root, const char*& outcome) {
  if (row.operation == RunOperation::kRefused) {
    writeBanner();
    writetoLog(kIncorrectUsage, true);
    outcome = kOutcomeInvalidCommandLine;
    return kExitFailed;
  }
  applyRunFlags(row);
  holdStopSignals();
  writeBanner();

  const std::string lockDir = root + kRunLockDir;
  const RunLock lock = takeRunLock(lockDir);
  if (lock.state == RunLockState::kBusy) {
    writeRefusalLine(strprintf(kRunBusy, lock.holderPid), true);
    if (lock.holderGone) writetoLogf(false, kHolderGone, lock.holderPid);
    outcome = kOutcomeBusy;
    return kExitFailed;
  }
  if (lock.state == RunLockState::kUnavailable) {
    writetoLogf(false, kNoRunLock, runLockPath(lockDir).c_str(), lock.reason.c_str());
  }
  // Nothing may run as root through a planted link or a tool that others can change, and
  // a refused run has changed nothing: all this comes before the MAC correction.
  if (!passRefusalChecks({lock, lockDir, flashToolPath(), root, row.operation == RunOperation::kUpdate})) {
    return kExitFailed;
  }

  // A stop signal noted while the package was judged ends the run before it changes anything.
  int status = runInterrupted() ? kExitFailed : runFromMacCorrection(row, outcome);
  // A signal after the work was done changes no outcome; the results file still tells it.
  if (runInterrupted() && !stoppedBeforeCleanUp()) {
    recordStopSignal(firstStopSignal());
    return status;
  }
  // Every run that a stop signal reached says so last, after its clean-up.
  if (runInterrupted()) {
    writetoLogf(true, kInterrupted, firstStopSignal(), szFwuplog.c_str());
    recordStopSignal(firstStopSignal());
    outcome = kOutcomeInterrupted;
    return kExitFailed;
  }
  return status;
}

}  // namespace

int runNicflash(int argc, const char* const* argv) { return runNicflashWithLogRoot("", argc, argv); }

int runNicflashWithLogRoot(const std::string& logRoot, int argc, const char* const* argv) {
  // Files of a root run are never writable by others, whatever the caller's umask; a
  // stricter one stays. The children inherit it.
  const mode_t callerMask = umask(0);
  umask(callerMask | 022);
  recordRunStart(pVer, argc, argv);
  // Started before anything else, so that every run leaves a log.
  initLogFileAt(logRoot);
  const RunMode& row = *runModeOf(processCmdLine(argc, argv));
  if (row.operation == RunOperation::kUsage) {
    displayUsage();
    return kExitOk;
  }
  recordRunMode(row.name, row.mode, row.operation == RunOperation::kUpdate);
  const char* outcome = nullptr;
  int status = runMode(row, logRoot, outcome);
  // Last of all, so that the file tells everything the run did.
  recordRunEnd(szFwuplog, status, outcome != nullptr ? outcome : outcomeOf(status));
  writeRunMetrics(logRoot);
  writeRunResults();
  return status;
}
