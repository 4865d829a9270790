// The single place that runs shell command lines, with their logging and skip rule.
#include "exec/command_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/text_format.h"
#include "log/update_log.h"

namespace {

constexpr const char* kSkipMarker = "zvsupdbg-no-f-update.txt";
constexpr const char* kSkipNeedle = "upgrade";
// The runner's messages live in a 1,024-byte buffer; longer texts are cut.
constexpr size_t kMessageLimit = 1022;
constexpr int kNoShellCode = 127;
constexpr int kSignalCodeBase = 128;
constexpr mode_t kResponseFileMode = 0666;  // before the umask, as fopen creates files

ShellRunner g_runner = nullptr;
std::string g_tmpDir = "/tmp/";

std::string cut(std::string text) {
  if (text.size() > kMessageLimit) text.resize(kMessageLimit);
  return text;
}

// What fopen "w" creates, but never through a link, nor into a FIFO or a device
// planted at the name.
int openResponseFile(const char* name) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kResponseFileMode);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

bool writeResponseFile(const char* name, const char* content, const char* failure) {
  int fd = openResponseFile(name);
  if (fd < 0) {
    writetoLog(failure, true);
    return false;
  }
  const size_t length = std::strlen(content);
  bool ok = write(fd, content, length) == static_cast<ssize_t>(length);
  ok = close(fd) == 0 && ok;
  if (!ok) {
    // A partial answer file would feed the tool a wrong reply in a later run.
    writetoLog(failure, true);
    deleteFile(name);
  }
  return ok;
}

// Without a search path the shell finds not even rm, and a file meant to be gone stays:
// the children get the system's default path then.
void ensureSearchPath() {
  const char* path = std::getenv("PATH");
  if (path != nullptr && *path != '\0') return;
  size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return;
  std::string value(size, '\0');
  confstr(_CS_PATH, value.data(), size);
  value.resize(size - 1);
  setenv("PATH", value.c_str(), 1);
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
  ensureSearchPath();
  return std::system(command);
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

int SYSTEM(const char* command) {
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

void deleteFile(const char* path) {
  if (fileExist(path)) SYSTEM(std::string("rm ") + path);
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
