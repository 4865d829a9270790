// NVRAM CRC check of every adapter of a list.
#pragma once

#include "nicflash/device.h"

// Returns 0 when every adapter's check ran and passed, 1 otherwise (including
// "y" not writable, downlevel driver, adapter down).
int perform_crc_check(const DeviceHeadTail* list, const char* toolPath);
