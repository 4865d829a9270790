// The entry kinds of a package directory, judged without following a link.
#include "verify/package_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/control_bytes.h"
#include "base/text_format.h"
#include "nicflash/package_files.h"

namespace {

constexpr const char* kNotRegular =
    "Error! Package entry %s is a %s, not a regular file; a verified package holds regular files only.\n";

bool isJudged(const std::string& name, bool (*isRunFile)(const std::string&)) {
  if (name == "." || name == ".." || name == kManifestName || name == kSignatureName) return false;
  return isRunFile == nullptr || !isRunFile(name);
}

}  // namespace

const char* nonRegularKind(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISLNK(mode)) return "symbolic link";
  if (S_ISDIR(mode)) return "directory";
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  return "device";
}

bool nonRegularEntryFaults(int dirFd, bool (*isRunFile)(const std::string& name),
                           std::vector<std::string>* lines) {
  lines->clear();
  const int fd = dup(dirFd);
  DIR* stream = fd >= 0 ? fdopendir(fd) : nullptr;
  if (stream == nullptr) {
    if (fd >= 0) close(fd);
    return false;
  }
  // The directory's stream starts where an earlier listing of the same descriptor ended.
  rewinddir(stream);
  std::vector<std::pair<std::string, std::string>> byName;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    struct stat st;
    if (!isJudged(name, isRunFile) || fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (const char* kind = nonRegularKind(st.st_mode))
      byName.emplace_back(name, strprintf(kNotRegular, controlBytesAsQuestionMarks(name).c_str(), kind));
  }
  closedir(stream);
  std::sort(byName.begin(), byName.end());
  for (auto& [name, line] : byName) lines->push_back(std::move(line));
  return true;
}
