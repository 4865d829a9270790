// The trust check of the marker in "/tmp/".
#include "exec/file_trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

std::string g_tmpDir = "/tmp/";

bool ownedByRootOrUs(const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

}  // namespace

// The marker lives in a world-writable directory: only a plain file that root or we
// own may switch off image writes, never a link planted by someone else.
bool is_file_present(const char* name) {
  std::string path = g_tmpDir + name;
  if (path.empty()) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!ownedByRootOrUs(st)) return false;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened;
  bool same = fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
  close(fd);
  return same;
}

std::string setTmpDirForTesting(const std::string& dirWithSlash) {
  return std::exchange(g_tmpDir, dirWithSlash);
}
