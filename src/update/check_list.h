// The per-bus update checklist, alive for the whole process.
#pragma once

#include <cstdint>

#include "nicflash/check_list.h"
#include "nicflash/device.h"

extern CheckListEntry checkList[maxNumberOfDevices];

// Every entry gets busNo -1 (the end mark) and bUpdated false.
void ResetCheckList();
// Records each bus of the list once, in list order; a record without a bus is left out.
int RefineTheList(const DeviceHeadTail* list);  // always 1
// True when a function on this bus was updated successfully this run.
bool IsUpdatedBefore(int32_t bus);
int UpdateCheckList(int32_t bus);  // 1 when an entry was marked
