// Completing device records with PCI identity and driver version from the library.
#pragma once

#include "nicflash/device.h"

// True when the library delivered its adapter array. list may be null or empty.
bool get_nic_info(DeviceHeadTail* list);
