// A file hashed from one descriptor, and what its name referred to then: so that a write
// right after can be held to the bytes that were measured.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

struct HashedFile {
  std::string sha256;  // 64 lower-case hexadecimal digits
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec changed {};
};

// Opens name (relative to the current directory) without following a link or waiting on a
// FIFO and hashes it from that descriptor. False when it is gone, a link, not a regular
// file, or cannot be read.
bool hashWithoutFollowing(const std::string& name, HashedFile* file);

// True while name (no link followed) is still the file that was hashed: the same device,
// inode and change time.
bool isStillTheHashedFile(const std::string& name, const HashedFile& file);
