// The simulated machine of one host, written in the simulator's description format.
#pragma once

#include <string>

#include "preview/inventory.h"

namespace preview {

// Which board variant the adapters of the split device IDs are taken to be when the
// inventory does not say.
enum class SplitVariant { kCopper, kSerdes };

// True when some adapter has a split device ID and the inventory does not say whether
// its listing marks the SerDes variant: both variants have to be previewed.
bool variantUnknown(const HostInventory& inventory);

// The description of the host's machine for a preview run: every adapter listed, with
// its PCI identity, bus numbers and driver as the management library reported them (or
// not reported), its installed images as directory rows, and the flash tool in preview
// mode. `assumed` applies to the adapters whose variant the inventory does not give.
std::string machineDescription(const HostInventory& inventory, SplitVariant assumed);

}  // namespace preview
