// Correction of duplicated partition MAC addresses through the management library.
#include "adapters/partition_mac.h"

#include <memory>

#include "adapters/management_library.h"
#include "nicflash/adapter_ids.h"

namespace {

// Walks the functions and asks for a correction on each eligible one; 1 when any was corrected.
int correctFunctions(const ZVmapi& api, uint32_t count) {
  // Both arrays are obtained before the library is asked for anything, so a lack of memory ends
  // the walk with nothing changed.
  std::unique_ptr<uint32_t[]> handles = allocateRecords<uint32_t>(count);
  if (handles == nullptr) return 0;
  std::unique_ptr<ZV_ADAPTER_INFO_EX[]> records = allocateRecords<ZV_ADAPTER_INFO_EX>(count);
  if (records == nullptr) return 0;
  if (api.ZVmapiGetAllPhyNicHandles(handles.get(), count) != 0) return 0;

  int corrected = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ZV_ADAPTER_INFO_EX& record = records[i];
    record.structVersion = kZVmapiInfoVersion;
    // One unreadable function ends the walk, but corrections already made still count in the
    // result.
    if (api.ZVmapiGetPhyNic(handles[i], &record) != 0) break;
    // The model test comes first, so no correction is requested for an adapter outside the table.
    if (_CanUpdateNPARMAC(&record) &&
        api.ZVmapiConfigNicPartMAC(record.partMacValue) == kZVmapiPartMacCorrected) {
      corrected = 1;
    }
  }
  return corrected;
}

}  // namespace

// All four IDs must match within the same row; a match spread over two rows does not count.
int _CanUpdateNPARMAC(const ZV_ADAPTER_INFO_EX* record) {
  for (const NparMacModel& row : kAdapterIds.update_npar_mac_adapters) {
    if (record->vendorId == row.vendorId && record->deviceId == row.deviceId &&
        record->subsystemVendorId == row.subsystemVendorId && record->subsystemId == row.subsystemId) {
      return 1;
    }
  }
  return 0;
}

int DoZVmapiConfigNicPartMAC() {
  const ZVmapi& api = zvmapi();
  int corrected = 0;
  api.ZVmapiInitialize();
  uint32_t count = 0;
  // A failed, zero or oversized count skips the walk and leaves the result at 0.
  if (api.ZVmapiGetNumPhyNicEx(&count) == 0 && count != 0 && count <= kZVmapiMaxFunctions) {
    corrected = correctFunctions(api, count);
  }
  // Shut down whatever happened before.
  api.ZVmapiUninitialize();
  return corrected;
}

// Reduces the outcome to 1 or 0 for the caller.
int fix_max_if_duplicate() { return DoZVmapiConfigNicPartMAC() == 1 ? 1 : 0; }
