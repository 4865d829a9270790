// The default run's update of every adapter function, one bus at a time.
#include "update/update_sequence.h"

#include <strings.h>

#include <cstdint>
#include <optional>
#include <string>

#include "adapters/eligibility.h"
#include "base/text_format.h"
#include "exec/command_runner.h"
#include "exec/stop_signals.h"
#include "exec/tool_commands.h"
#include "exec/tool_results.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "nicflash/exit_status.h"
#include "nicflash/globals.h"
#include "nicflash/results_words.h"
#include "update/build_stamp.h"
#include "update/check_list.h"
#include "update/crc_check.h"
#include "update/image_update.h"
#include "update/vendor_vpd.h"

namespace {

constexpr const char* kOpening = "\nUpdating Korvane %s adapters.\n";
constexpr const char* kDriverVersion = "\nThe device driver version for %s is %s.\n";
constexpr const char* kIbType = "ib";

struct IneligibleRow {
  const char* console;
  const char* log;
  int status;
  const char* eligibility;  // as the results file names it
};

constexpr IneligibleRow kDownlevelDriver = {"Updating %s failed, downlevel driver\t---> Update failed\n",
                                            "\n\n!!! Error updating firmware on %s, downlevel driver !!!\n\n",
                                            kExitAdapterState, kIneligibleDownlevelDriver};
constexpr IneligibleRow kAdapterDown = {"Updating %s failed, adapter is down\t---> Update failed\n",
                                        "!!! Error updating firmware on %s, adapter is down !!!\n",
                                        kExitAdapterState, kIneligibleAdapterDown};
constexpr IneligibleRow kFirmwareTooOld = {
    "Updating %s requires the DOS tool\t---> Update failed\n",
    "\n\n!!! Error updating firmware on %s because the installed firmware is too far downlevel. "
    "You must use the DOS bootable version of this firmware update tool to update this device. !!!\n\n",
    kExitAdapterState, kIneligibleFirmwareTooOld};
constexpr IneligibleRow kFirmwareCorrupted = {
    "Updating %s failed, firmware corrupted\t---> Update failed\n",
    "!!! Error updating firmware on %s because the installed firmware is corrupted. "
    "Contact Veskor support. !!!\n",
    kExitFailed, kIneligibleFirmwareCorrupted};

struct ImageStep {
  std::string Device::*version;
  const char* type;
};

constexpr ImageStep kImageSteps[] = {
    {&Device::szBootCode, "bc"}, {&Device::szMFW, "mfw1"},    {&Device::szIPMI, "ipmi"},
    {&Device::szMBA, "mba"},     {&Device::szL2T, "l2t"},     {&Device::szUMP, "ump"},
    {&Device::szNCSI, "ncsi"},   {&Device::szISCSI, kIbType},
};

struct IscsiCfgRemoval {
  const char* cfgName;
  const char* removed;
  const char* failed;
  const char* step;  // the results file's name of the removal
};

constexpr IscsiCfgRemoval kIscsiCfgRemovals[] = {
    {"isb_cfg", "*** iscsi cfg removed successfully ***\n", "*** iscsi cfg removal failed ***\n",
     "isb_cfg-delete"},
    {"isb_cfg2", "*** iscsi cfg2 removed successfully ***\n", "*** iscsi cfg2 removal failed ***\n",
     "isb_cfg2-delete"},
};

// The row for the first non-zero answer, driver before firmware; null when eligible.
const IneligibleRow* ineligibleRow(int driverAnswer, int firmwareAnswer) {
  if (driverAnswer == 1) return &kDownlevelDriver;
  if (driverAnswer == 2) return &kAdapterDown;
  if (firmwareAnswer == 1) return &kFirmwareTooOld;
  if (firmwareAnswer == 2) return &kFirmwareCorrupted;
  return nullptr;
}

void reportIneligible(const IneligibleRow& row, const Device* dev) {
  const char* mac = dev->szMAC.c_str();
  consoleUnlessSilent(strprintf(row.console, mac));
  writetoLog(strprintf(row.log, mac), false);
}

// The removals report their own outcome; the iSCSI image is written either way.
void removeIscsiConfigurations(const Device* dev, const char* toolPath) {
  for (const IscsiCfgRemoval& removal : kIscsiCfgRemovals) {
    if (runInterrupted()) return;
    int code = convert_return_code(SYSTEM(cmdDeleteIscsiCfg(toolPath, dev->szMAC, removal.cfgName)));
    bool removed = code == kToolDone || code == kToolDoneAfterReboot;
    writetoLog(removed ? removal.removed : removal.failed, true);
    recordConfigStep(dev, removal.step, code);
  }
}

// Sets the run status to 1 for each image that fails; later images are still tried,
// unless a stop signal came.
void updateImages(Device* dev, const char* toolPath, int& status) {
  for (const ImageStep& step : kImageSteps) {
    if (isNotAvailable(dev->*step.version)) continue;
    if (runInterrupted()) return;
    if (bool_iscsi_fix && strcasecmp(step.type, kIbType) == 0) removeIscsiConfigurations(dev, toolPath);
    if (runInterrupted()) return;
    if (!updateFirmware(dev, step.type, toolPath)) status = kExitFailed;
  }
}

// From the stamp to the adapter's closing: what follows a successful VPD-V0 dump. Each
// step that starts a command first looks for a stop signal.
void updateAdapter(Device* dev, const char* toolPath, const std::string& buildVersion,
                   const IneligibleRow* ineligible, int& status) {
  if (runInterrupted()) return;
  writeBuildStamp(dev, toolPath, buildVersion);
  if (runInterrupted()) return;
  if (ineligible != nullptr) {
    reportIneligible(*ineligible, dev);
    status = ineligible->status;
  } else {
    updateImages(dev, toolPath, status);
  }
  if (runInterrupted()) return;
  // Once the run has failed, every later adapter gets the check and its bus stays open.
  if (status != kExitOk) {
    crcCheckAdapter(dev, toolPath);
  } else {
    UpdateCheckList(static_cast<int32_t>(dev->busNo));
  }
}

}  // namespace

int updateDevices(DeviceHeadTail* list, const char* toolPath, const char* family) {
  int status = kExitOk;
  writetoLog(strprintf(kOpening, family), true);
  for (Device* dev = list != nullptr ? list->head : nullptr; dev != nullptr; dev = dev->next) {
    if (runInterrupted()) break;
    if (IsUpdatedBefore(static_cast<int32_t>(dev->busNo))) {
      recordUpdateSkipped(dev);
      continue;
    }
    int driverAnswer = is_valid_driver(dev);
    int firmwareAnswer = is_valid_firmware(dev);
    const IneligibleRow* ineligible = ineligibleRow(driverAnswer, firmwareAnswer);
    recordUpdateStart(dev, ineligible != nullptr ? ineligible->eligibility : kEligible);
    writetoLog(strprintf(kDriverVersion, dev->szMAC.c_str(), dev->szDriverVer.c_str()), false);

    if (hasVendorVpdModel(dev)) correctVendorVpdData(dev, toolPath);
    if (runInterrupted()) {
      recordUpdateEndedEarly(dev);
      break;
    }

    std::optional<std::string> buildVersion = getBuildVer();
    if (!buildVersion) {
      recordUpdateEndedEarly(dev);
      return kUpdateEndedEarly;
    }
    recordBuildVersion(*buildVersion);
    showBuildVersion(*buildVersion);
    if (memorizeVPDVOForAdapter(dev, toolPath) != 0) {
      recordUpdateEndedEarly(dev);
      // A failed dump stays for the next run to replace, but an interrupted run leaves
      // none of its files behind.
      if (runInterrupted()) deleteFile(getVPDV0TempFileName(dev));
      return kExitFailed;
    }
    recordStampBefore(dev, stampOnCard(dev));
    updateAdapter(dev, toolPath, *buildVersion, ineligible, status);
    deleteFile(getVPDV0TempFileName(dev));
    if (runInterrupted()) {
      recordUpdateEndedEarly(dev);
      break;
    }
  }
  return status;
}
