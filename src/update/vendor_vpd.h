// Check and correction of the vendor YB data in the VPD of four special models.
#pragma once

#include <string>
#include <vector>

#include "nicflash/device.h"

bool hasVendorVpdModel(const Device* dev);  // ssid is one of the yb_subsystem_ids
void correctVendorVpdData(const Device* dev, const char* toolPath);
