// The firmware update of every adapter of the list.
#pragma once

#include "nicflash/device.h"

// 0 all good, 1 image failure or corrupted firmware or dump failure,
// 172 driver or adapter state, -1 build version unreadable.
int updateDevices(DeviceHeadTail* list, const char* toolPath, const char* family);
