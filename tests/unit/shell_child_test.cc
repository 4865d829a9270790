// Starting the shell: the same status and streams as system(), and the signals a child
// starts with once the stop signals are held.
#include "exec/shell_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "exec/stop_signals.h"
#include "test_support.h"

namespace {

using testsupport::readFile;
using testsupport::ScopedTestDir;

// Standard output and standard error of the process, each into a file, while alive.
class StreamsCapture {
 public:
  explicit StreamsCapture(const std::string& stem) : out_(stem + ".out"), err_(stem + ".err") {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    redirect(out_, STDOUT_FILENO);
    redirect(err_, STDERR_FILENO);
  }
  ~StreamsCapture() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedOut_);
    close(savedErr_);
  }
  std::string out() const { return readFile(out_); }
  std::string err() const { return readFile(err_); }

 private:
  static void redirect(const std::string& path, int fd) {
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, fd);
    close(file);
  }
  std::string out_, err_;
  int savedOut_ = -1, savedErr_ = -1;
};

struct Outcome {
  int raw;
  std::string out;
  std::string err;
};

Outcome run(int (*runner)(const char*), const char* command, const std::string& stem) {
  Outcome outcome;
  {
    StreamsCapture streams(stem);
    outcome.raw = runner(command);
  }
  outcome.out = readFile(stem + ".out");
  outcome.err = readFile(stem + ".err");
  return outcome;
}

int bySystem(const char* command) { return std::system(command); }

// What the shell reports about the process running `grep`: the signals it ignores and
// those it blocks, as the hexadecimal masks of /proc/<pid>/status.
struct Masks {
  unsigned long long ignored = 0;
  unsigned long long blocked = 0;
};

Masks childMasks() {
  runShellChild("grep -E '^Sig(Ign|Blk):' /proc/self/status >masks");
  Masks masks;
  std::string text = readFile("masks");
  size_t ign = text.find("SigIgn:");
  size_t blk = text.find("SigBlk:");
  if (ign != std::string::npos) masks.ignored = std::stoull(text.substr(ign + 7), nullptr, 16);
  if (blk != std::string::npos) masks.blocked = std::stoull(text.substr(blk + 7), nullptr, 16);
  return masks;
}

bool has(unsigned long long mask, int sig) { return (mask >> (sig - 1)) & 1; }

class ShellChildTest : public ::testing::Test {
 protected:
  ~ShellChildTest() override { releaseStopSignalsForTesting(); }
  ScopedTestDir dir_;
};

TEST_F(ShellChildTest, StatusAndStreamsAreThoseOfSystem) {
  const char* const commands[] = {
      "exit 0",
      "exit 95",
      "kill -9 $$",
      "echo to stdout; echo to stderr >&2; exit 3",
      // A child of the shell that dies by a signal: the shell reports it on stderr.
      "sh -c 'kill -SEGV $$'; exit 4",
      "sh -c 'kill -SEGV $$'",
      "./no-such-tool-here",
      "exec ./no-such-tool-here",
      "printf 'q\\n' >answer; read reply <answer; echo \"$reply\" >&2",
  };
  for (bool held : {false, true}) {
    if (held) holdStopSignals();
    for (const char* command : commands) {
      SCOPED_TRACE(std::string(held ? "held: " : "not held: ") + command);
      Outcome expected = run(bySystem, command, "system");
      Outcome actual = run(runShellChild, command, "child");
      EXPECT_EQ(expected.raw, actual.raw);
      EXPECT_EQ(expected.out, actual.out);
      EXPECT_EQ(expected.err, actual.err);
    }
  }
}

// The signals a terminal or a lost session sends the whole group reach the child ignored;
// every other one at its default, also one the caller had ignored, and nothing blocked.
TEST_F(ShellChildTest, ChildrenIgnoreTheGroupsSignalsAndNothingElse) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGUSR2, &ignore, &previous);
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "not held");
    if (held) holdStopSignals();
    Masks masks = childMasks();
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) EXPECT_TRUE(has(masks.ignored, sig)) << sig;
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGPWR, SIGRTMIN, SIGRTMAX}) {
      EXPECT_FALSE(has(masks.ignored, sig)) << sig;
    }
    EXPECT_EQ(0u, masks.blocked);
  }
  releaseStopSignalsForTesting();
  sigaction(SIGUSR2, &previous, nullptr);
}

TEST_F(ShellChildTest, ChildSurvivesTheStopSignalsSentToItself) {
  holdStopSignals();
  EXPECT_EQ(5 << 8, runShellChild("kill -INT $$; kill -TERM $$; kill -HUP $$; kill -QUIT $$; exit 5"));
  EXPECT_EQ(0, firstStopSignal());
}

TEST_F(ShellChildTest, SignalIgnoredAtStartStaysIgnoredAndUnnoted) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGHUP, &ignore, &previous);
  holdStopSignals();
  EXPECT_EQ(0, runShellChild("kill -HUP $PPID; exit 0"));
  EXPECT_FALSE(runInterrupted());
  EXPECT_TRUE(has(childMasks().ignored, SIGHUP));
  releaseStopSignalsForTesting();
  sigaction(SIGHUP, &previous, nullptr);
}

}  // namespace
