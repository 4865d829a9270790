// Writing a host's inventory as a simulated machine.
#include "preview/machine_description.h"

#include <strings.h>

#include <cstdio>

#include "nicflash/adapter_ids.h"
#include "sim/machine.h"

namespace preview {
namespace {

// Results file keys of the installed images and the directory rows that carry them, in
// the order the rows are listed. "asf" and "imfw" are never present in this family.
struct ImageRow {
  const char* key;
  const char* type;
};
constexpr ImageRow kImageRows[] = {
    {"bc", "BC1"},    {"mfw", "MFW1"},    {"ipmi", "IPMI"}, {"ump", "UMP"},     {"mba", "MBA"},
    {"ncsi", "NCSI"}, {"iscsi", "ISCSI"}, {"efi", "EFI"},   {"fcode", "FCODE"}, {"l2t", "L2T"},
};

// What the simulated library answers for an adapter whose PCI identity was not given.
constexpr uint32_t kIdentityUnavailable = 2;

bool isSplitDeviceId(const std::string& deviceId) {
  for (const char* id : kAdapterIds.split_prefix_device_ids) {
    if (strcasecmp(id, deviceId.c_str()) == 0) return true;
  }
  return false;
}

std::string hex4(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

void writeAdapter(const InventoryAdapter& a, size_t position, SplitVariant assumed, std::string* out) {
  *out += "adapter " + std::to_string(position) + " " + a.deviceId + " " + a.mac + "\n";
  if (!a.pci && !a.driverVersion) {
    *out += "  library no\n";
  } else if (!a.pci) {
    // The library listed the adapter with its driver but gave no PCI identity for it.
    *out += "  getphynic-fail " + std::to_string(kIdentityUnavailable) + "\n";
    *out += "  driver 1 " + sim::escapeValue(*a.driverVersion) + "\n";
  } else {
    const PciIdentity& p = *a.pci;
    *out += "  pci " + hex4(p.vendor) + " " + hex4(p.device) + " " + hex4(p.subsystemVendor) + " " +
            hex4(p.subsystem) + "\n";
    *out += "  bdf " + std::to_string(p.bus) + " " + std::to_string(p.deviceNumber) + " " +
            std::to_string(p.function) + "\n";
    *out += a.driverVersion ? "  driver 1 " + sim::escapeValue(*a.driverVersion) + "\n" : "  driver 0\n";
  }
  if (isSplitDeviceId(a.deviceId) && a.serdes.value_or(assumed == SplitVariant::kSerdes)) {
    *out += std::string("  board ") + kAdapterIds.split_marker + "\n";
  }
  for (const ImageRow& row : kImageRows) {
    for (const auto& [key, version] : a.firmware) {
      if (key == row.key) {
        *out += std::string("  image ") + row.type + " " + version + "\n";
        break;
      }
    }
  }
}

}  // namespace

bool variantUnknown(const HostInventory& inventory) {
  for (const InventoryAdapter& a : inventory.adapters) {
    if (isSplitDeviceId(a.deviceId) && !a.serdes) return true;
  }
  return false;
}

std::string machineDescription(const HostInventory& inventory, SplitVariant assumed) {
  std::string out = "# One host of a preview, from its version report.\npreview\n";
  for (size_t i = 0; i < inventory.adapters.size(); ++i)
    writeAdapter(inventory.adapters[i], i + 1, assumed, &out);
  return out;
}

}  // namespace preview
