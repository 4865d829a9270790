// The management firmware's wake-on-LAN link speed, set on one model after every update.
#include "config/wol_speed.h"

#include <algorithm>
#include <cstdio>

#include "adapters/driver_gate.h"
#include "base/text_format.h"
#include "config/outcome_report.h"
#include "exec/command_runner.h"
#include "exec/stop_signals.h"
#include "exec/tool_commands.h"
#include "exec/tool_results.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "nicflash/adapter_ids.h"

namespace {

// Applies one fixed configuration setting to the adapters of a single model, found by their PCI
// ids. A matching adapter must also pass the driver gate before the command runs; one that is
// turned away gets the gate's result recorded under the same step name instead. Nothing is
// returned to the caller, so outcomes are visible only in the console, the log and the recorded
// steps.
constexpr const char* kSetting = "-mfw_wol_speed 5";
constexpr const char* kStep = "wol-speed";
constexpr const char* kOpening = "Applying configuration update for device %s";
constexpr const char* kPassedLine = "*** Successfully applied configuration update on device %s ***\n\n";
constexpr const char* kRebootLine =
    "*** Successfully applied configuration update on device %s (reboot required) ***\n\n";
constexpr const char* kFailedLine = "\n\n !!! Error applying configuration update on device %s !!!\n\n";
constexpr DriverGateTexts kGateTexts = {
    "Applying configuration update for device %s\t---> failed (downlevel driver)\n",
    "\n\n!!! Error applying configuration update on device %s, downlevel driver !!!\n\n",
    "Applying configuration update for device %s\t---> failed (adapter is down)\n",
    "\n\n!!! Error applying configuration update on device %s, adapter is down !!!\n\n",
};

// All four ids have to match. Vendor and subsystem vendor are both compared with the chip vendor's
// id, so a board with another subsystem vendor is left out even if its subsystem id is in the
// list.
bool isWolModel(const Device* dev) {
  const auto& ids = kAdapterIds.wol_subsystem_ids;
  return dev->did == kAdapterIds.wol_device_id && dev->vid == kAdapterIds.chip_vendor_id &&
         dev->svid == kAdapterIds.chip_vendor_id && std::find(ids.begin(), ids.end(), dev->ssid) != ids.end();
}

void applyWolSpeed(const Device* dev, const char* toolPath) {
  const char* mac = dev->szMAC.c_str();
  int code = convert_return_code(
      runWithProgress(strprintf(kOpening, mac), cmdConfig(toolPath, dev->szMAC, kSetting)));
  // The success flag is dropped on purpose of the void interface: a failed setting neither stops
  // the walk nor reaches the caller.
  reportConfigOutcome(code,
                      {strprintf(kPassedLine, mac), strprintf(kRebootLine, mac), strprintf(kFailedLine, mac)},
                      MarkerRule::kUnlessSilent);
  recordConfigStep(dev, kStep, code);
}

}  // namespace

void set_mfw_wol_link_speed_to_1g(const DeviceHeadTail* list, const char* toolPath) {
  for (const Device* dev = list != nullptr ? list->head : nullptr; dev != nullptr; dev = dev->next) {
    // Asked before the model test, so after a stop no further adapter reaches the gate, which
    // would otherwise still record a result for it.
    if (runInterrupted()) return;
    if (!isWolModel(dev)) continue;
    if (passesDriverGate(dev, kGateTexts)) {
      applyWolSpeed(dev, toolPath);
    } else {
      recordOperation(dev, kStep, driverGateResult(dev), std::nullopt);
    }
  }
}
