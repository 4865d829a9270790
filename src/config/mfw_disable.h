// "-nomfw": switching off IPMI, UMP and NCSI firmware on every adapter.
#pragma once

#include "nicflash/device.h"

void disableManagementFirmware(const DeviceHeadTail* list, const char* toolPath);
void disable_management_firmware_log(int exitCode, const char* label, const char* mac);
