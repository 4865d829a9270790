// What a verified package may hold: regular files only, since a link, FIFO or directory
// at a listed or unlisted name would have the run write what it was never signed for.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

// "symbolic link", "directory", "FIFO", "socket" or "device"; null for a regular file.
const char* nonRegularKind(mode_t mode);

// A refusal line for each entry of the directory dirFd that is not a regular file, sorted
// by name, no link followed: every entry but ".", "..", the manifest, its signature and
// the names isRunFile (may be null) accepts. False when the directory cannot be listed.
bool nonRegularEntryFaults(int dirFd, bool (*isRunFile)(const std::string& name),
                           std::vector<std::string>* lines);
