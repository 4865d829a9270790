// Small whole-file reads that never follow a link or wait on a FIFO.
#include "verify/small_files.h"

#include <fcntl.h>

#include "base/safe_file_io.h"

// Wraps the shared regular-file reader and two status helpers, so that a failed read comes back as
// false with its reason in err, which a successful read leaves untouched.
bool readSmallFile(int dirFd, const std::string& name, size_t limit, std::string* text, struct stat* st,
                   std::string* err) {
  int error = 0;
  ReadFault fault = readRegularFile(dirFd, name, limit, text, st, &error);
  if (fault != ReadFault::kNone) *err = readFaultText(fault, error, limit);
  return fault == ReadFault::kNone;
}

bool entryStatus(int dirFd, const std::string& name, struct stat* st) {
  return fstatat(dirFd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Either bit is enough: 0775 and 0757 both count, 0755 does not.
bool isWritableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }
