// The single place that runs shell command lines, with their logging and skip rule.
#include "exec/command_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "exec/shell_child.h"
#include "exec/stop_signals.h"
#include "log/text_format.h"
#include "log/update_log.h"

namespace {

constexpr const char* kSkipMarker = "zvsupdbg-no-f-update.txt";
constexpr const char* kSkipNeedle = "upgrade";
// The runner's messages live in a 1,024-byte buffer; longer texts are cut.
constexpr size_t kMessageLimit = 1022;
constexpr int kNoShellCode = 127;
constexpr int kSignalCodeBase = 128;
// What SYSTEM gives for a command it did not start: the status of "no shell".
constexpr int kNotRunStatus = -1;

ShellRunner g_runner = nullptr;
std::string g_tmpDir = "/tmp/";

std::string cut(std::string text) {
  if (text.size() > kMessageLimit) text.resize(kMessageLimit);
  return text;
}

bool writeResponseFile(const char* name, const char* content, const char* failure) {
  FILE* file = std::fopen(name, "w");
  if (file == nullptr) {
    writetoLog(failure, true);
    return false;
  }
  bool ok = std::fputs(content, file) >= 0;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    // A partial answer file would feed the tool a wrong reply in a later run.
    writetoLog(failure, true);
    deleteFile(name);
  }
  return ok;
}

}  // namespace

ShellRunner setShellRunner(ShellRunner runner) {
  ShellRunner previous = g_runner;
  g_runner = runner;
  return previous;
}

int runThroughShell(const char* command) {
  // The child writes to the same console; our buffered text must come out first.
  std::fflush(stdout);
  return runShellChild(command);
}

void displayInfo1A(const char* command) {
  writetoLog(cut(strprintf("\nAbout to execute: \"%s\"\n", command)), false);
}

void displayInfo1B(const char* command, int raw) {
  std::string message =
      cut(strprintf("Command \"%s\" returned code: %d\n ", command, convert_return_code(raw)));
  consoleWrite(message + "\n");
  writetoLog(message, false);
}

void displayInfo1C(const char* command) {
  std::string message = cut(strprintf("\nSkipping command: \"%s\"\n", command));
  consoleWrite(message + "\n");
  writetoLog(message, false);
}

namespace {

int runLogged(const char* command) {
  displayInfo1A(command);
  if (is_file_present(kSkipMarker) && std::string(command).find(kSkipNeedle) != std::string::npos) {
    displayInfo1C(command);
    consoleWrite(strprintf("Skipping command %s\n", command));
    return 0;
  }
  int raw = (g_runner != nullptr ? g_runner : runThroughShell)(command);
  displayInfo1B(command, raw);
  return raw;
}

}  // namespace

int SYSTEM(const char* command) {
  // Once a stop signal has been noted no further command starts; the run's own checks
  // stop before this, so this only guards a path that misses one.
  if (firstStopSignal() != 0) return kNotRunStatus;
  return runLogged(command);
}

int SYSTEM(const std::string& command) { return SYSTEM(command.c_str()); }

int runWithProgress(const std::string& progress, const std::string& command) {
  writetoLog(progress, true);
  writetoLog("\n", false);
  std::fflush(stdout);
  return SYSTEM(command);
}

int convert_return_code(int raw) {
  if (raw == -1) return kNoShellCode;
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return kSignalCodeBase + WTERMSIG(raw);
  return raw / 256;
}

// Temporary files still go after a stop signal: that is the interrupted run's clean-up.
void deleteFile(const char* path) {
  if (fileExist(path)) runLogged((std::string("rm ") + path).c_str());
}

void deleteFile(const std::string& path) { deleteFile(path.c_str()); }

// The marker lives in a world-writable directory: only a plain file that root or we
// own may switch off image writes, never a link planted by someone else.
bool is_file_present(const char* name) {
  std::string path = g_tmpDir + name;
  if (path.empty()) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat opened;
  bool same = fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
  close(fd);
  return same;
}

int file_exists(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;
  std::fclose(file);
  return 1;
}

void setTmpDirForTesting(const std::string& dirWithSlash) { g_tmpDir = dirWithSlash; }

bool createQuitFile() {
  return writeResponseFile("q", "q\n", "Error! Cannot create temporary file \"q\".\n");
}

bool create_yes_response_file() {
  return writeResponseFile("y", "y\n", "Error! Cannot create temporary file \"y\".\n");
}
