// Appending, counting and releasing adapter records.
#include "adapters/device_list.h"

#include <new>

#include "exec/command_runner.h"
#include "log/update_log.h"

// Keeps adapter records in a singly linked list, where tail makes appending possible without a
// walk. An empty list is recognised by its null head. Releasing comes in two forms, with or
// without deleting the listing files, and the caller must pick the one that fits who owns them.
void addDevicetoList(DeviceHeadTail* list, const char* didText, const char* macText, uint32_t busNo) {
  Device* dev = new (std::nothrow) Device;
  if (dev == nullptr) {
    writetoLogf(true, "Error! Unable to create resources for device %s.\n", macText);
    return;
  }
  dev->szDID = didText;
  dev->szMAC = macText;
  dev->busNo = busNo;
  dev->bMbaNotPci30 = false;
  dev->bHostPci30Clp = false;
  dev->next = nullptr;
  if (list->head == nullptr) {
    list->head = dev;
  } else {
    list->tail->next = dev;
  }
  list->tail = dev;
}

void emptyList(DeviceHeadTail* list) {
  if (list == nullptr) return;
  while (list->head != nullptr) {
    Device* dev = list->head;
    // Each record's listing file lives exactly as long as the record.
    deleteFile(dev->szMAC);
    // Moves head on before the record is freed, since next lies inside it.
    list->head = dev->next;
    delete dev;
  }
  list->tail = nullptr;
}

int getDeviceCount(const DeviceHeadTail* list) {
  int count = 0;
  for (const Device* dev = list->head; dev != nullptr; dev = dev->next) ++count;
  return count;
}

void releaseList(DeviceHeadTail*& list) {
  // A null list passes through here and through delete without effect.
  emptyList(list);
  delete list;
  list = nullptr;
}

void freeListKeepFiles(DeviceHeadTail*& list) {
  if (list == nullptr) return;
  while (list->head != nullptr) {
    Device* dev = list->head;
    list->head = dev->next;
    delete dev;
  }
  delete list;
  list = nullptr;
}
