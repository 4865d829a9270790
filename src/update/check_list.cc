// The per-bus checklist: the functions of one PCI bus are updated once per run.
#include "update/check_list.h"

namespace {

constexpr int32_t kEndOfEntries = -1;

// Index of the entry holding `bus`, else of the end entry; maxNumberOfDevices when
// every entry is in use and none holds it.
int findEntry(int32_t bus) {
  int i = 0;
  while (i < maxNumberOfDevices && checkList[i].busNo != kEndOfEntries && checkList[i].busNo != bus) ++i;
  return i;
}

// The array starts out empty, as after a reset, so no bus 0 is ever taken as recorded.
[[maybe_unused]] const bool g_emptyAtStart = (ResetCheckList(), true);

}  // namespace

CheckListEntry checkList[maxNumberOfDevices];

void ResetCheckList() {
  for (CheckListEntry& entry : checkList) entry = CheckListEntry{kEndOfEntries, false};
}

int RefineTheList(const DeviceHeadTail* list) {
  if (list == nullptr) return 1;
  for (const Device* dev = list->head; dev != nullptr; dev = dev->next) {
    // A bus the library never filled (0xFFFFFFFF) reads as the end mark and is not recorded.
    auto bus = static_cast<int32_t>(dev->busNo);
    if (bus == kEndOfEntries) continue;
    int i = findEntry(bus);
    if (i < maxNumberOfDevices && checkList[i].busNo == kEndOfEntries)
      checkList[i] = CheckListEntry{bus, false};
  }
  return 1;
}

bool IsUpdatedBefore(int32_t bus) {
  for (int i = 0; i < maxNumberOfDevices && checkList[i].busNo != kEndOfEntries; ++i) {
    if (checkList[i].busNo == bus && checkList[i].bUpdated) return true;
  }
  return false;
}

int UpdateCheckList(int32_t bus) {
  for (int i = 0; i < maxNumberOfDevices && checkList[i].busNo != kEndOfEntries; ++i) {
    if (checkList[i].busNo == bus && !checkList[i].bUpdated) {
      checkList[i].bUpdated = true;
      return 1;
    }
  }
  return 0;
}
