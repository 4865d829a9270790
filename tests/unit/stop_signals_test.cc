// Noting the stop signals: the notice while a command runs, the first signal kept, no
// command after one but the clean-up, and the boundary after which one changes nothing.
#include "exec/stop_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "exec/command_runner.h"
#include "nicflash/globals.h"
#include "test_support.h"

namespace {

using testsupport::ConsoleCapture;
using testsupport::exists;
using testsupport::runnerConsole;
using testsupport::runnerLog;
using testsupport::ScopedTestDir;
using testsupport::ScriptedShell;
using testsupport::writeFile;

std::string notice(int sig) {
  return "\n*** Signal " + std::to_string(sig) +
         " received: the run stops after the current command. Do not power off or reset the system. ***\n";
}

// Shell text that waits (at most ten seconds) until the log holds the notice of sig. The
// pattern must not match itself: the log also holds the command's announcement.
std::string untilNoticed(int sig) {
  const std::string number = std::to_string(sig);
  const std::string pattern = "Signal [" + number.substr(0, 1) + "]" + number.substr(1) + " received";
  return "i=0; until grep -q '" + pattern + "' " + szFwuplog +
         " || [ $i -ge 1000 ]; do sleep 0.01; i=$((i+1)); done";
}

class StopSignalsTest : public ::testing::Test {
 protected:
  StopSignalsTest() { holdStopSignals(); }
  ~StopSignalsTest() override { releaseStopSignalsForTesting(); }
  ScopedTestDir dir_;
};

TEST_F(StopSignalsTest, NoticeAppearsWhileTheCommandRunsOnToItsEnd) {
  // The command signals the run, and goes on only once the notice is in the log.
  const std::string command = "echo before >>" + szFwuplog + "; kill -TERM $PPID; " + untilNoticed(15) +
                              "; echo after >>" + szFwuplog + "; exit 7";
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "not silent");
    releaseStopSignalsForTesting();
    holdStopSignals();
    bSilent = silent;
    writeFile(szFwuplog, "");
    ConsoleCapture cap;
    EXPECT_EQ(7 << 8, SYSTEM(command));
    EXPECT_EQ(notice(15) + runnerConsole(command, 7), cap.take());
    std::string log = runnerLog(command, 7);
    log.insert(log.find("Command \""), "before\n" + notice(15) + "after\n");
    EXPECT_EQ(log, dir_.log());
    EXPECT_TRUE(runInterrupted());
    EXPECT_EQ(SIGTERM, firstStopSignal());
  }
}

TEST_F(StopSignalsTest, LaterSignalsRepeatTheNoticeAndTheFirstIsKept) {
  // Each signal is sent once the one before it has been noted; the last one just before
  // the command ends, so it is noted with the command's end, before its return code.
  const std::string command = "kill -INT $PPID; " + untilNoticed(2) + "; kill -HUP $PPID; " +
                              untilNoticed(1) + "; kill -INT $PPID; exit 0";
  ConsoleCapture cap;
  EXPECT_EQ(0, SYSTEM(command));
  const std::string notices = notice(2) + notice(1) + notice(2);
  EXPECT_EQ(notices + runnerConsole(command, 0), cap.take());
  std::string log = runnerLog(command, 0);
  log.insert(log.find("Command \""), notices);
  EXPECT_EQ(log, dir_.log());
  EXPECT_EQ(SIGINT, firstStopSignal());
}

TEST_F(StopSignalsTest, SignalBetweenCommandsIsNotedAtTheNextLook) {
  ConsoleCapture cap;
  EXPECT_FALSE(runInterrupted());
  kill(getpid(), SIGHUP);
  EXPECT_TRUE(runInterrupted());
  EXPECT_TRUE(runInterrupted());
  EXPECT_EQ(notice(1), cap.take());
  EXPECT_EQ(notice(1), dir_.log());
  EXPECT_EQ(SIGHUP, firstStopSignal());
}

TEST_F(StopSignalsTest, AfterASignalOnlyTheCleanUpRuns) {
  writeFile("q", "q\n");
  kill(getpid(), SIGINT);
  ASSERT_TRUE(runInterrupted());
  writeFile(szFwuplog, "");
  ConsoleCapture cap;
  EXPECT_EQ(-1, SYSTEM("touch started"));
  EXPECT_FALSE(exists("started"));
  deleteFile("q");
  EXPECT_FALSE(exists("q"));
  EXPECT_EQ(runnerConsole("rm q", 0), cap.take());
  EXPECT_EQ(runnerLog("rm q", 0), dir_.log());
}

// Every signal whose default would end the run at once is held and noted instead, with
// its own number; the process is still there to tell it.
TEST_F(StopSignalsTest, EveryTerminatingSignalIsAStopSignal) {
  const int signals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1,  SIGUSR2,      SIGALRM, SIGPWR,
                         SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  for (int sig : signals) {
    SCOPED_TRACE(sig);
    releaseStopSignalsForTesting();
    holdStopSignals();
    writeFile(szFwuplog, "");
    ConsoleCapture cap;
    kill(getpid(), sig);
    EXPECT_TRUE(runInterrupted());
    EXPECT_EQ(sig, firstStopSignal());
    EXPECT_EQ(notice(sig), cap.take());
  }
  // The ones a run lives with, or raises itself on a fault, are not.
  for (int sig : {SIGCHLD, SIGPIPE, SIGWINCH, SIGURG, SIGSEGV, SIGABRT})
    EXPECT_FALSE(isStopSignal(sig)) << sig;
}

// A signal that comes between two commands, after one returned and before anything noted
// it, keeps the next one from starting; only the clean-up's rm still runs.
TEST_F(StopSignalsTest, SignalPendingBeforeACommandKeepsItFromStarting) {
  writeFile("q", "q\n");
  ScriptedShell shell([](const std::string& command) {
    if (command == "./vtrflsh2 -i 1 -show") kill(getpid(), SIGUSR1);
    if (command == "rm q") unlink("q");
    return 0;
  });
  ConsoleCapture cap;
  EXPECT_EQ(0, SYSTEM("./vtrflsh2 -i 1 -show"));
  writeFile(szFwuplog, "");
  EXPECT_EQ(-1, SYSTEM("./vtrflsh2 -i 1 -bc 7A10bc.bin"));
  EXPECT_EQ(SIGUSR1, firstStopSignal());
  deleteFile("q");
  EXPECT_FALSE(exists("q"));
  EXPECT_EQ((std::vector<std::string>{"./vtrflsh2 -i 1 -show", "rm q"}), shell.commands());
  EXPECT_EQ(notice(SIGUSR1) + runnerLog("rm q", 0), dir_.log());
  EXPECT_EQ(runnerConsole("./vtrflsh2 -i 1 -show", 0) + notice(SIGUSR1) + runnerConsole("rm q", 0),
            cap.take());
}

// After the boundary a signal no longer counts as stopping the run; one before it still does,
// and pending ones when the boundary is passed count as after it.
TEST_F(StopSignalsTest, CleanUpBoundaryDecidesWhetherTheSignalStoppedTheRun) {
  ConsoleCapture cap;
  kill(getpid(), SIGTERM);
  passCleanUpBoundary();
  EXPECT_FALSE(stoppedBeforeCleanUp());
  EXPECT_EQ(SIGTERM, firstStopSignal());

  releaseStopSignalsForTesting();
  holdStopSignals();
  kill(getpid(), SIGINT);
  EXPECT_TRUE(runInterrupted());
  passCleanUpBoundary();
  kill(getpid(), SIGHUP);
  EXPECT_TRUE(stoppedBeforeCleanUp());
  EXPECT_EQ(SIGINT, firstStopSignal());
  cap.take();
}

}  // namespace
