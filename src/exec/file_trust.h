// Whether the tool may believe the marker in "/tmp/".
#pragma once

#include <string>

// True when the marker "/tmp/" + name is a regular file (not a link) owned by root or by us,
// and readable.
bool is_file_present(const char* name);

// Points the "/tmp/" of is_file_present elsewhere (with its trailing slash); returns the
// directory it replaced. For tests.
std::string setTmpDirForTesting(const std::string& dirWithSlash);
