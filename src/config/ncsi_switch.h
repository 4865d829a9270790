// "-ncsienable" / "-ncsidisable".
#pragma once

#include "nicflash/device.h"

// Switches NCSI on (enable) or off on every adapter whose szNCSI is not "NA", reporting
// each outcome; the markers show in silent mode too. The list may be null. True when no
// command failed.
bool set_ncsi_firmware(const DeviceHeadTail* list, const char* toolPath, bool enable);
