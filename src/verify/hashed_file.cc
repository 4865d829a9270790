// Hashing a file through the descriptor it is judged by, and recognising it again.
#include "verify/hashed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/safe_file_io.h"
#include "verify/crypto.h"

bool hashWithoutFollowing(const std::string& name, HashedFile* file) {
  FileDescriptor opened;
  struct stat st;
  int error = 0;
  std::string err;
  if (openRegularFile(AT_FDCWD, name, &opened, &st, &error) != ReadFault::kNone ||
      !sha256OfDescriptor(opened.fd, &file->sha256, &err))
    return false;
  file->device = st.st_dev;
  file->inode = st.st_ino;
  file->changed = st.st_ctim;
  return true;
}

bool isStillTheHashedFile(const std::string& name, const HashedFile& file) {
  struct stat st;
  if (fstatat(AT_FDCWD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return st.st_dev == file.device && st.st_ino == file.inode && st.st_ctim.tv_sec == file.changed.tv_sec &&
         st.st_ctim.tv_nsec == file.changed.tv_nsec;
}
