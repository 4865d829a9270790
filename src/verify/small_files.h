// Reading the small files of verification: keys, signature, manifest, state.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

// Reads the whole of name (relative to the directory descriptor dirFd, or AT_FDCWD)
// without following a link at it and without blocking on a FIFO. False with the reason
// (the system's, or "not a regular file", or "larger than <limit> bytes") otherwise; st
// gets the status of what was opened.
bool readSmallFile(int dirFd, const std::string& name, size_t limit, std::string* text, struct stat* st,
                   std::string* err);

// The status of name in dirFd, no link followed; false when there is nothing.
bool entryStatus(int dirFd, const std::string& name, struct stat* st);

// True when its group or others may write it.
bool isWritableByOthers(const struct stat& st);
