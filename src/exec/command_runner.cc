// The single place that runs shell command lines, with their logging and skip rule.
#include "exec/command_runner.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "base/file_checks.h"
#include "base/text_format.h"
#include "exec/file_trust.h"
#include "exec/shell_child.h"
#include "exec/stop_signals.h"
#include "log/run_results.h"
#include "log/update_log.h"
#include "nicflash/package_files.h"

namespace {

constexpr const char* kSkipNeedle = "upgrade";
// The runner's messages live in a 1,024-byte buffer; longer texts are cut.
constexpr size_t kMessageLimit = 1022;
constexpr int kNoShellCode = 127;
constexpr int kSignalCodeBase = 128;
// What SYSTEM gives for a command it did not start: the status of "no shell".
constexpr int kNotRunStatus = -1;
constexpr const char* kNotRemoved = "Warning: temporary file %s could not be removed.\n";

ShellRunner g_runner = nullptr;

std::string cut(std::string text) {
  if (text.size() > kMessageLimit) text.resize(kMessageLimit);
  return text;
}

// SYSTEM's messages: the announcement, the return code line, the skip line.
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

namespace {

int runLogged(const char* command, bool* skipped) {
  displayInfo1A(command);
  const bool skip =
      is_file_present(kSkipMarker) && std::string(command).find(kSkipNeedle) != std::string::npos;
  if (skipped != nullptr) *skipped = skip;
  if (skip) {
    displayInfo1C(command);
    consoleWrite(strprintf("Skipping command %s\n", command));
    return 0;
  }
  int raw = (g_runner != nullptr ? g_runner : runThroughShell)(command);
  displayInfo1B(command, raw);
  return raw;
}

}  // namespace

int SYSTEM(const char* command) { return SYSTEM(command, nullptr); }

int SYSTEM(const char* command, bool* skipped) {
  if (skipped != nullptr) *skipped = false;
  // Once a stop signal has arrived, noted or still pending, no further command starts.
  if (runInterrupted()) return kNotRunStatus;
  return runLogged(command, skipped);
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
// A file that stays is told in the log and the results file, but changes no outcome.
void deleteFile(const char* path) {
  if (!fileExist(path)) return;
  runLogged((std::string("rm ") + path).c_str(), nullptr);
  struct stat st;
  if (lstat(path, &st) == 0) {
    writetoLogf(false, kNotRemoved, path);
    recordFileLeft(path);
  }
}

void deleteFile(const std::string& path) { deleteFile(path.c_str()); }
