// The flash tool's NVRAM CRC check, run on an adapter after a failed update.
#include "update/crc_check.h"

#include <cstdio>

#include "adapters/driver_gate.h"
#include "base/text_format.h"
#include "exec/command_runner.h"
#include "exec/response_files.h"
#include "exec/stop_signals.h"
#include "exec/tool_commands.h"
#include "inventory/reports.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "nicflash/exit_status.h"
#include "nicflash/globals.h"
#include "nicflash/package_files.h"
#include "nicflash/results_words.h"

namespace {

// Runs the flash tool's CRC command on a whole device list or a single adapter and reduces the
// outcomes to one exit status. Both entry points go through checkFrom, which needs the yes
// response file first, then puts each adapter it reaches through the driver gate and hands those
// that pass to checkOneAdapter. A failed or gated adapter is recorded and the loop goes on, while
// an interruption ends it; either one makes the whole check fail.
constexpr const char* kStart = "\nNow starting a CRC check for each Korvane Ethernet adapter.\n";
constexpr const char* kComplete = "\nCRC check complete.\n";
// Has no newline because the failed or passed marker completes the same console line later.
constexpr const char* kPerforming = "Performing CRC check for device %s";
constexpr const char* kFailedMarker = "\t---> failed\n";
constexpr const char* kPassedMarker = "\t---> successful\n";
constexpr const char* kFailedLine = " !!! Error performing CRC check on device %s !!!\n\n";
constexpr const char* kPassedLine = "*** Successfully completed CRC check on device %s ***\n\n";
constexpr DriverGateTexts kGateTexts = {
    "Performing CRC check for device %s\t---> failed (downlevel driver)\n",
    "\n\n!!! Error performing CRC check on device %s, downlevel driver !!!\n\n",
    "Performing CRC check for device %s\t---> failed (adapter is down)\n",
    "\n\n!!! Error performing CRC check on device %s, adapter is down !!!\n\n",
};

// True when the check ran and passed.
bool checkOneAdapter(const Device* dev, const char* toolPath) {
  const char* mac = dev->szMAC.c_str();
  // The raw status decides pass or fail; the converted code goes only into the record.
  int raw = runWithProgress(strprintf(kPerforming, mac), cmdCrc(toolPath, dev->szMAC));
  recordCrcCheck(dev, raw == 0 ? kCheckPassed : kStepFailed, convert_return_code(raw));
  write_device_info_file_to_log(mac, false);
  // Only a clean exit 0 passes; 95 ("reboot required") is no pass for a check.
  if (raw != 0) {
    consoleUnlessSilent(kFailedMarker);
    writetoLog(strprintf(kFailedLine, mac), false);
    return false;
  }
  writetoLog(strprintf(kPassedLine, mac), false);
  consoleUnlessSilent(kPassedMarker);
  return true;
}

// The checks from `first` on, or of `first` alone, between the start and end texts.
int checkFrom(const Device* first, bool wholeList, const char* toolPath) {
  // Without the response file no adapter is checked or recorded, and not even the start text is
  // logged.
  if (!create_yes_response_file()) return kExitFailed;
  writetoLog(kStart, true);
  bool allPassed = true;
  // For a single adapter the step yields null, so the loop ends after one round even when
  // dev->next is set.
  for (const Device* dev = first; dev != nullptr; dev = wholeList ? dev->next : nullptr) {
    // Tested before each adapter: those not yet reached get no record, and the result is a failure
    // even if all earlier ones passed.
    if (runInterrupted()) {
      allPassed = false;
      break;
    }
    bool passed = false;
    if (passesDriverGate(dev, kGateTexts)) {
      passed = checkOneAdapter(dev, toolPath);
    } else {
      // The tool never ran for this adapter, so there is no exit code to record.
      recordCrcCheck(dev, driverGateResult(dev), std::nullopt);
    }
    allPassed = passed && allPassed;
  }
  writetoLog(kComplete, true);
  deleteFile(kCrcAnswerFile);
  return allPassed ? kExitOk : kExitFailed;
}

}  // namespace

int perform_crc_check(const DeviceHeadTail* list, const char* toolPath) {
  // A null list is treated like an empty one: no round runs, and the result is kExitOk once the
  // response file exists.
  return checkFrom(list != nullptr ? list->head : nullptr, true, toolPath);
}

int crcCheckAdapter(const Device* dev, const char* toolPath) { return checkFrom(dev, false, toolPath); }
