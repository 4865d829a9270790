// The update of a whole device list: order of steps, checklist, run status, CRC checks.
#include "update/update_sequence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/device_list.h"
#include "exec/command_runner.h"
#include "nicflash/globals.h"
#include "test_support.h"
#include "update/check_list.h"

namespace {

using testsupport::ConsoleCapture;
using testsupport::exitStatus;
using testsupport::ScopedTestDir;
using testsupport::ScriptedShell;

// Both addresses are also spelled out inside the expected commands below, and addAdapter uses them
// as file names, so a change here must be repeated there.
const char* const kMacA = "00101801A0B0";
const char* const kMacB = "00101801A0B1";
using Steps = std::vector<std::string>;

// Splits at runs of white space, so the trailing " \n" of a dump command adds no empty word, and a
// redirection such as ">>file" stays one word.
std::vector<std::string> words(const std::string& cmd) {
  std::istringstream in(cmd);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A command line in short: what the tool was asked to do, for which adapter.
std::string shortForm(const std::string& cmd) {
  std::vector<std::string> w = words(cmd);
  // Looked at before the length check, because a removal has just two words and would otherwise
  // come back unshortened by the next line.
  if (w.size() >= 2 && w[0] == "rm") return "rm " + w[1];
  if (w.size() < 3) return cmd;
  const std::string& mac = w[1];
  if (cmd.find(" cfg -show vpdv0 ") != std::string::npos) return "dump " + mac;
  if (cmd.find(" cfg -noreset -vpdv0 ") != std::string::npos) return "stamp " + mac;
  if (cmd.find(" cfg -show vpdyb ") != std::string::npos) return "yb " + mac;
  if (cmd.find(" crc <y ") != std::string::npos) return "crc " + mac;
  // The fifth word names the configuration to remove, so the step reads for example "delete
  // 00101801A0B0 isb_cfg".
  if (w[2] == "dir" && w.size() > 4) return "delete " + mac + " " + w[4];
  if (w[2] == "upgrade") {
    // Words 0 to 3 are the tool, the MAC, "upgrade" and "-noreset", so the image option is word 4,
    // or word 5 when -F stands before it. "-bc" becomes "bc" and "-F -ib_ipv4n6" becomes
    // "ib_ipv4n6".
    size_t i = 4;
    if (w[i] == "-F") ++i;
    return "upgrade " + mac + " " + w[i].substr(1);
  }
  return cmd;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs updateDevices on a hand-built device list against a scripted tool. A test adds adapters and
// image files, sets exitCodes, failingDump or removalCode, and calls run(), which fills console,
// commands and steps for the checks. Tests that loop over a table call startRow() first, so each
// row has its own list and directory.
class UpdateSequenceTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so dir is already in place when the file is written.
  UpdateSequenceTest() { testsupport::writeFile("BuildVersion.txt", "7.12b.4.3a\n"); }
  // Runs before the members are destroyed, so the test directories still exist while the list is
  // released.
  ~UpdateSequenceTest() override { freeListKeepFiles(list_); }

  // Starts a table row: an empty list and a fresh directory holding the package's build
  // version, ended by the next row or the end of the test.
  ScopedTestDir& startRow() {
    // Ends the former row's directory before the next one is made. On the first row the optional
    // is empty and nothing happens.
    rowDir_.reset();
    freeListKeepFiles(list_);
    // Device references and pointers taken from the former row belong to the old list and must not
    // be used past this point.
    list_ = new DeviceHeadTail;
    rowDir_.emplace();
    testsupport::writeFile("BuildVersion.txt", "7.12b.4.3a\n");
    return *rowDir_;
  }

  // A function with a bound driver and a bootcode image, as discovery leaves it.
  Device& addAdapter(const char* mac, uint32_t bus, const char* did = "7A20") {
    // The new record is picked up through tail, so the order of the calls is the order of the
    // list: with two adapters the first is head and the second is tail. Tests change the defaults
    // below through the returned reference, before run().
    addDevicetoList(list_, did, mac, bus);
    Device& dev = *list_->tail;
    dev.szDriverVer = "2.1.0";
    dev.szBootCode = "7.10.1";
    dev.bBootCodeMfw = true;
    // The listing file is named after the MAC alone. Tests look for it afterwards to see that the
    // update left it in place.
    testsupport::writeFile(mac, std::string("listing of ") + mac + "\n");
    return dev;
  }

  // File names are device ID, body and ".bin": "7A20" with "bc" gives 7A20bc.bin, the name the
  // upgrade command then carries. The ID must match the adapter's.
  void addImages(const std::vector<const char*>& bodies, const char* did = "7A20") {
    for (const char* body : bodies) testsupport::writeFile(std::string(did) + body + ".bin", "image");
  }

  // Dumps hold the current build's stamp; every rm really runs.
  int tool(const std::string& cmd) {
    std::vector<std::string> w = words(cmd);
    // Taken before the second word is read as a MAC. The removal is real so that tests can check
    // which files are left.
    if (w[0] == "rm") return runThroughShell(cmd.c_str());
    const std::string mac = w[1];
    const std::string step = shortForm(cmd);
    if (step == "dump " + mac) {
      // The scripted shell carries out no redirection, so the dump file is written here. It is
      // written for a failing dump too; only the exit code differs.
      testsupport::writeFile(mac + "_VPD_V0_Data1.log", "VPD (V0): 7.12b.4.3a\n");
      return failingDump == mac ? exitStatus(1) : 0;
    }
    // The vendor data query fails and leaves no file, which keeps the correction down to this one
    // step in the expected lists.
    if (step == "yb " + mac) return exitStatus(1);
    // Both configuration removals of an adapter get the same code, whatever their names.
    if (step.rfind("delete ", 0) == 0) return exitStatus(removalCode);
    // A command without an entry succeeds, so a test lists just the failures it wants. Stamp and
    // CRC commands can be made to fail in the same way.
    auto code = exitCodes.find(step);
    return code != exitCodes.end() ? exitStatus(code->second) : 0;
  }

  // Every input has to be set before this call. The checklist is shared state that outlives a
  // single update, so it is reset first; without that, a bus finished in one table row could count
  // as finished in the next.
  int run() {
    ResetCheckList();
    RefineTheList(list_);
    ScriptedShell shell([this](const std::string& cmd) { return tool(cmd); });
    // Capturing starts right before the update and ends right after it, so console holds the
    // output of this one call.
    ConsoleCapture cap;
    int result = updateDevices(list_, "./vtrflsh2", "Vantrel II");
    console = cap.take();
    commands = shell.commands();
    // Emptied because a test may call run() once per row, and the short forms are appended one by
    // one.
    steps.clear();
    for (const std::string& cmd : commands) steps.push_back(shortForm(cmd));
    return result;
  }

  // Declared first, so it is built before and destroyed after the other members; rowDir_ is
  // declared last, so a row's directory ends before this one.
  ScopedTestDir dir;
  DeviceHeadTail* list_ = new DeviceHeadTail;
  // Values are plain exit codes, which tool() turns into a shell status. Entries stay across table
  // rows until a test clears them.
  std::map<std::string, int> exitCodes;  // by short form, e.g. "upgrade <mac> bc"
  // MAC of the adapter whose dump command reports exit code 1.
  std::string failingDump;
  int removalCode = 0;
  std::string console;
  std::vector<std::string> commands;
  Steps steps;
  std::optional<ScopedTestDir> rowDir_;
};

TEST_F(UpdateSequenceTest, EmptyListWritesOnlyTheOpeningLine) {
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(dir.log(), "\nUpdating Korvane Vantrel II adapters.\n");
  EXPECT_EQ(console, "\nUpdating Korvane Vantrel II adapters.\n");

  // A null list is treated like an empty one and returns 0. Silent mode holds back even the
  // opening line on the console.
  bSilent = true;
  ConsoleCapture cap;
  EXPECT_EQ(updateDevices(nullptr, "./vtrflsh2", "Vantrel II"), 0);
  EXPECT_EQ(cap.take(), "");
}

// Both adapters sit on bus 3. Once the first is updated without error the bus is done, so the
// second gets no command and no line in the log or on the console.
TEST_F(UpdateSequenceTest, SuccessfulFunctionCoversTheOtherFunctionsOfItsBus) {
  addAdapter(kMacA, 3);
  addAdapter(kMacB, 3);
  addImages({"bc"});
  EXPECT_EQ(run(), 0);
  // Only the bootcode image is carried, so exactly one upgrade; no CRC check.
  EXPECT_EQ(commands, (std::vector<std::string>{
                          "./vtrflsh2 00101801A0B0 cfg -show vpdv0 >00101801A0B0_VPD_V0_Data1.log \n",
                          "./vtrflsh2 00101801A0B0 cfg -noreset -vpdv0 7.12b.4.3a >>" + szFwuplog,
                          "./vtrflsh2 00101801A0B0 upgrade -noreset -bc 7A20bc.bin nv.bak >>" + szFwuplog,
                          "rm 00101801A0B0_VPD_V0_Data1.log",
                      }));
  EXPECT_FALSE(testsupport::exists("00101801A0B0_VPD_V0_Data1.log"));
  std::string log = dir.log();
  // rfind with start position 0 can match only at the very beginning, so this checks that the log
  // opens with these two lines.
  EXPECT_EQ(log.rfind("\nUpdating Korvane Vantrel II adapters.\n"
                      "\nThe device driver version for 00101801A0B0 is 2.1.0.\n",
                      0),
            0u);
  // The driver version goes to the log and not to the console.
  EXPECT_FALSE(contains(console, "The device driver version"));
  EXPECT_FALSE(contains(log, kMacB));
  EXPECT_FALSE(contains(console, kMacB));
}

// The first upgrade fails, so bus 3 is not marked as done and the second function is processed as
// well. Its own upgrade succeeds, yet it also gets the CRC check, because the run status is
// already nonzero. That status stays 1 to the end.
TEST_F(UpdateSequenceTest, FailingFunctionLeavesItsBusOpenAndEveryLaterOneGetsTheCheck) {
  addAdapter(kMacA, 3);
  addAdapter(kMacB, 3);
  addImages({"bc"});
  exitCodes["upgrade 00101801A0B0 bc"] = 1;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(steps, (Steps{
                       "dump 00101801A0B0",
                       "stamp 00101801A0B0",
                       "upgrade 00101801A0B0 bc",
                       "crc 00101801A0B0",
                       "rm y",
                       "rm 00101801A0B0_VPD_V0_Data1.log",
                       "dump 00101801A0B1",
                       "stamp 00101801A0B1",
                       "upgrade 00101801A0B1 bc",
                       "crc 00101801A0B1",
                       "rm y",
                       "rm 00101801A0B1_VPD_V0_Data1.log",
                   }));
  // The check's own record carries no bus and deletes no listing file.
  EXPECT_TRUE(testsupport::exists(kMacA));
  EXPECT_TRUE(testsupport::exists(kMacB));
}

// Two equal kNoBus values do not count as a shared bus: the second adapter gets the full set of
// steps although the first one succeeded.
TEST_F(UpdateSequenceTest, FunctionsWithoutBusAreAlwaysProcessed) {
  addAdapter(kMacA, kNoBus);
  addAdapter(kMacB, kNoBus);
  addImages({"bc"});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(steps, (Steps{
                       "dump 00101801A0B0",
                       "stamp 00101801A0B0",
                       "upgrade 00101801A0B0 bc",
                       "rm 00101801A0B0_VPD_V0_Data1.log",
                       "dump 00101801A0B1",
                       "stamp 00101801A0B1",
                       "upgrade 00101801A0B1 bc",
                       "rm 00101801A0B1_VPD_V0_Data1.log",
                   }));
}

// A driver version of NA blocks the upgrade but not the steps before it: vendor data, dump and
// stamp still run. The result is 172 rather than the 1 of a failed upgrade.
TEST_F(UpdateSequenceTest, AdapterDownIsStillCorrectedDumpedAndStampedThenFails) {
  Device& dev = addAdapter(kMacA, 3);
  dev.szDriverVer = "NA";
  dev.ssid = 0x0A53;  // a vendor VPD model
  addImages({"bc"});
  EXPECT_EQ(run(), 172);
  // The CRC check sees the adapter's own driver version, so it runs no command either.
  EXPECT_EQ(steps, (Steps{
                       "yb 00101801A0B0",
                       "dump 00101801A0B0",
                       "stamp 00101801A0B0",
                       "rm y",
                       "rm 00101801A0B0_VPD_V0_Data1.log",
                   }));
  std::string log = dir.log();
  // The version line has to come before the vendor data command. If it were missing, find would
  // return npos, the largest value, and the comparison would fail.
  EXPECT_LT(log.find("\nThe device driver version for 00101801A0B0 is NA.\n"), log.find("cfg -show vpdyb"));
  EXPECT_TRUE(contains(log, "!!! Error updating firmware on 00101801A0B0, adapter is down !!!\n"));
  EXPECT_TRUE(contains(console, "Updating 00101801A0B0 failed, adapter is down\t---> Update failed\n"));
  EXPECT_TRUE(
      contains(console, "Performing CRC check for device 00101801A0B0\t---> failed (adapter is down)\n"));
}

// The driver version is judged before the firmware. An old driver or a missing one gives 172,
// corrupted firmware gives 1, and the last row, which has both an old driver and corrupted
// firmware, ends with the driver's line and 172. "na" and "NA" count alike.
TEST_F(UpdateSequenceTest, IneligibleAdapterGetsTheLinesOfTheFirstMatchingRow) {
  const struct {
    const char* what;
    const char* did;
    const char* driver;
    const char* bootCode;
    const char* mfw;
    const char* console;
    const char* log;
    int status;
  } rows[] = {
      {"downlevel driver", "7A10", "1.6.5", "7.10.1", "NA",
       "Updating 00101801A0B0 failed, downlevel driver\t---> Update failed\n",
       "\n\n!!! Error updating firmware on 00101801A0B0, downlevel driver !!!\n\n", 172},
      {"adapter down", "7A20", "na", "7.10.1", "NA",
       "Updating 00101801A0B0 failed, adapter is down\t---> Update failed\n",
       "!!! Error updating firmware on 00101801A0B0, adapter is down !!!\n", 172},
      {"corrupted", "7A20", "2.1.0", "NA", "na",
       "Updating 00101801A0B0 failed, firmware corrupted\t---> Update failed\n",
       "!!! Error updating firmware on 00101801A0B0 because the installed firmware is corrupted. "
       "Contact Veskor support. !!!\n",
       1},
      // The driver answer is looked at first.
      {"downlevel and corrupted", "7A10", "1.6.5", "NA", "NA",
       "Updating 00101801A0B0 failed, downlevel driver\t---> Update failed\n",
       "\n\n!!! Error updating firmware on 00101801A0B0, downlevel driver !!!\n\n", 172},
  };
  for (const auto& row : rows) {
    // Silent mode drops the line from the console; the log and the status stay the same.
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (silent ? " silent" : ""));
      ScopedTestDir& fresh = startRow();
      bSilent = silent;
      Device& dev = addAdapter(kMacA, 3, row.did);
      dev.szDriverVer = row.driver;
      dev.szBootCode = row.bootCode;
      dev.szMFW = row.mfw;
      // The image carries the row's own device ID, so the missing upgrade comes from the refusal
      // and not from a missing file.
      addImages({"bc"}, row.did);
      EXPECT_EQ(run(), row.status);
      for (const std::string& step : steps) EXPECT_EQ(step.rfind("upgrade", 0), std::string::npos) << step;
      std::string log = fresh.log();
      EXPECT_TRUE(contains(log, row.log));
      EXPECT_EQ(contains(console, row.console), !silent);
      // A row refused for its driver must not mention corruption anywhere, which shows that the
      // search stops at the first match.
      EXPECT_FALSE(contains(log + console, "corrupted") && row.status == 172);
    }
  }
}

// With the adapter that is down first, 172 is replaced by the later failure's 1; in the other
// order 1 is replaced by 172. The adapters sit on different buses, so neither can cover the other.
TEST_F(UpdateSequenceTest, RunStatusKeepsTheLastFailure) {
  const struct {
    bool downFirst;
    int result;
  } rows[] = {{true, 1}, {false, 172}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.downFirst);
    startRow();
    addAdapter(kMacA, 1);
    addAdapter(kMacB, 2);
    addImages({"bc"});
    Device* down = row.downFirst ? list_->head : list_->tail;
    Device* failing = row.downFirst ? list_->tail : list_->head;
    down->szDriverVer = "NA";
    exitCodes.clear();
    // The tool exits with 2, but the run reports 1: the exit code itself is not passed on.
    exitCodes["upgrade " + failing->szMAC + " bc"] = 2;
    EXPECT_EQ(run(), row.result);
  }
}

// All nine image files exist, yet seven upgrades run: l2t is skipped because its version is "na",
// and efi gets no step. The mfw1 failure leaves the later images in place and shows up as status 1
// and one CRC check at the end.
TEST_F(UpdateSequenceTest, EveryCarriedImageInOrderAndAFailureDoesNotStopTheRest) {
  Device& dev = addAdapter(kMacA, 3);
  dev.szMFW = "7.10.2";
  dev.szIPMI = "1.1";
  dev.szMBA = "2.2";
  dev.szL2T = "na";  // not carried, whatever the case
  dev.szUMP = "3.3";
  dev.szNCSI = "4.4";
  dev.szISCSI = "5.5";
  dev.szEFI = "6.6";  // never a step of its own
  addImages({"bc", "mfw1", "ipmi", "mba", "l2t", "ump", "ncsi", "ib", "efi"});
  exitCodes["upgrade 00101801A0B0 mfw1"] = 1;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(steps, (Steps{
                       "dump 00101801A0B0",
                       "stamp 00101801A0B0",
                       "upgrade 00101801A0B0 bc",
                       "upgrade 00101801A0B0 mfw1",
                       "upgrade 00101801A0B0 ipmi",
                       "upgrade 00101801A0B0 mba",
                       "upgrade 00101801A0B0 ump",
                       "upgrade 00101801A0B0 ncsi",
                       "upgrade 00101801A0B0 ib_ipv4n6",
                       "crc 00101801A0B0",
                       "rm y",
                       "rm 00101801A0B0_VPD_V0_Data1.log",
                   }));
}

// The removals need both the fix flag and an iSCSI version. Exit codes 0 and 95 count as removed,
// 1 and 35 as failed, and each configuration gets its own line.
TEST_F(UpdateSequenceTest, IscsiConfigurationsAreRemovedBeforeTheIscsiImage) {
  const struct {
    bool fix;
    const char* iscsi;
    int code;
    bool silent;
    const char* cfgLine;  // log; also the console unless silent
    const char* cfg2Line;
  } rows[] = {
      {true, "NA", 0, false, nullptr, nullptr},
      {false, "5.5", 0, false, nullptr, nullptr},
      {true, "5.5", 0, false, "*** iscsi cfg removed successfully ***\n",
       "*** iscsi cfg2 removed successfully ***\n"},
      {true, "5.5", 95, false, "*** iscsi cfg removed successfully ***\n",
       "*** iscsi cfg2 removed successfully ***\n"},
      {true, "5.5", 1, false, "*** iscsi cfg removal failed ***\n", "*** iscsi cfg2 removal failed ***\n"},
      {true, "5.5", 35, true, "*** iscsi cfg removal failed ***\n", "*** iscsi cfg2 removal failed ***\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.fix ? "fix " : "") + row.iscsi + " exit " + std::to_string(row.code));
    ScopedTestDir& fresh = startRow();
    bool_iscsi_fix = row.fix;
    bSilent = row.silent;
    addAdapter(kMacA, 3).szISCSI = row.iscsi;
    addImages({"bc", "ib"});
    removalCode = row.code;
    // The removals never touch the run status.
    EXPECT_EQ(run(), 0);
    Steps expected = {"dump 00101801A0B0", "stamp 00101801A0B0", "upgrade 00101801A0B0 bc"};
    if (row.cfgLine != nullptr) {
      expected.push_back("delete 00101801A0B0 isb_cfg");
      expected.push_back("delete 00101801A0B0 isb_cfg2");
    }
    // The image step depends on the iSCSI version alone, so it follows even when both removals
    // failed.
    if (std::string(row.iscsi) != "NA") expected.push_back("upgrade 00101801A0B0 ib_ipv4n6");
    expected.push_back("rm 00101801A0B0_VPD_V0_Data1.log");
    EXPECT_EQ(steps, expected);
    if (row.cfgLine == nullptr) continue;
    std::string log = fresh.log();
    ASSERT_TRUE(contains(log, row.cfgLine));
    ASSERT_TRUE(contains(log, row.cfg2Line));
    EXPECT_LT(log.find(row.cfgLine), log.find(row.cfg2Line));
    // Together with the line before, this fixes the order in the log: first configuration, second
    // configuration, then the iSCSI upgrade.
    EXPECT_LT(log.find(row.cfg2Line), log.find("upgrade -noreset -F -ib_ipv4n6"));
    EXPECT_EQ(contains(console, row.cfgLine), !row.silent);
    EXPECT_EQ(contains(console, row.cfg2Line), !row.silent);
  }
}

// The vendor data step needs no build version and still runs for the first adapter. Then the call
// returns -1 and the second adapter, though on another bus, is not reached.
TEST_F(UpdateSequenceTest, MissingBuildVersionEndsTheCallBeforeTheDump) {
  std::remove("BuildVersion.txt");
  addAdapter(kMacA, 1).ssid = 0x0A53;
  addAdapter(kMacB, 2);
  addImages({"bc"});
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(steps, (Steps{"yb 00101801A0B0"}));
  std::string log = dir.log();
  EXPECT_TRUE(contains(log, "\nThe device driver version for 00101801A0B0 is 2.1.0.\n"));
  EXPECT_FALSE(contains(log + console, kMacB));
  EXPECT_FALSE(contains(console, "Build Version is"));
}

// Unlike a failed upgrade, a failed dump ends the whole call: no stamp, no upgrade, no CRC check,
// no removal of the dump file, and nothing for the second adapter.
TEST_F(UpdateSequenceTest, FailedDumpEndsTheCallAtOnce) {
  addAdapter(kMacA, 1);
  addAdapter(kMacB, 2);
  addImages({"bc"});
  failingDump = kMacA;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(steps, (Steps{"dump 00101801A0B0"}));
  EXPECT_FALSE(contains(dir.log() + console, kMacB));
}

}  // namespace
