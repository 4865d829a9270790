// Package directory and flash tool checks made before anything runs as root.
#include "safety/package_safety.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "base/control_bytes.h"
#include "base/file_checks.h"
#include "base/text_format.h"
#include "nicflash/package_files.h"
#include "nicflash/results_words.h"

namespace {

constexpr const char* kUnsafeTemporaryFile =
    "Error! The package directory holds %s, a link or special file where the tool keeps a temporary "
    "file. Remove it and run again.\n";
constexpr const char* kUntrustedTool =
    "Error! The flash tool %s can be changed by other users or is not a regular file. Fix its owner or "
    "permissions and run again.\n";
constexpr const char* kPackageDirectoryUnsafe =
    "Error! The package directory %s can be changed by other users; no firmware update can run from it.\n";
constexpr const char* kToolDirectoryUnsafe =
    "Error! The flash tool's directory %s can be changed by other users; no firmware update can run from "
    "it.\n";
// As the system gives up on a path.
constexpr int kMaxLinks = 40;

bool isTwelveHexDigits(const std::string& text) {
  return text.size() == kMacDigits && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

// What a write through the name would reach instead of a fresh file of the package: a
// hard link overwrites the file it shares.
bool reachesElsewhere(const struct stat& st) {
  const mode_t mode = st.st_mode;
  if (S_ISREG(mode)) return st.st_nlink > 1;
  return S_ISLNK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

}  // namespace

bool isTemporaryFileName(const std::string& name) {
  for (const char* fixed : kFixedTemporaryFiles) {
    if (name == fixed) return true;
  }
  if (isTwelveHexDigits(name)) return true;
  const std::string suffix = kVpdV0DumpSuffix;
  return name.size() == kMacDigits + suffix.size() && name.compare(kMacDigits, suffix.size(), suffix) == 0 &&
         isTwelveHexDigits(name.substr(0, kMacDigits));
}

std::vector<std::string> unsafeTemporaryFiles(const std::string& dir) {
  std::vector<std::string> unsafe;
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return unsafe;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (!isTemporaryFileName(name)) continue;
    struct stat st;
    // Looked up within the open directory and without following a link, so a link is judged as a
    // link and not by its target. A name gone since readdir fails the call and is left out.
    if (fstatat(dirfd(stream), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && reachesElsewhere(st)) {
      unsafe.push_back(name);
    }
  }
  closedir(stream);
  std::sort(unsafe.begin(), unsafe.end());
  return unsafe;
}

bool directoryOthersCanChange(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return true;
  // The sticky bit keeps others from renaming or removing entries they do not own, so mode 1777
  // passes here while 0775 and 0757 do not.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
}

// Keeps the names still to resolve as a stack, so that a link's target can be put in front of what
// is left. If /a/b is a link to /d, the path /a/b/c gives /, /a and /d: b is replaced by d, and c,
// the last name, is not counted as a directory on the way.
std::vector<std::string> directoriesOnTheWay(const std::string& path) {
  std::vector<std::string> dirs = {"/"};
  std::vector<std::string> pending = pathComponents(path);
  std::reverse(pending.begin(), pending.end());
  std::string current;  // the resolved directory so far, "" for "/"
  int links = 0;
  while (!pending.empty()) {
    const std::string name = pending.back();
    pending.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      // Cutting the text gives the true parent because current holds no links: /a/b becomes /a,
      // and /a becomes the empty root. At the root rfind finds nothing and the empty string stays.
      current = current.substr(0, current.rfind('/'));
      continue;
    }
    const std::string candidate = current + "/" + name;
    struct stat st;
    if (lstat(candidate.c_str(), &st) != 0) break;
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      ssize_t length = readlink(candidate.c_str(), target, sizeof target - 1);
      // Ends a loop of links: 40 are followed, and the 41st stops the walk with the directories
      // found so far.
      if (length <= 0 || ++links > kMaxLinks) break;
      target[length] = '\0';
      std::vector<std::string> more = pathComponents(target);
      // Reversed so that the target's first name is popped next. A relative target goes on from
      // current, the directory holding the link; an absolute one starts again at the root.
      pending.insert(pending.end(), more.rbegin(), more.rend());
      if (target[0] == '/') current.clear();
      continue;
    }
    // The last name is what is being looked up, not passed through. A path ending in "/." leaves
    // the dot pending, so the directory before it is still added.
    if (pending.empty() || !S_ISDIR(st.st_mode)) break;
    current = candidate;
    if (std::find(dirs.begin(), dirs.end(), current) == dirs.end()) dirs.push_back(current);
  }
  return dirs;
}

// Root runs the tool: whoever may change it could run anything as root.
bool isTrustedTool(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  // Unlike for a directory, the sticky bit excuses nothing: it does not limit who may write to a
  // file.
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::vector<std::string> packageDirectoryFaults(const char* toolPath) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return {};
  // "/." so that the package directory itself is one of them.
  for (const std::string& dir : directoriesOnTheWay(std::string(cwd) + "/.")) {
    if (directoryOthersCanChange(dir))
      return {strprintf(kPackageDirectoryUnsafe, controlBytesAsQuestionMarks(dir).c_str())};
  }
  // A relative tool path is taken from the current directory, since the walk starts at the root.
  // The walk leaves out the tool itself, which flashToolFaults judges.
  const std::string tool = toolPath[0] == '/' ? toolPath : std::string(cwd) + "/" + toolPath;
  for (const std::string& dir : directoriesOnTheWay(tool)) {
    if (directoryOthersCanChange(dir))
      return {strprintf(kToolDirectoryUnsafe, controlBytesAsQuestionMarks(dir).c_str())};
  }
  return {};
}

std::vector<std::string> temporaryNameFaults(const std::string& dir) {
  std::vector<std::string> lines;
  for (const std::string& name : unsafeTemporaryFiles(dir)) {
    lines.push_back(strprintf(kUnsafeTemporaryFile, controlBytesAsQuestionMarks(name).c_str()));
  }
  return lines;
}

std::vector<std::string> flashToolFaults(const char* toolPath) {
  if (fileExist(toolPath) && !isTrustedTool(toolPath))
    return {strprintf(kUntrustedTool, controlBytesAsQuestionMarks(toolPath).c_str())};
  return {};
}

namespace {

// The group table needs a function taking a const char*, and a default argument is not part of a
// function's type, so this wrapper makes the call that checks the current directory.
std::vector<std::string> temporaryNameGroup(const char*) { return temporaryNameFaults(); }

}  // namespace

const std::vector<PackageFaultGroup>& packageFaultGroups() {
  static const std::vector<PackageFaultGroup> groups = {
      {kErrorPackageDirectoryUnsafe, packageDirectoryFaults},
      {kErrorUnsafePackageFile, temporaryNameGroup},
      {kErrorUntrustedFlashTool, flashToolFaults},
  };
  return groups;
}
