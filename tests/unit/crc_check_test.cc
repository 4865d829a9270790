// The NVRAM CRC check: its texts, its files, and what counts as a pass.
#include "update/crc_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

#include "adapters/device_list.h"
#include "exec/command_runner.h"
#include "nicflash/globals.h"
#include "test_support.h"

namespace {

using testsupport::ConsoleCapture;
using testsupport::exitStatus;
using testsupport::RowScope;
using testsupport::runnerConsole;
using testsupport::runnerLog;
using testsupport::ScopedTestDir;
using testsupport::ScriptedShell;

// Drives perform_crc_check and crcCheckAdapter with a scripted shell in place of the flash tool,
// then compares the return value, the commands, the console and the log. A test puts records on
// list_, picks the raw status that tool() gives back, makes the call and takes the console text.
// The response file y is shared by both sides: the check writes it, the crc command takes it as
// input and "rm y" removes it, so the fake has to copy its content while the command runs. Table
// tests call startRow before addAdapter, because startRow replaces the list and the directory.
const char* const kMac = "00101801A0B0";

// Members are destroyed in reverse order, so an open row ends before dir_, inside which it was
// started. Keep row_ last and dir_ first.
class CrcCheckTest : public ::testing::Test {
 protected:
  // Runs before any member is destroyed. Freeing with the files kept issues no rm, so the release
  // adds no command to a shell that is still recording.
  ~CrcCheckTest() override { freeListKeepFiles(list_); }

  // A record as the update sequence hands it over, with its listing file in place.
  void addAdapter(const char* did, const char* mac, const char* driver) {
    addDevicetoList(list_, did, mac, kNoBus);
    // A new record starts with driver "NA", which the driver gate reads as an adapter that is
    // down. The tail is the record just appended.
    list_->tail->szDriverVer = driver;
    // The file is named after the MAC in the current directory, so the row's directory must
    // already be in place. The log of a finished check quotes this text.
    testsupport::writeFile(mac, std::string("listing of ") + mac + "\n");
  }

  // Every "rm" really runs; the crc command returns the row's status and writes its report.
  ScriptedShell::Reply tool(int crcRaw) {
    // The status is captured by value because the reply is called after tool() has returned; the
    // fixture is captured to pass the content of y out.
    return [crcRaw, this](const std::string& cmd) {
      if (cmd.rfind("rm ", 0) == 0) return runThroughShell(cmd.c_str());
      if (cmd.find(" crc <y ") != std::string::npos) {
        yContent_ = testsupport::readFile("y");
        // The scripted shell performs no redirection, so this rewrite stands for ">>". The report
        // therefore lands between the runner's "About to execute" and "returned code" lines.
        testsupport::writeFile(szFwuplog, testsupport::readFile(szFwuplog) + "crc report\n");
      }
      return crcRaw;
    };
  }

  // Must agree with the " crc <y " pattern in tool(); otherwise the fake would neither copy y nor
  // write its report.
  std::string crcCmd(const char* mac) const {
    return std::string("./vtrflsh2 ") + mac + " crc <y >>" + szFwuplog;
  }

  // Starts a table row: an empty list, then a fresh directory, the scripted tool of
  // tool(crcRaw) and the console captured, all ended by the next row or the test's end.
  RowScope& startRow(int crcRaw) {
    // Ends the previous row before the list it worked on is freed.
    row_.reset();
    freeListKeepFiles(list_);
    // freeListKeepFiles sets the pointer to null, so the row needs a new list before addAdapter
    // can append.
    list_ = new DeviceHeadTail;
    return row_.emplace(tool(crcRaw));
  }

  ScopedTestDir dir_;
  DeviceHeadTail* list_ = new DeviceHeadTail;
  std::string yContent_;
  std::optional<RowScope> row_;
};

// With nothing to check there is nothing to fail, so both forms return 0 and still write the
// opening and closing lines.
TEST_F(CrcCheckTest, NoAdaptersStillWritesAndRemovesTheResponseFile) {
  for (bool nullList : {true, false}) {
    SCOPED_TRACE(nullList ? "null list" : "empty list");
    RowScope& scope = startRow(0);
    EXPECT_EQ(perform_crc_check(nullList ? nullptr : list_, "./vtrflsh2"), 0);
    std::string console = scope.console.take();
    EXPECT_EQ(scope.shell.commands(), std::vector<std::string>{"rm y"});
    EXPECT_FALSE(testsupport::exists("y"));
    EXPECT_EQ(scope.dir.log(),
              "\nNow starting a CRC check for each Korvane Ethernet adapter.\n"
              "\nCRC check complete.\n" +
                  runnerLog("rm y", 0));
    EXPECT_EQ(console,
              "\nNow starting a CRC check for each Korvane Ethernet adapter.\n"
              "\nCRC check complete.\n" +
                  runnerConsole("rm y", 0));
  }
}

// Only a clean exit 0 passes; "done, reboot required" is no pass for a check.
TEST_F(CrcCheckTest, RawStatusDecidesPassOrFail) {
  // raw is a wait status and code is what the runner prints for it: a plain 9 means signal 9,
  // shown as 128 + 9 = 137.
  const struct {
    int raw;
    int code;
    bool passed;
  } rows[] = {
      {0, 0, true},
      {exitStatus(95), 95, false},
      {exitStatus(1), 1, false},
      {9, 137, false},  // killed by a signal
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.raw);
    RowScope& scope = startRow(row.raw);
    addAdapter("7A20", kMac, "2.1.0");
    // The tool's code is not passed on: 95 and 137 both come back as 1.
    EXPECT_EQ(perform_crc_check(list_, "./vtrflsh2"), row.passed ? 0 : 1);
    std::string console = scope.console.take();
    EXPECT_EQ(yContent_, "y\n");
    EXPECT_FALSE(testsupport::exists("y"));
    EXPECT_EQ(scope.shell.commands(), (std::vector<std::string>{crcCmd(kMac), "rm y"}));

    // The tool's report, then the directory information, then the result line.
    std::string expectedLog =
        "\nNow starting a CRC check for each Korvane Ethernet adapter.\n"
        "Performing CRC check for device 00101801A0B0"
        "\n"
        "\nAbout to execute: \"" +
        crcCmd(kMac) +
        "\"\n"
        "crc report\n"
        "Command \"" +
        crcCmd(kMac) + "\" returned code: " + std::to_string(row.code) +
        "\n "
        "\n\nDirectory information for 00101801A0B0\n"
        "listing of 00101801A0B0\n";
    expectedLog += row.passed ? "*** Successfully completed CRC check on device 00101801A0B0 ***\n\n"
                              : " !!! Error performing CRC check on device 00101801A0B0 !!!\n\n";
    expectedLog += "\nCRC check complete.\n" + runnerLog("rm y", 0);
    EXPECT_EQ(scope.dir.log(), expectedLog);

    // The tool's report and the directory information go to the log alone; the console gets the
    // runner's lines and a short verdict.
    std::string expectedConsole =
        "\nNow starting a CRC check for each Korvane Ethernet adapter.\n"
        "Performing CRC check for device 00101801A0B0" +
        runnerConsole(crcCmd(kMac), row.code);
    expectedConsole += row.passed ? "\t---> successful\n" : "\t---> failed\n";
    expectedConsole += "\nCRC check complete.\n" + runnerConsole("rm y", 0);
    EXPECT_EQ(console, expectedConsole);
  }
}

// A gated adapter counts as a failure although no crc command runs. "NA" in either case means
// down, and 1.6.5 on 7A10 is below the minimum driver level. "rm y" still runs, since y is made
// before the adapters are visited.
TEST_F(CrcCheckTest, DriverGateRunsNoCommand) {
  const struct {
    const char* did;
    const char* driver;
    const char* console;
    const char* log;
  } rows[] = {
      {"7A20", "NA", "Performing CRC check for device 00101801A0B0\t---> failed (adapter is down)\n",
       "\n\n!!! Error performing CRC check on device 00101801A0B0, adapter is down !!!\n\n"},
      {"7A20", "na", "Performing CRC check for device 00101801A0B0\t---> failed (adapter is down)\n",
       "\n\n!!! Error performing CRC check on device 00101801A0B0, adapter is down !!!\n\n"},
      {"7A10", "1.6.5", "Performing CRC check for device 00101801A0B0\t---> failed (downlevel driver)\n",
       "\n\n!!! Error performing CRC check on device 00101801A0B0, downlevel driver !!!\n\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.driver);
    // Status 0 would make a crc command pass, so the expected 1 can come from the gate alone.
    RowScope& scope = startRow(0);
    addAdapter(row.did, kMac, row.driver);
    EXPECT_EQ(perform_crc_check(list_, "./vtrflsh2"), 1);
    std::string console = scope.console.take();
    EXPECT_EQ(scope.shell.commands(), std::vector<std::string>{"rm y"});
    // The "Performing CRC check" text appears on the console but not in the log for a gated
    // adapter.
    EXPECT_EQ(scope.dir.log(),
              std::string("\nNow starting a CRC check for each Korvane Ethernet adapter.\n") + row.log +
                  "\nCRC check complete.\n" + runnerLog("rm y", 0));
    EXPECT_EQ(console, std::string("\nNow starting a CRC check for each Korvane Ethernet adapter.\n") +
                           row.console + "\nCRC check complete.\n" + runnerConsole("rm y", 0));
  }
}

// One adapter fails in the tool and the other at the gate, so both kinds of message are covered.
// The two passes share one list, which startRow would have emptied.
TEST_F(CrcCheckTest, SilentModeKeepsTheConsoleToTheRunnerAndTheLogUnchanged) {
  addAdapter("7A20", kMac, "2.1.0");
  addAdapter("7A20", "00101801A0B1", "NA");
  std::string logs[2];
  std::string consoles[2];
  for (bool silent : {false, true}) {
    // Each pass needs a log that starts empty, or the second would also hold the text of the
    // first.
    std::remove(szFwuplog.c_str());
    bSilent = silent;
    ScriptedShell shell(tool(exitStatus(95)));
    ConsoleCapture cap;
    EXPECT_EQ(perform_crc_check(list_, "./vtrflsh2"), 1);
    // The bool serves as the index: 0 for the normal pass, 1 for the silent one.
    consoles[silent] = cap.take();
    logs[silent] = dir_.log();
  }
  EXPECT_EQ(logs[true], logs[false]);
  EXPECT_EQ(consoles[true], runnerConsole(crcCmd(kMac), 95) + runnerConsole("rm y", 0));
  EXPECT_NE(consoles[false], consoles[true]);
}

TEST_F(CrcCheckTest, EveryAdapterIsCheckedAndOneFailureFailsTheCall) {
  addAdapter("7A20", "00101801A0B0", "2.1.0");
  addAdapter("7A20", "00101801A0B1", "2.1.0");
  ScriptedShell shell([&](const std::string& cmd) {
    if (cmd.rfind("rm ", 0) == 0) return runThroughShell(cmd.c_str());
    // Matches the first MAC's command and not the one ending in A0B1, so a failure is followed by
    // a pass.
    return cmd.find("A0B0 crc") != std::string::npos ? exitStatus(2) : 0;
  });
  ConsoleCapture cap;
  EXPECT_EQ(perform_crc_check(list_, "./vtrflsh2"), 1);
  cap.take();
  // The second command shows that a failure does not end the loop, and y is removed once, after
  // the last adapter.
  EXPECT_EQ(shell.commands(),
            (std::vector<std::string>{crcCmd("00101801A0B0"), crcCmd("00101801A0B1"), "rm y"}));
  std::string log = dir_.log();
  EXPECT_NE(log.find(" !!! Error performing CRC check on device 00101801A0B0 !!!\n\n"), std::string::npos);
  EXPECT_NE(log.find("*** Successfully completed CRC check on device 00101801A0B1 ***\n\n"),
            std::string::npos);
}

// The update sequence checks the adapter it has just processed, never the ones after it.
TEST_F(CrcCheckTest, OneAdapterCheckLeavesTheRestOfTheListAndTheListingFile) {
  addAdapter("7A20", "00101801A0B0", "2.1.0");
  addAdapter("7A20", "00101801A0B1", "2.1.0");
  ScriptedShell shell(tool(exitStatus(2)));
  ConsoleCapture cap;
  EXPECT_EQ(crcCheckAdapter(list_->head, "./vtrflsh2"), 1);
  cap.take();
  EXPECT_EQ(shell.commands(), (std::vector<std::string>{crcCmd("00101801A0B0"), "rm y"}));
  // An rm would really run here, so the file's presence proves that none was issued for it.
  EXPECT_TRUE(testsupport::exists("00101801A0B0"));
  EXPECT_EQ(dir_.log().find("00101801A0B1"), std::string::npos);
}

TEST_F(CrcCheckTest, UnwritableResponseFileStopsBeforeAnything) {
  addAdapter("7A20", kMac, "2.1.0");
  // A directory of that name makes opening y for writing fail even for root, whom permission bits
  // would not stop.
  ASSERT_EQ(mkdir("y", 0755), 0);
  ScriptedShell shell(tool(0));
  ConsoleCapture cap;
  EXPECT_EQ(perform_crc_check(list_, "./vtrflsh2"), 1);
  EXPECT_EQ(cap.take(), "Error! Cannot create temporary file \"y\".\n");
  // Not even "rm y" runs, because the check returns before it has created anything.
  EXPECT_TRUE(shell.commands().empty());
  EXPECT_EQ(dir_.log(), "Error! Cannot create temporary file \"y\".\n");
}

}  // namespace
