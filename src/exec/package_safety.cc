// Package directory and flash tool checks made before anything runs as root.
#include "exec/package_safety.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "base/file_checks.h"
#include "exec/file_trust.h"
#include "log/update_log.h"
#include "nicflash/package_files.h"

namespace {

constexpr const char* kUnsafeTemporaryFile =
    "Error! The package directory holds %s, a link or special file where the tool keeps a temporary "
    "file. Remove it and run again.\n";
constexpr const char* kUntrustedTool =
    "Error! The flash tool %s can be changed by other users or is not a regular file. Fix its owner or "
    "permissions and run again.\n";

bool isTwelveHexDigits(const std::string& text) {
  // The cast matters: isxdigit is undefined for a negative char, which a file name with bytes
  // above 127 can contain.
  return text.size() == kMacDigits && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

// What a write through the name would reach instead of a fresh file of the package.
bool isLinkOrSpecial(mode_t mode) {
  return S_ISLNK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

}  // namespace

bool isTemporaryFileName(const std::string& name) {
  for (const char* fixed : kFixedTemporaryFiles) {
    if (name == fixed) return true;
  }
  if (isTwelveHexDigits(name)) return true;
  const std::string suffix = kVpdV0DumpSuffix;
  // The length is compared first, which keeps the offset inside the name; compare would throw for
  // a shorter one.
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
    if (fstatat(dirfd(stream), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && isLinkOrSpecial(st.st_mode)) {
      unsafe.push_back(name);
    }
  }
  closedir(stream);
  std::sort(unsafe.begin(), unsafe.end());
  return unsafe;
}

PackageRefusal checkPackage(const char* toolPath) {
  const std::vector<std::string> unsafe = unsafeTemporaryFiles(".");
  for (const std::string& name : unsafe) writetoLogf(true, kUnsafeTemporaryFile, name.c_str());
  if (!unsafe.empty()) return PackageRefusal::unsafeTemporaryFile;
  if (fileExist(toolPath) && !isTrustedTool(toolPath)) {
    writetoLogf(true, kUntrustedTool, toolPath);
    return PackageRefusal::untrustedTool;
  }
  return PackageRefusal::none;
}
