// Paths and atomically written files.
#include "preview/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/safe_file_io.h"

namespace preview {

bool isRegularFile(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts. A path that cannot be examined gives
  // false, like one that does not exist.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string absolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

std::string programDirectory() {
  char path[PATH_MAX];
  // readlink writes no closing zero byte, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string exe(path, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

bool isInOrBelow(const std::string& path, const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path full = fs::absolute(path, ec);
  if (ec) return false;
  fs::path resolved = fs::weakly_canonical(full, ec);
  if (ec) resolved = full.lexically_normal();
  fs::path inside = resolved.lexically_relative(absolutePath(dir));
  // Against "/a/b", the path "/a/b/c" gives "c" and "/a/b" itself gives ".", while "/a/x" gives
  // "../x"; a leading ".." therefore means outside. An empty result means the two could not be
  // related.
  return !inside.empty() && *inside.begin() != "..";
}

bool writeAtomically(const std::string& path, const std::string& text, std::string* err) {
  const size_t slash = path.rfind('/');
  // The file is replaced relative to its directory: "f" gives ".", "/f" gives "/" and "/a/f" gives
  // "/a".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  FileDescriptor dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int error = dirFd.isOpen() ? replaceFileAt(dirFd.fd, name, text, 0644) : errno;
  if (error == 0) return true;
  *err = "cannot write " + path + ": " + std::strerror(error);
  return false;
}

}  // namespace preview
