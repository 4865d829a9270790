// Whether a file is there: the three checks of the tool, each with its own rule.
#pragma once

#include <string>

// True when stat succeeds on the path (any kind of file, even one we cannot read).
bool fileExist(const char* path);
// 1 when the path can be opened for reading, else 0.
int file_exists(const char* path);
// True when the marker "/tmp/" + name is a regular file (not a link) owned by root or by us,
// and readable.
bool is_file_present(const char* name);
// True when `path` is, after following links, a regular file owned by root or by us
// and writable by neither its group nor others.
bool isTrustedTool(const char* path);

// Points the "/tmp/" of is_file_present elsewhere (with its trailing slash); returns the
// directory it replaced. For tests.
std::string setTmpDirForTesting(const std::string& dirWithSlash);
