// Building the device list from the flash tool's adapter listing.
#pragma once

#include <string>
#include <vector>

#include "nicflash/device.h"

struct ListedAdapter {
  std::string did;
  std::string mac;
};

// Null when the tool is missing, the listing is unavailable or no supported adapter
// was listed (the reason is reported). Fills toolPath with "./vtrflsh2".
DeviceHeadTail* getDevices(const char* family, std::string& toolPath);
bool setZEKOtool(const char* family, std::string& toolPath);
// The flash tool's path in the package directory: "./vtrflsh2".
std::string flashToolPath();
bool is_did_supported(const char* didText);
bool is_valid_mac_address(const char* macText);

// The accepted adapter lines of a listing given as pieces of at most kPieceLimit characters.
std::vector<ListedAdapter> parseAdapterListing(const std::vector<std::string>& pieces);
