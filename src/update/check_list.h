// The per-bus update checklist, alive for the whole process.
#pragma once

#include <cstdint>

#include "nicflash/check_list.h"
#include "nicflash/device.h"

extern CheckListEntry checkList[maxNumberOfDevices];

void ResetCheckList();
int RefineTheList(const DeviceHeadTail* list);  // always 1
bool IsUpdatedBefore(int32_t bus);
int UpdateCheckList(int32_t bus);  // 1 when an entry was marked
