// The driver gate shared by the CRC check and the configuration operations.
#include "adapters/driver_gate.h"

#include "adapters/eligibility.h"
#include "base/text_format.h"
#include "log/update_log.h"
#include "nicflash/results_words.h"

// Turns the answer of is_valid_driver into a results word or into messages. Both functions treat
// any answer other than 0 and 1 as an adapter that is down.
const char* driverGateResult(const Device* dev) {
  switch (is_valid_driver(dev)) {
    case 0:
      return nullptr;
    case 1:
      return kIneligibleDownlevelDriver;
    default:
      return kIneligibleAdapterDown;
  }
}

bool passesDriverGate(const Device* dev, const DriverGateTexts& texts) {
  const char* mac = dev->szMAC.c_str();
  switch (is_valid_driver(dev)) {
    case 0:
      return true;
    case 1:
      consoleUnlessSilent(strprintf(texts.downlevelConsole, mac));
      // Written in silent mode too; only the console text depends on that setting.
      writetoLog(strprintf(texts.downlevelLog, mac), false);
      return false;
    default:
      consoleUnlessSilent(strprintf(texts.downConsole, mac));
      writetoLog(strprintf(texts.downLog, mac), false);
      return false;
  }
}
