// Writing the results file so that a half-written one never stands under its name.
#include "log/results_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/safe_file_io.h"
#include "base/text_format.h"
#include "log/results_json.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "nicflash/globals.h"

namespace {

constexpr const char* kLogSuffix = ".log";
constexpr const char* kResultsSuffix = ".json";
constexpr const char* kWriteFailed = "Error! Unable to write results file %s: %s\n";
constexpr mode_t kResultsMode = 0644;
// Temporary names are tried until one is free; a directory full of them is an error.
constexpr int kTemporaryAttempts = 100;

struct SplitPath {
  std::string dir;  // with its final slash, or empty for the current directory
  std::string name;
};

SplitPath splitPath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The process id in a hidden temporary results name (".<name>.json.<pid>.<attempt>.tmp"),
// 0 for any other name.
long temporaryOwnerPid(const std::string& name) {
  const std::string suffix = ".tmp";
  if (name.size() < 2 || name[0] != '.' || name.size() <= suffix.size() ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return 0;
  }
  const std::string stem = name.substr(1, name.size() - 1 - suffix.size());
  const size_t attemptDot = stem.rfind('.');
  if (attemptDot == std::string::npos || attemptDot == 0) return 0;
  const size_t pidDot = stem.rfind('.', attemptDot - 1);
  if (pidDot == std::string::npos) return 0;
  const std::string attempt = stem.substr(attemptDot + 1);
  const std::string pid = stem.substr(pidDot + 1, attemptDot - pidDot - 1);
  const std::string base = stem.substr(0, pidDot);
  const auto digits = [](const std::string& text) {
    return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
  };
  const size_t jsonLength = std::strlen(kResultsSuffix);
  if (!digits(attempt) || !digits(pid) || base.size() <= jsonLength ||
      base.compare(base.size() - jsonLength, jsonLength, kResultsSuffix) != 0) {
    return 0;
  }
  return std::strtol(pid.c_str(), nullptr, 10);
}

// What a killed run left between creating its temporary file and renaming it: removed when
// it is a regular file of root or ours whose process is gone. Anything else stays.
void removeStaleTemporaries(const SplitPath& at) {
  DIR* stream = opendir(at.dir.empty() ? "." : at.dir.c_str());
  if (stream == nullptr) return;
  while (const dirent* entry = readdir(stream)) {
    const long pid = temporaryOwnerPid(entry->d_name);
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == getpid()) continue;
    struct stat st;
    if (fstatat(dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (st.st_uid != 0 && st.st_uid != geteuid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(stream), entry->d_name, 0);
  }
  closedir(stream);
}

bool fail(const std::string& path, int error, std::string* failedPath, std::string* reason) {
  *failedPath = path;
  *reason = std::strerror(error);
  return false;
}

// The directory of the results file, links followed as its path would be.
FileDescriptor openDirectory(const SplitPath& at) {
  return FileDescriptor(open(at.dir.empty() ? "." : at.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A temporary link to the results file's name, renamed over the link. 0 or the error number.
int replaceLink(int dirFd, const SplitPath& at) {
  std::string temporary;
  bool made = false;
  for (int attempt = 0; attempt < kTemporaryAttempts && !made; ++attempt) {
    temporary = temporaryNameFor(kResultsLinkName, static_cast<long>(getpid()), attempt);
    made = symlinkat(at.name.c_str(), dirFd, temporary.c_str()) == 0;
    if (!made && errno != EEXIST) return errno;
  }
  if (!made) return EEXIST;
  if (renameat(dirFd, temporary.c_str(), dirFd, kResultsLinkName) != 0) {
    int error = errno;
    unlinkat(dirFd, temporary.c_str(), 0);
    return error;
  }
  // The rename is durable only once the directory itself is synced; a failure here loses
  // nothing that is not already in place, so it is not reported.
  fsync(dirFd);
  return 0;
}

}  // namespace

std::string resultsPathFor(const std::string& logPath) {
  const size_t suffix = std::strlen(kLogSuffix);
  if (logPath.size() >= suffix && logPath.compare(logPath.size() - suffix, suffix, kLogSuffix) == 0) {
    return logPath.substr(0, logPath.size() - suffix) + kResultsSuffix;
  }
  return logPath + kResultsSuffix;
}

bool writeResultsFile(const std::string& path, const std::string& text, std::string* failedPath,
                      std::string* reason) {
  const SplitPath at = splitPath(path);
  removeStaleTemporaries(at);
  FileDescriptor dir = openDirectory(at);
  if (!dir.isOpen()) return fail(path, errno, failedPath, reason);
  if (int error = replaceFileAt(dir.fd, at.name, text, kResultsMode))
    return fail(path, error, failedPath, reason);
  if (int error = replaceLink(dir.fd, at)) return fail(at.dir + kResultsLinkName, error, failedPath, reason);
  return true;
}

void writeRunResults() {
  std::string failedPath;
  std::string reason;
  if (!writeResultsFile(resultsPathFor(szFwuplog), resultsJson(runResults), &failedPath, &reason)) {
    // The last line of the run: a log that cannot take it adds no report of its own after it.
    const std::string message = strprintf(kWriteFailed, failedPath.c_str(), reason.c_str());
    consoleUnlessSilent(message);
    appendToLogQuietly(message);
  }
}
