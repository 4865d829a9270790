// The order of a run: log, command line, banner, MAC correction, discovery, operation, exit status.
#include "main/run_driver.h"

#include <string>

#include "adapters/device_list.h"
#include "adapters/discovery.h"
#include "adapters/nic_info.h"
#include "adapters/partition_mac.h"
#include "config/crc_check.h"
#include "config/mfw_disable.h"
#include "config/ncsi_switch.h"
#include "config/wol_speed.h"
#include "exec/command_runner.h"
#include "exec/package_safety.h"
#include "inventory/reports.h"
#include "log/update_log.h"
#include "main/command_line.h"
#include "nicflash/globals.h"
#include "update/check_list.h"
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

constexpr int kModeUsage = 3;
constexpr int kModeInvalid = 4;

constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusNoAdapters = 171;
constexpr int kStatusAdapterState = 172;

// The run's own choices beside the global flags; only one is set in a run.
struct RunChoice {
  bool versionReport = false;
  bool disableMfw = false;
  bool crcCheck = false;
  bool ncsiEnable = false;
  bool dirReport = false;
  bool iscsiCfgVersion = false;
};

RunChoice setModeFlags(int mode) {
  RunChoice choice;
  // clang-format off
  switch (mode) {
    case 0: bSilent = false; bForce = false; break;
    case 1: bSilent = true; bForce = false; break;
    case 2: choice.versionReport = true; break;
    case 5: choice.disableMfw = true; break;
    case 6: choice.crcCheck = true; break;
    case 7: bSilent = false; bForce = true; break;
    case 8: bSilent = true; bForce = true; break;
    case 9: bool_set_ncsi = true; choice.ncsiEnable = true; break;
    case 10: bool_set_ncsi = true; choice.ncsiEnable = false; break;
    case 11: bSilent = false; bForce = true; bool_iscsi_fix = true; break;
    case 12: bSilent = false; choice.dirReport = true; break;
    case 13: bSilent = false; choice.iscsiCfgVersion = true; break;
    case 14: bSilent = false; bForce = true; break;
    default: break;
  }
  // clang-format on
  return choice;
}

void writeBanner() { writetoLogf(true, kBanner, pVer); }

// A missing second list still gets its (empty) table.
void showVersions(const DeviceHeadTail* list) {
  static const DeviceHeadTail kEmpty;
  displayFwVersions(list != nullptr ? list : &kEmpty);
}

// Every result but 0 is a failure: 172 keeps its meaning, the rest (1, or an early
// end such as an unreadable build version) must not close as a completed update.
int updateResultToStatus(int result) {
  if (result == 0) return kStatusOk;
  if (result == kStatusAdapterState) return kStatusAdapterState;
  return kStatusFailed;
}

int runUpdate(DeviceHeadTail*& list, std::string& toolPath) {
  showVersions(list);
  int result = updateDevices(list, toolPath.c_str(), kFamily);
  set_mfw_wol_link_speed_to_1g(list, toolPath.c_str());
  releaseList(list);
  int status = updateResultToStatus(result);

  // The second look shows what the adapters carry now; its outcome does not count.
  list = getDevices(kFamily, toolPath);
  get_nic_info(list);
  showVersions(list);
  releaseList(list);

  // Never claim a saved log that lost messages.
  const char* closing = kErrorsOccurred;
  if (status == kStatusOk) closing = bLogIncomplete ? kUpdateCompleteLogIncomplete : kUpdateComplete;
  writetoLogf(true, closing, szFwuplog.c_str());
  return status;
}

// From discovery to the end of the operation. The list is left to the caller when the
// run stops before an operation.
int runOperation(const RunChoice& choice, DeviceHeadTail*& list) {
  std::string toolPath;
  list = getDevices(kFamily, toolPath);
  if (list == nullptr) {
    writetoLogf(true, kErrorsOccurred, szFwuplog.c_str());
    return kStatusNoAdapters;
  }
  if (!get_nic_info(list)) {
    writetoLogf(true, kNoDriverInfo, szFwuplog.c_str());
    return kStatusFailed;
  }
  ResetCheckList();
  RefineTheList(list);

  int status = kStatusOk;
  if (choice.iscsiCfgVersion) {
    display_iscsicfg_versions(list);
  } else if (choice.dirReport) {
    perform_dir_command(list);
  } else if (choice.versionReport) {
    displayFwVersions(list);
  } else if (choice.disableMfw) {
    disableManagementFirmware(list, toolPath.c_str());
  } else if (choice.crcCheck) {
    status = perform_crc_check(list, toolPath.c_str());
  } else if (bool_set_ncsi) {
    set_ncsi_firmware(list, toolPath.c_str(), choice.ncsiEnable);
  } else {
    return runUpdate(list, toolPath);
  }
  releaseList(list);
  return status;
}

}  // namespace

int runNicflash(int argc, const char* const* argv) { return runNicflashWithLogRoot("", argc, argv); }

int runNicflashWithLogRoot(const std::string& logRoot, int argc, const char* const* argv) {
  // Started before anything else, so that every run leaves a log.
  initLogFileAt(logRoot);
  int mode = processCmdLine(argc, argv);
  if (mode == kModeUsage) {
    displayUsage();
    return kStatusOk;
  }
  if (mode == kModeInvalid) {
    writeBanner();
    writetoLog(kIncorrectUsage, true);
    return kStatusFailed;
  }
  RunChoice choice = setModeFlags(mode);
  writeBanner();

  if (fix_max_if_duplicate() == 1) {
    writetoLog(kRebootFrame, true);
    writetoLog(kDuplicateMacs, true);
    writetoLog(kRebootFrame, true);
    return kStatusFailed;
  }
  writetoLog(kNoDuplicateMacs, true);

  // Nothing may run as root through a planted link or a tool that others can change.
  if (checkPackage(flashToolPath().c_str()) != PackageRefusal::none) return kStatusFailed;
  if (!createQuitFile()) return kStatusFailed;
  DeviceHeadTail* list = nullptr;
  int status = runOperation(choice, list);
  deleteFile("q");
  releaseList(list);
  return status;
}
