// Driver and firmware eligibility of an adapter for an update.
#pragma once

#include "nicflash/device.h"

int is_valid_driver(const Device* dev);    // 0 eligible, 1 downlevel driver, 2 adapter down
int is_valid_firmware(const Device* dev);  // 0 eligible, 1 too far downlevel, 2 corrupted

// Driver version ordering: dot-separated parts, leading number first, then the rest
// as text ignoring case; a missing part is lower. <0, 0, >0 like strcmp.
int compareDriverVersions(const char* a, const char* b);
