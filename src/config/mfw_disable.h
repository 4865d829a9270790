// "-nomfw": switching off IPMI, UMP and NCSI firmware on every adapter.
#pragma once

#include "nicflash/device.h"

// For each adapter, one "cfg" command per IPMI, UMP and NCSI version other than "NA"
// (in that order), each with its reported outcome. The list may be null. True when no
// command failed.
bool disableManagementFirmware(const DeviceHeadTail* list, const char* toolPath);
// Writes the result line and marker of one command from its exit code (label "IPMI",
// "UMP" or "NCSI"); the markers show in silent mode too. True unless it failed.
bool disable_management_firmware_log(int exitCode, const char* label, const char* mac);
