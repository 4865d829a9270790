// "-ncsienable" / "-ncsidisable".
#pragma once

#include "nicflash/device.h"

void set_ncsi_firmware(const DeviceHeadTail* list, const char* toolPath, bool enable);
