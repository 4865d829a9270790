// The management firmware's wake-on-LAN link speed, set on one model after every update.
#include "config/wol_speed.h"

#include <algorithm>
#include <cstdio>

#include "exec/command_runner.h"
#include "exec/tool_commands.h"
#include "log/text_format.h"
#include "log/update_log.h"
#include "nicflash/adapter_ids.h"
#include "nicflash/globals.h"
#include "adapters/eligibility.h"

namespace {

constexpr const char* kSetting = "-mfw_wol_speed 5";
constexpr const char* kOpening = "Applying configuration update for device %s";
constexpr const char* kFailedMarker = "\t---> failed\n";
constexpr const char* kRebootMarker = "\t---> successful (reboot required)\n";
constexpr const char* kPassedMarker = "\t---> successful\n";
constexpr const char* kPassedLine = "*** Successfully applied configuration update on device %s ***\n\n";
constexpr const char* kRebootLine =
    "*** Successfully applied configuration update on device %s (reboot required) ***\n\n";
constexpr const char* kFailedLine = "\n\n !!! Error applying configuration update on device %s !!!\n\n";
constexpr const char* kDownlevelConsole =
    "Applying configuration update for device %s\t---> failed (downlevel driver)\n";
constexpr const char* kDownlevelLog =
    "\n\n!!! Error applying configuration update on device %s, downlevel driver !!!\n\n";
constexpr const char* kDownConsole =
    "Applying configuration update for device %s\t---> failed (adapter is down)\n";
constexpr const char* kDownLog =
    "\n\n!!! Error applying configuration update on device %s, adapter is down !!!\n\n";

bool isWolModel(const Device* dev) {
  const auto& ids = kAdapterIds.wol_subsystem_ids;
  return dev->did == kAdapterIds.wol_device_id && dev->vid == kAdapterIds.chip_vendor_id &&
         dev->svid == kAdapterIds.chip_vendor_id && std::find(ids.begin(), ids.end(), dev->ssid) != ids.end();
}

void applyWolSpeed(const Device* dev, const char* toolPath) {
  const char* mac = dev->szMAC.c_str();
  int code = convert_return_code(
      runWithProgress(strprintf(kOpening, mac), cmdConfig(toolPath, dev->szMAC, kSetting)));
  if (code == kToolDone) {
    writetoLog(strprintf(kPassedLine, mac), false);
    consoleUnlessSilent(kPassedMarker);
  } else if (code == kToolDoneAfterReboot) {
    writetoLog(strprintf(kRebootLine, mac), false);
    // Even a silent run must tell the operator that a reboot is due.
    consoleWrite(kRebootMarker);
  } else {
    consoleUnlessSilent(kFailedMarker);
    writetoLog(strprintf(kFailedLine, mac), false);
  }
}

}  // namespace

void set_mfw_wol_link_speed_to_1g(const DeviceHeadTail* list, const char* toolPath) {
  for (const Device* dev = list != nullptr ? list->head : nullptr; dev != nullptr; dev = dev->next) {
    if (!isWolModel(dev)) continue;
    const char* mac = dev->szMAC.c_str();
    switch (is_valid_driver(dev)) {
      case 0:
        applyWolSpeed(dev, toolPath);
        break;
      case 1:
        consoleUnlessSilent(strprintf(kDownlevelConsole, mac));
        writetoLog(strprintf(kDownlevelLog, mac), false);
        break;
      default:
        consoleUnlessSilent(strprintf(kDownConsole, mac));
        writetoLog(strprintf(kDownLog, mac), false);
        break;
    }
  }
}
