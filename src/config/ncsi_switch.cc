// "-ncsienable" / "-ncsidisable": the management switch on every adapter with NCSI firmware.
#include "config/ncsi_switch.h"

#include <cstdio>

#include "base/text_format.h"
#include "config/outcome_report.h"
#include "exec/command_runner.h"
#include "exec/stop_signals.h"
#include "exec/tool_commands.h"
#include "exec/tool_results.h"
#include "log/update_log.h"

namespace {

// Sets the management switch to 1 or 0 on each adapter that has an NCSI version. The direction is
// resolved once into a word stem and a setting; the stem completes the messages, so "Enabl" gives
// both "Enabling" and "Enabled". Each adapter then passes through running, converting, reporting
// and recording before the next one starts.
constexpr const char* kEnableStem = "Enabl";
constexpr const char* kDisableStem = "Disabl";
constexpr const char* kEnableSetting = "-mgmt 1";
constexpr const char* kDisableSetting = "-mgmt 0";
constexpr const char* kEnableStep = "ncsi-on";
constexpr const char* kDisableStep = "ncsi-off";
constexpr const char* kOpening = "%sing management firmware (NCSI) for %s";
constexpr const char* kPassedLine = "*** Successfully %sed management firmware (NCSI) on device %s ***\n\n";
constexpr const char* kRebootLine =
    "*** Successfully %sed management firmware (NCSI) on device %s (reboot required) ***\n\n";
// "NSCI" is how the tool has always spelled it in this line.
constexpr const char* kFailedLine = " !!! Error %sing management firmware (NSCI) on device %s !!!\n\n";

}  // namespace

bool set_ncsi_firmware(const DeviceHeadTail* list, const char* toolPath, bool enable) {
  bool allDone = true;
  const char* stem = enable ? kEnableStem : kDisableStem;
  const char* setting = enable ? kEnableSetting : kDisableSetting;
  for (const Device* dev = list != nullptr ? list->head : nullptr; dev != nullptr; dev = dev->next) {
    if (isExactlyNotAvailable(dev->szNCSI)) continue;
    // Adapters after a stop are neither reported nor recorded, and the result is false whatever
    // came before.
    if (runInterrupted()) return false;
    const char* mac = dev->szMAC.c_str();
    // The report compares exit codes, not wait statuses: an exit with 95 arrives raw as 95 * 256 =
    // 24320, and only the converted 95 selects the reboot line.
    int code = convert_return_code(
        runWithProgress(strprintf(kOpening, stem, mac), cmdConfig(toolPath, dev->szMAC, setting)));
    // The markers ignore silent mode; these modes are interactive.
    if (!reportConfigOutcome(code,
                             {strprintf(kPassedLine, stem, mac), strprintf(kRebootLine, stem, mac),
                              strprintf(kFailedLine, stem, mac)},
                             MarkerRule::kAlwaysShown)) {
      allDone = false;
    }
    // Recorded for failures as well, since the loop goes on to the next adapter either way.
    recordConfigStep(dev, enable ? kEnableStep : kDisableStep, code);
  }
  return allDone;
}
