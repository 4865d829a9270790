// Appending, counting and releasing adapter records.
#pragma once

#include <cstdint>

#include "nicflash/device.h"

// Appends a new record; on allocation failure reports and leaves the list unchanged.
void addDevicetoList(DeviceHeadTail* list, const char* didText, const char* macText, uint32_t busNo);
// Frees every record, deleting each one's listing file (named by szMAC). Null is allowed.
void emptyList(DeviceHeadTail* list);
int getDeviceCount(const DeviceHeadTail* list);
// emptyList, then frees the list record and sets the pointer to null.
void releaseList(DeviceHeadTail*& list);
// Frees records and list record without deleting any file (lists that own no listing files).
void freeListKeepFiles(DeviceHeadTail*& list);
