// Reading each adapter's NVRAM directory listing into its record.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "nicflash/device.h"

// Runs the tool's "dir" command per adapter into a file named by szMAC and fills
// versions, model and flags from it.
void getFwVersions(DeviceHeadTail* list, const std::string& toolPath);

// True when a line (piece of at most kPieceLimit characters) of the device's listing file
// contains needle; the first such piece goes to lineOut. Reports an unreadable file.
bool IsFwTypePresent(const Device* device, const char* needle, std::string* lineOut);
// The same search, telling a listing that cannot be read (reported as by IsFwTypePresent)
// from one that lacks the needle.
enum class ListingAnswer { kFound, kNotFound, kUnreadable };
ListingAnswer searchListing(const Device* device, const char* needle, std::string* lineOut);
// The same search over pieces already read.
bool findPieceContaining(const std::vector<std::string>& pieces, const char* needle, std::string* lineOut);

// Replaces text with the version item of the line it holds: the run of non-white-space
// after the last of " -vXWI" (from the start when there is none; empty when only white
// space follows). Not cut to the width of a version field.
void parseForVersion(std::string& text);

// Model designation of a device ID text, "unknown" when not in the table.
void convertDIDtoName(const char* didText, std::string& modelOut);
