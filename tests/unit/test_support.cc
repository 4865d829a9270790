// Shared fixtures of the unit tests.
#include "test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "exec/command_runner.h"
#include "exec/file_trust.h"
#include "exec/piece_reader.h"
#include "nicflash/globals.h"

namespace testsupport {

// Gives each test its own surroundings and puts process-wide state back afterwards: working
// directory, log path, standard output, file size limit and shell runner. The guards save the old
// state in their constructors and restore it in their destructors, so they must end in reverse
// order of creation. Scratch directories and capture files come from one root. The scripted shell
// keeps its reply and recorded commands in file-level globals, so a second one started inside the
// first replaces both.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

int endedProcessId() {
  pid_t child = fork();
  // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, which
  // would otherwise print pending test output twice.
  if (child == 0) _exit(0);
  // Until it is reaped, the ended child stays a zombie and its id still counts as existing.
  waitpid(child, nullptr, 0);
  return static_cast<int>(child);
}

namespace {
// The simulated adapters' paths reach every test through the environment, as with ctest.
const bool kSimEnvironment = [] {
  // The last argument 0 keeps a value that is already set, so the built-in default applies only
  // when the variable is absent. This runs during static initialization.
  setenv("NICFLASH_SIM_LIB_DIR", NICFLASH_SIM_LIB_DIR_DEFAULT, 0);
  setenv("NICFLASH_SIM_TOOL", NICFLASH_SIM_TOOL_DEFAULT, 0);
  return true;
}();

std::string testTmpRoot() {
  const char* root = std::getenv("NICFLASH_TEST_TMP");
  // Outside ctest, scratch space sits beside the test binary, inside the build tree.
  std::string dir =
      root != nullptr ? root
                      : (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "unit-tmp").string();
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

std::vector<std::string> piecesOf(const std::string& text, size_t limit) {
  std::string file = testTmpRoot() + "/pieces-XXXXXX";
  // mkstemp replaces the X's inside the string itself, so file holds the real name from here on.
  int fd = mkstemp(file.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  writeFile(file, text);
  std::vector<std::string> pieces = PieceReader(file).readAll(limit);
  std::remove(file.c_str());
  return pieces;
}

namespace {
void resetFlags() {
  bSilent = false;
  bForce = false;
  bool_iscsi_fix = false;
  bool_set_ncsi = false;
  bLogIncomplete = false;
}
}  // namespace

ScopedTestDir::ScopedTestDir() {
  std::string pattern = testTmpRoot() + "/t-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // Everything is saved before the first change below; resetFlags in particular would wipe the
  // values the destructor needs.
  previousDir_ = std::filesystem::current_path().string();
  previousLog_ = szFwuplog;
  previousFlags_ = {bSilent, bForce, bool_iscsi_fix, bool_set_ncsi};
  std::filesystem::current_path(dir_);
  // An absolute path keeps the log in place when a test changes directory.
  szFwuplog = dir_ + "/test.log";
  previousTmpDir_ = setTmpDirForTesting(dir_ + "/tmp/");
  resetFlags();
}

ScopedTestDir::~ScopedTestDir() {
  std::filesystem::current_path(previousDir_);
  // The error_code overload reports failure without throwing, since an exception leaving a
  // destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  szFwuplog = previousLog_;
  setTmpDirForTesting(previousTmpDir_);
  bSilent = previousFlags_.silent;
  bForce = previousFlags_.force;
  bool_iscsi_fix = previousFlags_.iscsiFix;
  bool_set_ncsi = previousFlags_.setNcsi;
}

std::string ScopedTestDir::log() const { return readFile(szFwuplog); }

ConsoleCapture::ConsoleCapture() {
  // Text buffered before the capture must go to the real output first, or it would turn up in the
  // captured text.
  std::fflush(stdout);
  file_ = testTmpRoot() + "/console-XXXXXX";
  int fd = mkstemp(file_.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  savedFd_ = dup(STDOUT_FILENO);
  // Switching the descriptor itself also catches output of child processes, which inherit it.
  dup2(fd, STDOUT_FILENO);
  close(fd);
  active_ = true;
}

std::string ConsoleCapture::take() {
  // Lets the destructor call take() again after a test has already done so.
  if (!active_) return "";
  std::fflush(stdout);
  dup2(savedFd_, STDOUT_FILENO);
  close(savedFd_);
  active_ = false;
  std::string text = readFile(file_);
  std::remove(file_.c_str());
  return text;
}

ConsoleCapture::~ConsoleCapture() { take(); }

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  struct rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  savedCurrent_ = limit.rlim_cur;
  savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft one
  // again without privileges.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = savedCurrent_;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, savedHandler_);
}

std::string consoleThroughPipe(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  // The read loop ends only when no write end is open. This closes one copy, and putting standard
  // output back closes the other.
  close(fds[1]);
  // Nothing reads the pipe while body runs, so output beyond the pipe's capacity would block here
  // for good.
  body();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(fds[0]);
  return text;
}

namespace {
ScriptedShell::Reply g_reply;
std::vector<std::string> g_commands;
ShellRunner g_previous = nullptr;

int scriptedRun(const char* command) {
  g_commands.emplace_back(command);
  return g_reply ? g_reply(command) : 0;
}
}  // namespace

ScriptedShell::ScriptedShell(Reply reply) {
  g_reply = std::move(reply);
  // Cleared at the start of a new script, so the list still holds the last script's commands after
  // its shell has ended.
  g_commands.clear();
  g_previous = setShellRunner(scriptedRun);
}

ScriptedShell::~ScriptedShell() {
  setShellRunner(g_previous);
  g_reply = nullptr;
}

const std::vector<std::string>& ScriptedShell::commands() const { return g_commands; }

std::string runnerLog(const std::string& command, int code) {
  return "\nAbout to execute: \"" + command + "\"\n" + "Command \"" + command +
         "\" returned code: " + std::to_string(code) + "\n ";
}

std::string runnerConsole(const std::string& command, int code) {
  return "Command \"" + command + "\" returned code: " + std::to_string(code) + "\n \n";
}

Device makeDevice(const std::string& did, const std::string& mac) {
  Device dev;
  dev.szDID = did;
  dev.szMAC = mac;
  return dev;
}

}  // namespace testsupport
