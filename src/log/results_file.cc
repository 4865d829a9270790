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

constexpr const char* kWriteFailed = "Error! Unable to write results file %s: %s\n";
constexpr mode_t kResultsMode = 0644;

struct SplitPath {
  std::string dir;  // with its final slash, or empty for the current directory
  std::string name;
};

SplitPath splitPath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The process id in a hidden temporary results name, 0 for any other name.
long temporaryOwnerPid(const std::string& name) {
  LogFileKind kind;
  unsigned long pid = 0;
  return parseFileName(name, &kind, &pid) && kind == LogFileKind::kTemporaryResults ? static_cast<long>(pid)
                                                                                    : 0;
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

}  // namespace

std::string resultsPathFor(const std::string& logPath) {
  const size_t suffix = std::strlen(logfiles::kLogSuffix);
  if (logfiles::endsWith(logPath, logfiles::kLogSuffix)) {
    return logPath.substr(0, logPath.size() - suffix) + logfiles::kResultsSuffix;
  }
  return logPath + logfiles::kResultsSuffix;
}

bool writeResultsFile(const std::string& path, const std::string& text, std::string* failedPath,
                      std::string* reason) {
  const SplitPath at = splitPath(path);
  removeStaleTemporaries(at);
  FileDescriptor dir = openDirectory(at);
  if (!dir.isOpen()) return fail(path, errno, failedPath, reason);
  if (int error = replaceFileAt(dir.fd, at.name, text, kResultsMode, ModeRule::kLessUmask))
    return fail(path, error, failedPath, reason);
  if (int error = replaceLinkAt(dir.fd, resultsLinkName(), at.name))
    return fail(at.dir + resultsLinkName(), error, failedPath, reason);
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
