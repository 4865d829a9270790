// Shared fixtures of the unit tests: a private working directory, the log, the
// console and a scripted stand-in for the shell.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nicflash/device.h"

namespace testsupport {

// Reads a whole file; empty when missing.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool exists(const std::string& path);
// The process id of a child that has just ended and been reaped: no process has it, and
// the system hands it out again only after every other one.
int endedProcessId();

// The pieces PieceReader gives for a file holding text (written beside the scratch
// directories and removed again), for parsers that take pieces.
std::vector<std::string> piecesOf(const std::string& text, size_t limit);

// Makes a fresh directory under $NICFLASH_TEST_TMP (never /tmp), changes into it,
// points szFwuplog at "test.log" and the skip marker's "/tmp/" at "tmp/" inside it, and
// clears every run flag. On destruction removes the directory and puts back what it found
// (directory, log path, marker directory, flags), so one may live inside another.
class ScopedTestDir {
 public:
  ScopedTestDir();
  ~ScopedTestDir();
  ScopedTestDir(const ScopedTestDir&) = delete;
  ScopedTestDir& operator=(const ScopedTestDir&) = delete;
  const std::string& path() const { return dir_; }
  std::string log() const;  // content of the update log so far
 private:
  struct Flags {
    bool silent, force, iscsiFix, setNcsi;
  };
  std::string dir_;
  std::string previousDir_;
  std::string previousLog_;
  std::string previousTmpDir_;
  Flags previousFlags_;
};

// Captures everything written to standard output between construction and take().
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  std::string take();  // stops capturing and returns the text
 private:
  int savedFd_ = -1;
  std::string file_;
  bool active_ = false;
};

// Cuts every write to a regular file at `bytes` while alive, as a disk that fills up
// does; SIGXFSZ is ignored, so the write comes back short instead of ending the test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long savedCurrent_ = 0;
  void (*savedHandler_)(int) = nullptr;
};

// Runs `body` with standard output going into a pipe and returns what it printed: for
// code under a FileSizeLimit, which would cut a capture file as well. Small outputs only.
std::string consoleThroughPipe(const std::function<void()>& body);

// Replaces the shell while alive. Each command is recorded; the reply decides the raw
// status (and may write files the tool would have written). The default reply runs nothing
// and returns 0.
class ScriptedShell {
 public:
  using Reply = std::function<int(const std::string& command)>;
  explicit ScriptedShell(Reply reply = nullptr);
  ~ScriptedShell();
  const std::vector<std::string>& commands() const;
};

// One table row's surroundings, made in this order: a fresh directory (inside the
// fixture's), the scripted shell with the row's reply, the console captured. A fixture
// keeps one in a std::optional and starts a new one for each row.
struct RowScope {
  explicit RowScope(ScriptedShell::Reply reply = nullptr) : shell(std::move(reply)) {}
  ScopedTestDir dir;
  ScriptedShell shell;
  ConsoleCapture console;
};

// What SYSTEM adds to the log and to the console around one command with that exit code.
std::string runnerLog(const std::string& command, int code);
std::string runnerConsole(const std::string& command, int code);

// Raw wait status of a normal exit with the given code.
inline int exitStatus(int code) { return code << 8; }

// A record as discovery and the library would leave it.
Device makeDevice(const std::string& did, const std::string& mac);

}  // namespace testsupport
