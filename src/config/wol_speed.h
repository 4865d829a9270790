// The wake-on-LAN link speed setting of one model, after every update run.
#pragma once

#include "nicflash/device.h"

// Sets the wake-on-LAN link speed on every adapter of the model whose driver passes the
// gate, reporting each outcome; no result reaches the run status. The list may be null.
void set_mfw_wol_link_speed_to_1g(const DeviceHeadTail* list, const char* toolPath);
