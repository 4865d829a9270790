// The manifest of a package: every regular file but the manifest, its signature and the
// names a run writes, refused where the run would refuse the package.
#include "package/manifest_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/control_bytes.h"
#include "base/safe_file_io.h"
#include "base/text_format.h"
#include "nicflash/package_files.h"
#include "safety/package_safety.h"
#include "safety/run_names.h"
#include "verify/crypto.h"
#include "verify/manifest.h"
#include "verify/package_entries.h"
#include "verify/small_files.h"

namespace {

constexpr const char* kCannotOpen = "nicflash-package: cannot open %s: %s\n";
constexpr const char* kCannotList = "nicflash-package: %s cannot be listed in SHA256SUMS.\n";
constexpr const char* kCannotRead = "nicflash-package: cannot read %s: %s\n";
constexpr const char* kCannotWrite = "nicflash-package: cannot write %s: %s\n";
constexpr const char* kTooLarge =
    "nicflash-package: SHA256SUMS would be larger than the %zu bytes a run reads.\n";
constexpr const char* kSignatureRemoved =
    "nicflash-package: removed SHA256SUMS.minisig, which signed the previous SHA256SUMS.\n";
constexpr const char* kListed = "nicflash-package: SHA256SUMS lists %d files.\n";

// The mode is the file's contract with its readers, whatever the umask.
constexpr mode_t kManifestMode = 0644;
// The signals that stop a run from a terminal, a service manager or a closed session.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the manifest never lists: the run's own names, and its own temporary file.
bool isLeftOut(const std::string& name) {
  return isNameTheRunWrites(name) || isTemporaryNameFor(name, kManifestName);
}

void printLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fputs(line.c_str(), stdout);
}

// The regular files to list, sorted by name in byte order, and the lines of the entries
// that refuse the manifest: unsafe temporary names, entries that are not regular files,
// names the manifest grammar refuses, in that order. False when the directory cannot be
// listed.
bool survey(const std::string& dir, int dirFd, std::vector<std::string>* files,
            std::vector<std::string>* refusals, std::string* err) {
  *refusals = temporaryNameFaults(dir);
  std::vector<std::string> kinds;
  if (!nonRegularEntryFaults(dirFd, isLeftOut, &kinds)) {
    *err = std::strerror(errno);
    return false;
  }
  refusals->insert(refusals->end(), kinds.begin(), kinds.end());
  const int fd = dup(dirFd);
  DIR* stream = fd >= 0 ? fdopendir(fd) : nullptr;
  if (stream == nullptr) {
    *err = std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  rewinddir(stream);  // the offset is shared with the listing above
  std::vector<std::string> unlistable;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    struct stat st;
    if (name == "." || name == ".." || name == kManifestName || name == kSignatureName || isLeftOut(name) ||
        !entryStatus(dirFd, name, &st) || !S_ISREG(st.st_mode))
      continue;
    if (isListableName(name)) {
      files->push_back(name);
    } else {
      unlistable.push_back(name);
    }
  }
  closedir(stream);
  std::sort(files->begin(), files->end());
  std::sort(unlistable.begin(), unlistable.end());
  for (const std::string& name : unlistable) {
    refusals->push_back(strprintf(kCannotList, controlBytesAsQuestionMarks(name).c_str()));
  }
  return true;
}

// The manifest text; false with the file and the reason when one cannot be read.
bool manifestText(int dirFd, const std::vector<std::string>& files, std::string* text, std::string* bad,
                  std::string* err) {
  for (const std::string& name : files) {
    FileDescriptor file;
    struct stat st;
    int error = 0;
    std::string digest;
    const ReadFault fault = openRegularFile(dirFd, name, &file, &st, &error);
    if (fault != ReadFault::kNone) *err = readFaultText(fault, error, 0);
    if (fault != ReadFault::kNone || !sha256OfDescriptor(file.fd, &digest, err)) {
      *bad = name;
      return false;
    }
    *text += digest + "  " + name + "\n";
  }
  return true;
}

// The new manifest in place of the old one, through a temporary file that no stop signal
// leaves behind: they wait until it is renamed or removed.
bool replaceManifest(int dirFd, const std::string& text, std::string* err) {
  sigset_t stops, before;
  sigemptyset(&stops);
  for (int signal : kStopSignals) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &before);
  const int error = replaceFileAt(dirFd, kManifestName, text, kManifestMode);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (error != 0) *err = std::strerror(error);
  return error == 0;
}

}  // namespace

int writePackageManifest(const std::string& dir) {
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    std::fprintf(stderr, kCannotOpen, controlBytesAsQuestionMarks(dir).c_str(), std::strerror(errno));
    return 2;
  }
  std::vector<std::string> files, refusals;
  std::string text, bad, err;
  int status = 0;
  if (!survey(dir, dirFd, &files, &refusals, &err)) {
    std::fprintf(stderr, kCannotRead, controlBytesAsQuestionMarks(dir).c_str(), err.c_str());
    status = 1;
  } else if (!refusals.empty()) {
    printLines(refusals);
    status = 1;
  } else if (!manifestText(dirFd, files, &text, &bad, &err)) {
    std::fprintf(stderr, kCannotRead, controlBytesAsQuestionMarks(bad).c_str(), err.c_str());
    status = 1;
  } else if (text.size() > kMaxManifestBytes) {
    std::fprintf(stderr, kTooLarge, kMaxManifestBytes);
    status = 1;
  }
  if (status != 0) {
    close(dirFd);
    return status;
  }

  std::string old;
  struct stat st;
  const bool unchanged =
      readSmallFile(dirFd, kManifestName, kMaxManifestBytes, &old, &st, &err) && old == text;
  if (!unchanged && entryStatus(dirFd, kManifestName, &st) && S_ISDIR(st.st_mode)) {
    // Nothing could take its place: the signature stays as it is.
    std::fprintf(stderr, kCannotWrite, kManifestName, std::strerror(EISDIR));
    close(dirFd);
    return 1;
  }
  if (!unchanged) {
    // Removed first: a signature never stays beside a manifest it did not sign.
    if (entryStatus(dirFd, kSignatureName, &st)) {
      if (unlinkat(dirFd, kSignatureName, 0) != 0) {
        std::fprintf(stderr, kCannotWrite, kSignatureName, std::strerror(errno));
        close(dirFd);
        return 1;
      }
      std::fputs(kSignatureRemoved, stdout);
    }
    if (!replaceManifest(dirFd, text, &err)) {
      std::fprintf(stderr, kCannotWrite, kManifestName, err.c_str());
      close(dirFd);
      return 1;
    }
  }
  close(dirFd);
  std::printf(kListed, static_cast<int>(files.size()));
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
