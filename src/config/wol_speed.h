// The wake-on-LAN link speed setting of one model, after every update run.
#pragma once

#include "nicflash/device.h"

void set_mfw_wol_link_speed_to_1g(const DeviceHeadTail* list, const char* toolPath);
