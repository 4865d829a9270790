// NVRAM CRC check of every adapter of a list, or of one adapter.
#pragma once

#include "nicflash/device.h"

// Returns 0 when every adapter's check ran and passed, 1 otherwise (including
// "y" not writable, downlevel driver, adapter down).
int perform_crc_check(const DeviceHeadTail* list, const char* toolPath);
// The same check of one adapter record (null: the frame without a check); reads only
// szMAC, szDID and szDriverVer, and leaves every file of the record in place.
int crcCheckAdapter(const Device* dev, const char* toolPath);
