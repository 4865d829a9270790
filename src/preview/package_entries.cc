// Package entries opened as the run would read them, never beyond the package.
#include "preview/package_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/text_format.h"
#include "nicflash/package_files.h"
#include "preview/fail.h"
#include "preview/sandbox.h"
#include "safety/run_names.h"

namespace preview {
namespace {

constexpr const char* kProgramName = "nicflash";
// As many links as the kernel itself follows in one path.
constexpr int kMaxLinks = 40;
// More entries than any package holds: a directory of millions is not read to its end.
constexpr size_t kMaxEntries = 100000;

std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string joined(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Where `name` of the directory `dir` (a resolved absolute path) leads, every link
// resolved by reading it, never by opening its target; `exists` false when the path
// ends at a name that is not there. False when the links do not end.
bool resolve(const std::string& dir, const std::string& name, std::string* path, bool* exists) {
  std::vector<std::string> pending = pathComponents(name);
  std::reverse(pending.begin(), pending.end());
  std::string current = dir;
  int links = 0;
  *exists = true;
  while (!pending.empty()) {
    const std::string part = pending.back();
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      current = parentOf(current);
      continue;
    }
    const std::string candidate = joined(current, part);
    struct stat st {};
    if (!*exists || lstat(candidate.c_str(), &st) != 0) {
      // What is not there is not read; the rest of the path counts as written.
      *exists = false;
      current = candidate;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      current = candidate;
      if (!S_ISDIR(st.st_mode) && !pending.empty()) *exists = false;
      continue;
    }
    char target[PATH_MAX];
    ssize_t n = readlink(candidate.c_str(), target, sizeof target - 1);
    if (n <= 0 || ++links > kMaxLinks) return false;
    std::vector<std::string> more = pathComponents(std::string(target, static_cast<size_t>(n)));
    if (target[0] == '/') current.resize(1);  // the leading '/' of every absolute path
    for (auto it = more.rbegin(); it != more.rend(); ++it) pending.push_back(*it);
  }
  *path = current;
  return true;
}

int openBeneath(int dirFd, const std::string& relative, int flags) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how));
}

enum class Opened { kFile, kLeftOut, kRefused };

// The entry `name` as the run would read it: a regular file inside the package, opened
// for reading; left out when it is a directory or not there.
Opened openEntry(int packageFd, const std::string& packageReal, const std::string& name, PackageFile* file,
                 std::string* err) {
  std::string path;
  bool exists = false;
  if (!resolve(packageReal, name, &path, &exists)) return Opened::kRefused;
  if (path == packageReal) return Opened::kLeftOut;
  if (path.compare(0, packageReal.size() + 1, packageReal + "/") != 0) return Opened::kRefused;
  if (!exists) return Opened::kLeftOut;
  // A path, not a file: a FIFO or device is judged before anything opens it.
  const std::string relative = path.substr(packageReal.size() + 1);
  int at = openBeneath(packageFd, relative, O_PATH);
  if (at < 0) return errno == ENOENT || errno == ENOTDIR ? Opened::kLeftOut : Opened::kRefused;
  struct stat st {};
  bool judged = fstat(at, &st) == 0;
  close(at);
  if (judged && S_ISDIR(st.st_mode)) return Opened::kLeftOut;
  if (!judged || !S_ISREG(st.st_mode)) return Opened::kRefused;
  int fd = openBeneath(packageFd, relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP || errno == EXDEV) return Opened::kRefused;
    *err = "cannot read package file " + name + ": " + std::strerror(errno);
    return Opened::kLeftOut;
  }
  // Swapped since it was judged: what is open now is judged again.
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino ||
      opened.st_dev != st.st_dev) {
    close(fd);
    return Opened::kRefused;
  }
  *file = {name, fd, opened.st_mode & 07777, opened.st_size, opened.st_uid, opened.st_gid};
  return Opened::kFile;
}

bool isUsed(const std::string& name) {
  return name != kToolName && name.rfind(kLibraryPrefix, 0) != 0 && name != kManifestName &&
         name != kSignatureName && !isNameTheRunWrites(name);
}

}  // namespace

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool openPackageEntries(const std::string& packageDir, bool packageProgram, PackageEntries* entries,
                        std::string* err) {
  char real[PATH_MAX];
  if (realpath(packageDir.c_str(), real) == nullptr)
    return failWith(err, "cannot resolve the package directory " + packageDir + ": " + std::strerror(errno));
  const std::string packageReal = real;
  int packageFd = open(real, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = packageFd < 0 ? nullptr : fdopendir(packageFd);
  if (dir == nullptr) {
    if (packageFd >= 0) close(packageFd);
    return failWith(err, "cannot read the package directory " + packageDir + ": " + std::strerror(errno));
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || !isUsed(name)) continue;
    if (name == kProgramName && !packageProgram) continue;
    if (names.size() == kMaxEntries) {
      closedir(dir);
      return failWith(err, "the package directory " + packageDir + " holds more entries than any package");
    }
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  bool ok = true;
  for (const std::string& name : names) {
    PackageFile file;
    std::string why;
    Opened kind = openEntry(dirfd(dir), packageReal, name, &file, &why);
    if (!why.empty()) {
      ok = failWith(err, why);
      break;
    }
    if (kind == Opened::kRefused) {
      entries->refused = name;
      break;
    }
    if (kind != Opened::kFile) continue;
    if (name == kProgramName) {
      entries->program = file.fd;
      continue;
    }
    if (name == kBuildVersionFile) entries->buildVersion = file.fd;
    entries->files.push_back(file);
  }
  closedir(dir);
  if (!ok || !entries->refused.empty()) closePackageEntries(entries);
  return ok;
}

void closePackageEntries(PackageEntries* entries) {
  for (const PackageFile& file : entries->files) close(file.fd);
  if (entries->program >= 0) close(entries->program);
  entries->files.clear();
  entries->program = entries->buildVersion = -1;
}

}  // namespace preview
