// Completing device records with PCI identity and driver version from the library.
#include "adapters/nic_info.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "adapters/management_library.h"
#include "log/run_results.h"
#include "log/update_log.h"

namespace {

// The library's texts are terminated within their room; never read past it.
template <size_t N>
std::string recordText(const char (&field)[N]) {
  // A field filled to its last byte without a terminator gives exactly N characters.
  return std::string(field, strnlen(field, N));
}

// Compares MAC addresses without regard to case, as the two sources may differ in it. The first
// match wins, and the pointer returned leads into the caller's array.
const ZV_PHY_NIC_ENTRY* findEntry(const ZV_PHY_NIC_ENTRY* entries, uint32_t count, const std::string& mac) {
  for (uint32_t i = 0; i < count; ++i) {
    if (strcasecmp(recordText(entries[i].macAddress).c_str(), mac.c_str()) == 0) return &entries[i];
  }
  return nullptr;
}

void mergeEntry(const ZVmapi& api, const ZV_PHY_NIC_ENTRY& entry, Device* dev) {
  std::unique_ptr<ZV_ADAPTER_INFO_EX[]> info = allocateRecords<ZV_ADAPTER_INFO_EX>(1);
  bool identified = false;
  if (info != nullptr) {
    // The record starts zero-filled, and the library needs the version to accept it.
    info[0].structVersion = kZVmapiInfoVersion;
    // On failure the PCI fields of the device keep their earlier values; the driver version is
    // still filled in below.
    identified = api.ZVmapiGetPhyNic(entry.handle, &info[0]) == 0;
    if (identified) {
      dev->vid = info[0].vendorId;
      dev->did = info[0].deviceId;
      dev->svid = info[0].subsystemVendorId;
      dev->ssid = info[0].subsystemId;
      dev->busNo = info[0].busNumber;
      dev->devNo = info[0].deviceNumber;
      dev->funcNo = info[0].functionNumber;
    }
  }
  // The driver version stands apart from the PCI numbers: an adapter without one is down.
  dev->szDriverVer = entry.driverState != 0 ? recordText(entry.driverVersion) : kNotAvailable;
  // Called for a failed lookup too, with identified telling the two cases apart.
  recordAdapterIdentity(dev, identified);
}

}  // namespace

bool get_nic_info(DeviceHeadTail* list) {
  const ZVmapi& api = zvmapi();
  bool result = true;
  api.ZVmapiInitialize();
  // Starts at 0, so a count call that stores nothing leads to an empty array, not to a random
  // size.
  uint32_t count = 0;
  api.ZVmapiGetNumPhyNic(&count);
  // Checked before the allocation: 4096 passes, 4097 ends the work with false.
  if (count > kZVmapiMaxFunctions) {
    api.ZVmapiUninitialize();
    return false;
  }

  std::unique_ptr<ZV_PHY_NIC_ENTRY[]> ptr_phy_list = allocateRecords<ZV_PHY_NIC_ENTRY>(count);
  if (ptr_phy_list == nullptr) {
    writetoLog("Error! Unable to create resources for ptr_phy_list.\n", true);
    return false;
  }

  if (api.ZVmapiGetAllPhyNic(ptr_phy_list.get(), count) != 0) {
    result = false;
  } else if (list != nullptr) {
    for (Device* dev = list->head; dev != nullptr; dev = dev->next) {
      const ZV_PHY_NIC_ENTRY* entry = findEntry(ptr_phy_list.get(), count, dev->szMAC);
      // A device the library does not list is left as it was, and the result stays true.
      if (entry != nullptr) mergeEntry(api, *entry, dev);
    }
  }

  api.ZVmapiUninitialize();
  return result;
}
