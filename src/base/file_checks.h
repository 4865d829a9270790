// Whether a file is there, by status or by readability.
#pragma once

// True when stat succeeds on the path (any kind of file, even one we cannot read).
bool fileExist(const char* path);
// 1 when the path can be opened for reading, else 0.
int file_exists(const char* path);
