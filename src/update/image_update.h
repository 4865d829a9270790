// Writing one firmware image of one adapter.
#pragma once

#include "nicflash/device.h"

// True when the image was written or needed no writing.
bool updateFirmware(Device* dev, const char* type, const char* toolPath);
