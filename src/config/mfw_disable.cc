// "-nomfw": one configuration command per management firmware that an adapter carries.
#include "config/mfw_disable.h"

#include <cstdio>
#include <string>

#include "base/text_format.h"
#include "config/outcome_report.h"
#include "exec/command_runner.h"
#include "exec/stop_signals.h"
#include "exec/tool_commands.h"
#include "exec/tool_results.h"
#include "log/update_log.h"

namespace {

// Turns off up to three kinds of management firmware on each adapter of a list, with one tool
// command per kind. A table of kinds drives the inner loop, which reads the adapter's version for
// that kind, skips it when it is not available and runs the command otherwise. The raw status is
// converted once, and the same exit code then goes to the reported outcome and to the recorded
// step.
constexpr const char* kFailedLine = " !!! Error disabling management firmware (%s) on device %s !!!\n\n";
constexpr const char* kRebootLine =
    "*** Successfully disabled management firmware (%s) on device %s (reboot required) ***\n\n";
constexpr const char* kPassedLine = "*** Successfully disabled management firmware (%s) on device %s ***\n\n";

// The member pointer lets one loop read a different version field for each row. `opening` is a
// format with a single %s, filled with the adapter's MAC.
struct FirmwareKind {
  std::string Device::*version;
  const char* label;
  const char* opening;
  const char* setting;
  const char* step;  // the results file's name of the command
};

// Handled in this order; NCSI goes off through the general management switch.
constexpr FirmwareKind kKinds[] = {
    {&Device::szIPMI, "IPMI", "Disabling management firmware (IPMI) for %s", "-ipmi 0", "ipmi-off"},
    {&Device::szUMP, "UMP", "Disabling management firmware (UMP) for %s", "-ump 0", "ump-off"},
    {&Device::szNCSI, "NCSI", "Disabling management firmware (NCSI) for %s", "-mgmt 0", "mgmt-off"},
};

}  // namespace

bool disableManagementFirmware(const DeviceHeadTail* list, const char* toolPath) {
  bool allDone = true;
  for (const Device* dev = list != nullptr ? list->head : nullptr; dev != nullptr; dev = dev->next) {
    for (const FirmwareKind& kind : kKinds) {
      if (isExactlyNotAvailable(dev->*kind.version)) continue;
      // Asked just before a command would start, so a stop makes the result false even when the
      // earlier commands all passed.
      if (runInterrupted()) return false;
      int raw = runWithProgress(strprintf(kind.opening, dev->szMAC.c_str()),
                                cmdConfig(toolPath, dev->szMAC, kind.setting));
      int code = convert_return_code(raw);
      // A failure is only remembered: the remaining kinds and adapters still get their commands.
      // Exit code 95 (reboot required) counts as done here.
      if (!disable_management_firmware_log(code, kind.label, dev->szMAC.c_str())) allDone = false;
      recordConfigStep(dev, kind.step, code);
    }
  }
  return allDone;
}

// The markers ignore silent mode: the operator of "-nomfw" must see every result.
bool disable_management_firmware_log(int exitCode, const char* label, const char* mac) {
  // The braces follow the field order of OutcomeLines: done, after reboot, failed. Swapping two
  // would still compile and log the wrong outcome.
  return reportConfigOutcome(exitCode,
                             {strprintf(kPassedLine, label, mac), strprintf(kRebootLine, label, mac),
                              strprintf(kFailedLine, label, mac)},
                             MarkerRule::kAlwaysShown);
}
