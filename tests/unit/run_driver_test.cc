// The run driver's early exits: usage, refused command line, reboot request, no flash tool,
// another run holding the lock, a stop signal.
#include "main/run_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "adapters/management_library.h"
#include "exec/stop_signals.h"
#include "log/run_results.h"
#include "main/run_lock.h"
#include "nicflash/adapter_ids.h"
#include "nicflash/globals.h"
#include "test_support.h"

namespace {

using testsupport::ConsoleCapture;
using testsupport::exists;
using testsupport::ScopedTestDir;
using testsupport::ScriptedShell;
using testsupport::writeFile;

// A library with one function that asks for a partition MAC correction when
// g_correct is set, and none otherwise.
bool g_correct = false;

uint32_t ok() { return 0; }
// This function fills two places of the table below, so both counts agree. With a count of 0 there
// is no function to describe or correct.
uint32_t countFunctions(uint32_t* count) {
  *count = g_correct ? 1 : 0;
  return 0;
}
uint32_t noEntries(void*, uint32_t) { return 0; }
// Handles start at 1, so none of them is 0.
uint32_t fillHandles(uint32_t* handles, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) handles[i] = i + 1;
  return 0;
}
// The ids are copied from the first model in update_npar_mac_adapters, so the function is
// recognized as one whose partition MACs can need correcting. Taking them from the table keeps the
// test valid when its entries change.
uint32_t describeFunction(uint32_t, void* info) {
  auto* record = static_cast<ZV_ADAPTER_INFO_EX*>(info);
  const NparMacModel& model = kAdapterIds.update_npar_mac_adapters[0];
  record->vendorId = model.vendorId;
  record->deviceId = model.deviceId;
  record->subsystemVendorId = model.subsystemVendorId;
  record->subsystemId = model.subsystemId;
  return 0;
}
// This return value, not an output parameter, tells the driver that a MAC was corrected, and it
// leads to the reboot request.
uint32_t correct(uint32_t) { return kZVmapiPartMacCorrected; }

// The entries are matched to the members by position, so their order must follow ZVmapi. The
// compiler would not notice the first two being swapped, as both are the same function.
const ZVmapi kFakeLibrary = {ok,          ok,     countFunctions, noEntries, describeFunction, countFunctions,
                             fillHandles, correct};

// The comma and newline are part of the match, so it covers the value up to the end of its line.
std::string rebootLine(bool required) {
  return std::string("\"reboot_required\": ") + (required ? "true" : "false") + ",\n";
}

// Runs the whole driver in the test process, with a directory standing in for the file system
// root, a fake management library and, in the tests, a scripted shell.
class RunDriverTest : public ::testing::Test {
 protected:
  RunDriverTest() : root_(dir_.path() + "/root") {
    // The run directory has to exist: without it the lock cannot be taken, and the log gets a
    // warning that the exact comparisons below do not expect.
    std::filesystem::create_directories(root_ + "/run");
    g_correct = false;
    setZVmapiForTesting(&kFakeLibrary);
  }
  // The library pointer, the run lock and the signal handling belong to the process, not to a
  // single run, so they are undone here before the next test starts.
  ~RunDriverTest() override {
    setZVmapiForTesting(nullptr);
    releaseRunLockForTesting();
    releaseStopSignalsForTesting();
  }

  int run(std::vector<const char*> options) {
    // The program name differs from "nicflash" so that the usage test can show that its text does
    // not depend on it.
    std::vector<const char*> argv = {"./renamed-tool"};
    argv.insert(argv.end(), options.begin(), options.end());
    return runNicflashWithLogRoot(root_, static_cast<int>(argv.size()), argv.data());
  }

  ScopedTestDir dir_;
  std::string root_;
};

TEST_F(RunDriverTest, UsageLeavesALogWithOnlyItsHeader) {
  ScriptedShell shell;
  ConsoleCapture cap;
  EXPECT_EQ(0, run({"-?"}));
  std::string console = cap.take();
  // Position 0 means that the usage is the very first output, with no version banner before it.
  EXPECT_EQ(0u, console.find("Usage:\n\n   ./nicflash [OPTION]\n"));
  EXPECT_EQ(root_ + "/var/log/Veskor_Support/korvfwup.log", szFwuplog);
  EXPECT_EQ("Korvane Firmware Update Log.\n\n", dir_.log());
  EXPECT_TRUE(shell.commands().empty());
}

TEST_F(RunDriverTest, RefusedCommandLineWritesBannerAndError) {
  ScriptedShell shell;
  ConsoleCapture cap;
  // The two options are refused together. The banner and the error still reach the console, and
  // the run ends before it creates q or starts a command.
  EXPECT_EQ(1, run({"-s", "-f"}));
  EXPECT_EQ(
      "Veskor Ethernet Firmware Update Tool, Version 1.0.64\n"
      "\n"
      "Error! Incorrect usage of command line parameters.\n",
      cap.take());
  EXPECT_EQ(
      "Korvane Firmware Update Log.\n"
      "\n"
      "Veskor Ethernet Firmware Update Tool, Version 1.0.64\n"
      "\n"
      "Error! Incorrect usage of command line parameters.\n",
      dir_.log());
  EXPECT_TRUE(shell.commands().empty());
  EXPECT_FALSE(exists("q"));
}

TEST_F(RunDriverTest, CorrectedMacsEndEvenAReportWithARebootRequest) {
  // The flag has to be set before the run, because the fake library reads it when its functions
  // are counted.
  g_correct = true;
  ScriptedShell shell;
  ConsoleCapture cap;
  // Even the report mode stops here with status 1, and no version is read. The reboot banner
  // appears twice, once on each side of the explanation.
  EXPECT_EQ(1, run({"-v"}));
  const char* expected =
      "Veskor Ethernet Firmware Update Tool, Version 1.0.64\n"
      "\n"
      "\n\n  ***** REBOOT REQUIRED ***** \n\n"
      "Duplicated MAC Addresses have been detected and corrected. Please reboot and run the update "
      "package again to continue with the flash update.\n"
      "\n\n  ***** REBOOT REQUIRED ***** \n\n";
  EXPECT_EQ(expected, cap.take());
  EXPECT_EQ(std::string("Korvane Firmware Update Log.\n\n") + expected, dir_.log());
  EXPECT_TRUE(shell.commands().empty());
  EXPECT_FALSE(exists("q"));
}

TEST_F(RunDriverTest, MissingToolEndsWith171AndRemovesQ) {
  struct Row {
    std::vector<const char*> options;
  };
  // No vtrflsh2 is created in this test, so the modes listed here all come to the same end.
  const Row rows[] = {{{}}, {{"-v"}}, {{"-crc"}}, {{"-nomfw"}}, {{"-dir"}}, {{"-ncsienable"}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options.empty() ? "(none)" : row.options[0]);
    // The options of one row set globals that would last into the next, so these two are put back
    // before each run.
    bSilent = false;
    bool_set_ncsi = false;
    // Every command but the removal of q fails, as it would in a shell that cannot find the flash
    // tool.
    ScriptedShell shell(
        [](const std::string& command) { return testsupport::exitStatus(command == "rm q" ? 0 : 1); });
    ConsoleCapture cap;
    EXPECT_EQ(171, run(row.options));
    std::string console = cap.take();
    ASSERT_FALSE(shell.commands().empty());
    EXPECT_EQ("rm q", shell.commands().back());
    std::string closing = "\n\nOne or more errors occurred during the firmware update process. See " +
                          szFwuplog + " for more information.\n";
    EXPECT_NE(std::string::npos, console.find("No duplicate MACs found. Okay\n"));
    EXPECT_NE(std::string::npos, console.find(closing));
    std::string log = dir_.log();
    // The closing message is logged before the command that removes q, so in this ending it is not
    // the last text of the log.
    EXPECT_NE(std::string::npos, log.find(closing + "\nAbout to execute: \"rm q\"\n"));
  }
}

// Every run but the usage leaves its results beside the log, whichever way it ends.
TEST_F(RunDriverTest, ResultsOfEveryEnding) {
  struct Row {
    std::vector<const char*> options;
    bool correct;
    int status;
    const char* outcome;  // null: no results file
    const char* mode;
  };
  // The usage has no results at all. In the third row the MAC correction comes first, so the run
  // ends with 1 and asks for a reboot, yet its mode is already recorded. The last row gets past
  // that check and ends with 171 for want of a tool.
  const Row rows[] = {
      {{"-?"}, false, 0, nullptr, nullptr},
      {{"-s", "-f"}, false, 1, "invalid-command-line", "invalid-command-line"},
      {{"-vrncsi"}, true, 1, "reboot-required", "forced-update"},
      {{"-nomfw"}, false, 171, "no-adapter", "disable-management-firmware"},
  };
  const std::string dir = root_ + "/var/log/Veskor_Support/";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options[0]);
    // With the log directory gone, each run can use the unnumbered names again, and no results
    // file of an earlier row can satisfy the checks.
    std::filesystem::remove_all(root_ + "/var");
    g_correct = row.correct;
    ScriptedShell shell;
    ConsoleCapture cap;
    EXPECT_EQ(row.status, run(row.options));
    cap.take();
    if (row.outcome == nullptr) {
      EXPECT_FALSE(exists(dir + "korvfwup.json"));
      // is_symlink looks at the link itself, so a link whose target is missing would be noticed
      // too.
      EXPECT_FALSE(std::filesystem::is_symlink(dir + "korvfwup-last.json"));
      continue;
    }
    std::string text = testsupport::readFile(dir + "korvfwup.json");
    EXPECT_NE(std::string::npos, text.find("\"outcome\": \"" + std::string(row.outcome) + "\",\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\"mode\": \"" + std::string(row.mode) + "\",\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\"exit_status\": " + std::to_string(row.status) + ",\n")) << text;
    // In these rows a reboot is required exactly when the fake library corrected a MAC.
    EXPECT_NE(std::string::npos, text.find(rebootLine(row.correct))) << text;
    EXPECT_EQ("korvfwup.json", std::filesystem::read_symlink(dir + "korvfwup-last.json").string());
  }
}

TEST_F(RunDriverTest, SilentRunKeepsTheDriversMessagesOffTheConsole) {
  ScriptedShell shell;
  ConsoleCapture cap;
  EXPECT_EQ(171, run({"-S"}));
  std::string console = cap.take();
  EXPECT_EQ(std::string::npos, console.find("Veskor Ethernet Firmware Update Tool"));
  EXPECT_EQ(std::string::npos, console.find("One or more errors occurred"));
  // Silence covers the driver's own messages. The line about a finished command is still printed
  // to the console.
  EXPECT_NE(std::string::npos, console.find("Command \"rm q\" returned code: 0\n \n"));
  EXPECT_NE(std::string::npos, dir_.log().find("Veskor Ethernet Firmware Update Tool, Version 1.0.64\n\n"));
}

// The holder's process id is told; when that process is gone, the log says that a command
// it started still holds the lock.
TEST_F(RunDriverTest, RunHeldByAnotherIsBusyAndTouchesNothing) {
  const std::string lockPath = root_ + "/run/nicflash/lock";
  // The directory is made in advance, open to its owner alone, because a lock directory that
  // others can write to is refused with a different error.
  ASSERT_EQ(0, mkdir((root_ + "/run/nicflash").c_str(), 0700));
  const int alive = getppid();
  const int gone = testsupport::endedProcessId();
  // A file named q is normally removed at the end of a run. It is planted here to show that a run
  // without the lock leaves the holder's files alone.
  writeFile("q", "left by the other run\n");
  for (int holder : {alive, gone}) {
    // The process id in the messages comes from the content of the lock file, while the flock
    // below decides whether the lock is held.
    writeFile(lockPath, std::to_string(holder) + "\n");
    // A flock belongs to the open file, so this separate open conflicts with the driver's own
    // although both are in one process.
    int other = open(lockPath.c_str(), O_RDWR);
    ASSERT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::string(silent ? "silent, " : "not silent, ") + std::to_string(holder));
      ScriptedShell shell;
      ConsoleCapture cap;
      EXPECT_EQ(1, run({silent ? "-s" : "-v"}));
      const std::string busy = "Error! Another firmware update run (process " + std::to_string(holder) +
                               ") is in progress. Try again when it has finished.\n";
      // The remark about the ended process goes to the log alone; the console text is the same for
      // both holders.
      const std::string ended = holder == gone ? "The process " + std::to_string(holder) +
                                                     " that took the run lock has ended; a command it "
                                                     "started still holds it.\n"
                                               : "";
      const std::string banner = "Veskor Ethernet Firmware Update Tool, Version 1.0.64\n\n";
      EXPECT_EQ(silent ? "" : banner + busy, cap.take());
      EXPECT_EQ("Korvane Firmware Update Log.\n\n" + banner + busy + ended, dir_.log());
      EXPECT_TRUE(shell.commands().empty());
      EXPECT_EQ("left by the other run\n", testsupport::readFile("q"));
    }
    // Closing the descriptor gives up the lock, so the next round can take it again under the
    // other process id.
    close(other);
  }
}

TEST_F(RunDriverTest, MissingRunDirectoryIsOnlyAWarningInTheLog) {
  std::filesystem::remove(root_ + "/run");
  ScriptedShell shell;
  ConsoleCapture cap;
  // The run goes on without the lock and ends with 171 because there is no flash tool, not because
  // of the missing directory.
  EXPECT_EQ(171, run({"-v"}));
  const std::string warning =
      "Warning: unable to take the run lock " + root_ + "/run/nicflash/lock: No such file or directory\n";
  EXPECT_EQ(std::string::npos, cap.take().find("Warning"));
  // The match fixes the order: the banner, then the warning, then the MAC check.
  EXPECT_NE(std::string::npos,
            dir_.log().find("Version 1.0.64\n\n" + warning + "No duplicate MACs found. Okay\n"));
}

// Only the first group with a fault is told, and all of it, before the MAC correction so
// that a refused run has changed nothing: the run lock directory, then the package
// directories, then the temporary names, then the flash tool.
TEST_F(RunDriverTest, RefusalsComeInOrderBeforeTheMacCorrection) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const std::string lockDir = root_ + "/run/nicflash";
  const std::string cwd = std::filesystem::current_path().string();
  struct Row {
    const char* what;
    std::function<void()> plant;
    std::vector<std::string> lines;
    const char* error;
  };
  const std::string unsafeName =
      " a link or special file where the tool keeps a temporary file. Remove it and run again.\n";
  // Each of the first three rows also plants faults of later groups, which must not be mentioned.
  // The first adds the package directory and the link, the second the link, the third the tool's
  // mode; the last has the tool's fault alone.
  const Row rows[] = {
      {"lock directory writable by others",
       [&] {
         mkdir(lockDir.c_str(), 0700);
         // The mode given to mkdir is reduced by the umask, so chmod is needed to really open the
         // directory to others.
         chmod(lockDir.c_str(), 0777);
         chmod(cwd.c_str(), 0777);
         symlink("elsewhere", "q");
       },
       {"Error! The run lock directory " + lockDir +
        " is not safe (writable by other users); no firmware update can run.\n"},
       "run-lock-unsafe"},
      {"package directory writable by others",
       [&] {
         chmod(cwd.c_str(), 0777);
         symlink("elsewhere", "q");
       },
       {"Error! The package directory " + cwd +
        " can be changed by other users; no firmware update can run from it.\n"},
       "package-directory-unsafe"},
      {"links and a hard link at temporary names",
       [&] {
         symlink("elsewhere", "q");
         // A second name for a regular file counts as a link too. The messages list devices before
         // q although q is planted first.
         writeFile("kept", "");
         link("kept", "devices");
         chmod("vtrflsh2", 0666);
       },
       {"Error! The package directory holds devices," + unsafeName,
        "Error! The package directory holds q," + unsafeName},
       "unsafe-package-file"},
      {"flash tool writable by others",
       [&] { chmod("vtrflsh2", 0666); },
       {"Error! The flash tool ./vtrflsh2 can be changed by other users or is not a regular file. Fix its "
        "owner "
        "or permissions and run again.\n"},
       "untrusted-flash-tool"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The lock from an earlier row is let go before its directory is deleted and set up anew.
    releaseRunLockForTesting();
    std::filesystem::remove_all(lockDir);
    for (const char* name : {"q", "devices", "kept"}) unlink(name);
    writeFile("vtrflsh2", "");
    // The tool and the package directory are put into an acceptable state first, so that the
    // faults planted next are the only ones.
    chmod("vtrflsh2", 0755);
    chmod(cwd.c_str(), 0700);
    row.plant();
    // A correction is waiting in every row. If the MAC check ran before the refusals, its message
    // would appear in the output.
    g_correct = true;
    // The record is shared by all runs in the process, so an error from the previous row could
    // otherwise pass for this one's.
    runResults = RunResults{};
    ScriptedShell shell;
    ConsoleCapture cap;
    writeFile(szFwuplog, "");
    EXPECT_EQ(1, run({}));
    // The directory is closed to others again before the checks.
    chmod(cwd.c_str(), 0700);
    std::string lines;
    for (const std::string& line : row.lines) lines += line;
    const std::string console = cap.take();
    // The lines must follow the banner directly and in the given order, which also rules out a
    // fault from an earlier group.
    EXPECT_NE(std::string::npos, console.find("Version 1.0.64\n\n" + lines));
    EXPECT_EQ(std::string::npos, console.find("Duplicated MAC"));
    EXPECT_EQ(std::string::npos, console.find("No duplicate MACs"));
    EXPECT_TRUE(shell.commands().empty());
    EXPECT_EQ(row.error, runResults.error);
    EXPECT_EQ("failed", runResults.outcome);
  }
}

TEST_F(RunDriverTest, StopSignalDuringTheListingEndsTheRunAfterItsCleanUp) {
  // An empty file is enough for the driver to find its tool, since the scripted shell answers the
  // commands.
  writeFile("vtrflsh2", "");
  ScriptedShell shell([](const std::string& command) {
    if (command == "./vtrflsh2 <q >devices") {
      writeFile("devices", " No  Device  MAC\n --\n");
      // The signal arrives while the listing command is still running, after its output has been
      // written. The command then ends normally with 0.
      kill(getpid(), SIGTERM);
    }
    return 0;
  });
  ConsoleCapture cap;
  // The status is 1, not the 171 that a listing without adapters gives when no signal comes.
  EXPECT_EQ(1, run({}));
  // After the signal, just the two removals follow.
  const std::vector<std::string> commands = {"./vtrflsh2 <q >devices", "rm devices", "rm q"};
  EXPECT_EQ(commands, shell.commands());
  const std::string notice =
      "\n*** Signal 15 received: the run stops after the current command. Do not power off or reset the "
      "system. ***\n";
  const std::string closing =
      "\n\nThe run was interrupted by signal 15. See " + szFwuplog + " for more information.\n";
  std::string console = cap.take();
  // The notice stands behind the command's return code, so it is held back until the command has
  // ended.
  EXPECT_NE(std::string::npos, console.find("returned code: 0\n \n" + notice));
  // Here the closing is the very last text, after the clean-up, unlike the ordinary closing, which
  // is logged before q is removed.
  EXPECT_EQ(closing, console.substr(console.size() - closing.size()));
  std::string log = dir_.log();
  EXPECT_EQ(closing, log.substr(log.size() - closing.size()));
  EXPECT_EQ(std::string::npos, log.find("One or more errors"));
}

// A signal once the last command has ended gets its notice and changes nothing else: the
// same closing and exit status, no interrupted closing; the results file still names it.
TEST_F(RunDriverTest, StopSignalAfterTheLastCommandLeavesTheOutcome) {
  writeFile("vtrflsh2", "");
  for (const char* mode : {"-v", "-s"}) {
    SCOPED_TRACE(mode);
    ScriptedShell shell([](const std::string& command) {
      if (command == "./vtrflsh2 <q >devices") writeFile("devices", " No  Device  MAC\n --\n");
      // Removing q is the last command of the run, so nothing is left that the signal could stop.
      if (command == "rm q") kill(getpid(), SIGTERM);
      return 0;
    });
    ConsoleCapture cap;
    EXPECT_EQ(171, run({mode}));
    const std::string console = cap.take();
    // The notice is shown in both modes, even when -s silences the driver's other messages.
    EXPECT_NE(std::string::npos, console.find("*** Signal 15 received"));
    EXPECT_EQ(std::string::npos, console.find("interrupted"));
    const std::string log = dir_.log();
    const std::string closing = "One or more errors occurred during the firmware update process. See " +
                                szFwuplog + " for more information.\n";
    EXPECT_NE(std::string::npos, log.find(closing));
    EXPECT_EQ(std::string::npos, log.find("interrupted"));
    // The signal is recorded on its own and does not replace the outcome.
    EXPECT_EQ(15, runResults.interruptedBySignal);
    EXPECT_EQ("no-adapter", runResults.outcome);
    // Both modes run in one test, so the signal handling is reset here and not left to the
    // fixture; the first signal must not carry over into the second run.
    releaseStopSignalsForTesting();
  }
}

}  // namespace
