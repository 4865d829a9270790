// Small whole-file reads that never follow a link or wait on a FIFO.
#include "verify/small_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Reads one small regular file whole, relative to a directory descriptor, and answers questions
// about an entry's status. The destructor closes the descriptor on each return path. The type
// check looks at what was opened rather than at the name, so replacing the name after the open
// cannot change what was judged.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

bool readSmallFile(int dirFd, const std::string& name, size_t limit, std::string* text, struct stat* st,
                   std::string* err) {
  Descriptor file{openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) {
    *err = std::strerror(errno);
    return false;
  }
  if (fstat(file.fd, st) != 0) {
    *err = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st->st_mode)) {
    *err = "not a regular file";
    return false;
  }
  text->clear();
  char buffer[8192];
  for (;;) {
    ssize_t got = read(file.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *err = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    // The check comes before the append, so text never grows past limit. A file of exactly limit
    // bytes is accepted, one byte more is refused.
    if (text->size() + static_cast<size_t>(got) > limit) {
      *err = "larger than " + std::to_string(limit) + " bytes";
      return false;
    }
    text->append(buffer, static_cast<size_t>(got));
  }
}

bool entryStatus(int dirFd, const std::string& name, struct stat* st) {
  return fstatat(dirFd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool isWritableByOthers(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }
