// The package build version and the build stamp in each adapter's VPD-V0.
#pragma once

#include <optional>
#include <string>

#include "nicflash/device.h"

// First line of BuildVersion.txt (at most 48 characters), trimmed; nullopt when the
// file cannot be opened (reported on standard error).
std::optional<std::string> getBuildVer();
// Prints the build version display on the console, whatever the silent mode.
void showBuildVersion(const std::string& buildVersion);

// "<MAC>_VPD_V0_Data1.log"; empty for null.
std::string getVPDV0TempFileName(const Device* dev);
// 0 when the dump was taken, 1 when it failed or an argument is null.
int memorizeVPDVOForAdapter(const Device* dev, const char* toolPath);
// Writes the build version into VPD-V0; reports its outcome, returns nothing.
void writeBuildStamp(const Device* dev, const char* toolPath, const std::string& buildVersion);
// True when the adapter's image writes must be forced (stamp older or unreadable).
bool isDeviceToBeUpdatedForVPDV0Comparison(const Device* dev, const char* toolPath);

// The stamp in the adapter's VPD-V0 dump file, as the comparison reads it: nullopt when
// there is no file, no "VPD (V0):" line or no value.
std::optional<std::string> stampOnCard(const Device* dev);
// The stamp of a dump line containing "VPD (V0):", or nullopt when it has none.
std::optional<std::string> stampFromDumpPiece(const std::string& piece);
