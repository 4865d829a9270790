// The per-bus update checklist entry.
#pragma once

#include <cstdint>

inline constexpr int maxNumberOfDevices = 256;

struct CheckListEntry {
  int32_t busNo;  // -1 marks the end of the entries in use
  bool bUpdated;  // a function on this bus was updated successfully this run
};
