// Check and correction of the vendor YB data in the VPD of four special models.
#pragma once

#include <string>
#include <vector>

#include "nicflash/device.h"

bool hasVendorVpdModel(const Device* dev);  // ssid is one of the yb_subsystem_ids
// Runs each of the four YB rules that applies to the adapter (show, compare, write when
// wrong), then deletes the four show files. Reports only; nothing is returned.
void correctVendorVpdData(const Device* dev, const char* toolPath);

// The first piece at or after `from` that contains "VPD", and whether it holds the
// expected text of rule 1..4. found is false when no such piece is left (or no such rule).
struct YbScan {
  bool found = false;
  size_t index = 0;
  bool correct = false;
};
YbScan scanYbPieces(const std::vector<std::string>& pieces, size_t from, int rule);

// Reads a show file in the piece limits of rule 1..4 (first piece, later pieces), as
// correctVendorVpdData does; false when it cannot be opened or there is no such rule.
bool readYbPieces(const std::string& path, int rule, std::vector<std::string>* pieces);

// The expected line text and the quoted byte list of the write command of rule 1..4;
// empty for no such rule.
const char* ybExpectedText(int rule);
const char* ybWriteBytes(int rule);
