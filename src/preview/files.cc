// Paths and atomically written files.
#include "preview/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/write_all.h"

namespace preview {

// Answers questions about paths and replaces files in one step. The path functions fall back to a
// plain answer when the system cannot resolve something, while writeAtomically reports its failure
// through err and removes its temporary file.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string absolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

std::string programDirectory() {
  char path[PATH_MAX];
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
  // For dir /a/b, the path /a/b/c gives "c" and /a/b itself gives ".", both inside; /a/x gives
  // "../x" and is outside.
  fs::path inside = resolved.lexically_relative(absolutePath(dir));
  return !inside.empty() && *inside.begin() != "..";
}

bool writeAtomically(const std::string& path, const std::string& text, std::string* err) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *err = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp creates the file with mode 0600, hence the fchmod. The fsync comes before the rename
  // so that the final name does not point at unwritten data.
  bool ok = fchmod(fd, 0644) == 0 && writeAll(fd, text.data(), text.size()) && fsync(fd) == 0;
  // close and unlink can change errno, so the cause is kept first.
  int saved = errno;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  if (ok) saved = errno;
  unlink(temp.c_str());
  *err = "cannot write " + path + ": " + std::strerror(saved);
  return false;
}

}  // namespace preview
