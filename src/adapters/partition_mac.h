// Correction of duplicated partition MAC addresses, at the start of every run.
#pragma once

#include "nicflash/zvmapi.h"

int fix_max_if_duplicate();      // 1 when a correction was made (reboot needed), else 0
int DoZVmapiConfigNicPartMAC();  // same; writes no message
// 1 when the record's four PCI IDs are a row of update_npar_mac_adapters, else 0.
int _CanUpdateNPARMAC(const ZV_ADAPTER_INFO_EX* record);
