// The update log: directory, free file name, header, and one append per message.
#include "log/update_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/file_checks.h"
#include "base/text_format.h"
#include "base/write_all.h"
#include "nicflash/globals.h"
#include "nicflash/log_files.h"

namespace {

constexpr const char* kLogHeader = "Korvane Firmware Update Log.\n\n";
constexpr const char* kInitFailed = "Error! Unable to initialize log file.\n";
constexpr const char* kWriteFailed = "Error! Unable to write to log file.\n";
constexpr mode_t kDirMode = 0755;
constexpr mode_t kLogFileMode = 0644;
// A log file that a message has to create gets what fopen would give it.
constexpr mode_t kAppendMode = 0666;

// Each creation of the chain only when the one before it worked; failures stay silent.
void makeLogDirectory(const std::string& root) {
  const std::string var = root + "/var/";
  const std::string varLog = root + "/var/log/";
  const std::string support = root + kLogDirectory;
  if (fileExist(var.c_str())) {
    if (fileExist(varLog.c_str())) {
      if (!fileExist(support.c_str())) mkdir(support.c_str(), kDirMode);
    } else if (mkdir(varLog.c_str(), kDirMode) == 0) {
      mkdir(support.c_str(), kDirMode);
    }
  } else if (mkdir(var.c_str(), kDirMode) == 0 && mkdir(varLog.c_str(), kDirMode) == 0) {
    mkdir(support.c_str(), kDirMode);
  }
}

std::string candidateName(const std::string& prefix, unsigned long n) { return prefix + logFileName(n); }

}  // namespace

void initLogFileAt(const std::string& root) {
  bLogIncomplete = false;
  makeLogDirectory(root);
  const std::string support = root + kLogDirectory;
  const std::string prefix = fileExist(support.c_str()) ? support : std::string();

  // Exclusive creation: a name that appears between the test and the open (another run,
  // or a planted link) is skipped like any taken name, and no link is ever followed.
  for (unsigned long n = 0;; ++n) {
    szFwuplog = candidateName(prefix, n);
    if (fileExist(szFwuplog.c_str())) continue;
    int fd = open(szFwuplog.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLogFileMode);
    if (fd < 0 && errno == EEXIST) continue;
    bool written = fd >= 0 && writeAll(fd, kLogHeader, std::strlen(kLogHeader));
    if (fd >= 0 && close(fd) != 0) written = false;
    if (!written) {
      bLogIncomplete = true;
      std::fputs(kInitFailed, stdout);
      std::fflush(stdout);
    }
    return;
  }
}

void initLogFile() { initLogFileAt(""); }

namespace {

bool appendToLog(const char* text, size_t length) {
  // What fopen "a" opens, without the stream: one write per message instead of a stat,
  // a seek and the buffer around it.
  int log = open(szFwuplog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kAppendMode);
  // A full disk or an I/O error loses the message as surely as a failed open does.
  bool written = log >= 0 && writeAll(log, text, length);
  if (log >= 0 && close(log) != 0) written = false;
  if (!written) bLogIncomplete = true;
  return written;
}

}  // namespace

bool appendToLogQuietly(const std::string& message) { return appendToLog(message.data(), message.size()); }

void writetoLog(const char* message, bool toConsole) {
  if (message == nullptr) return;
  if (toConsole && !bSilent) std::fputs(message, stdout);
  if (!appendToLog(message, std::strlen(message)) && !bSilent) std::fputs(kWriteFailed, stdout);
}

void writetoLog(const std::string& message, bool toConsole) { writetoLog(message.c_str(), toConsole); }

void writeRefusalLine(const std::string& message, bool toConsole) {
  writetoLog(message, toConsole);
  if (bSilent) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
  }
}

void consoleUnlessSilent(const std::string& text) {
  if (!bSilent) consoleWrite(text);
}

void writetoLogf(bool toConsole, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = vstrprintf(format, args);
  va_end(args);
  writetoLog(message, toConsole);
}
