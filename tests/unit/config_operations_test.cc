// Management firmware disable, NCSI switch and the wake-on-LAN link speed setting.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapters/device_list.h"
#include "config/mfw_disable.h"
#include "config/ncsi_switch.h"
#include "config/wol_speed.h"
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

const char* const kMac = "00101801A0B0";

// szFwuplog is read at the moment of the call, so the expected command has to be built while the
// directory of the run is still in force.
std::string cfgCmd(const char* mac, const char* setting) {
  return std::string("./vtrflsh2 ") + mac + " cfg " + setting + " >>" + szFwuplog;
}

class ConfigTest : public ::testing::Test {
 protected:
  // The list is freed here by hand because list_ is a plain pointer. This body runs before the
  // members go, so the row and the directory still exist at that point.
  ~ConfigTest() override { freeListKeepFiles(list_); }

  // New adapters are appended, so the tail is the one just added. The reference is good only until
  // resetList frees the list.
  Device& addAdapter(const char* mac) {
    addDevicetoList(list_, "7A20", mac, kNoBus);
    return *list_->tail;
  }

  // A list holding one adapter of the wake-on-LAN model with a bound driver.
  Device& addWolAdapter(const char* mac) {
    Device& dev = addAdapter(mac);
    dev.szDID = "7A21";
    // The device ID is set twice, as text and as a number, because the two are used separately:
    // the number decides whether the model qualifies, the text selects the driver minimum.
    dev.did = 0x7A21;
    dev.vid = 0x1D2A;
    dev.svid = 0x1D2A;
    dev.ssid = 0x0B62;
    // This version passes the driver check for the model, so tests that are not about the driver
    // get as far as the command.
    dev.szDriverVer = "2.1.0";
    return dev;
  }

  void resetList() {
    freeListKeepFiles(list_);
    // The old header went with its devices, so a new one is needed before the next addAdapter.
    list_ = new DeviceHeadTail;
  }

  // Starts a table row: an empty list, then a fresh directory, the scripted shell and
  // the console captured, all ended by the next row or the end of the test.
  RowScope& startRow(ScriptedShell::Reply reply = nullptr) {
    // The old row ends before the new one starts, so two directories, shells and captures do not
    // overlap. A reference kept from an earlier startRow is dead from here on.
    row_.reset();
    resetList();
    return row_.emplace(std::move(reply));
  }

  // Members are destroyed in reverse order, so a row still open at the end of a test goes before
  // the directory around it.
  ScopedTestDir dir_;
  DeviceHeadTail* list_ = new DeviceHeadTail;
  std::optional<RowScope> row_;
};

// ---- management firmware disable ----

TEST_F(ConfigTest, MfwDisableRunsOneCommandPerFirmwarePresent) {
  // Each setting depends on its own field, and the commands keep the order ipmi, ump, mgmt. With
  // "1.2.3", "NA" and "4.5.6" the middle one drops out and two commands remain.
  const struct {
    const char* ipmi;
    const char* ump;
    const char* ncsi;
    std::vector<const char*> settings;
  } rows[] = {
      {"NA", "NA", "NA", {}},
      {"1.2.3", "NA", "4.5.6", {"-ipmi 0", "-mgmt 0"}},
      {"1.2.3", "2.0.1", "4.5.6", {"-ipmi 0", "-ump 0", "-mgmt 0"}},
      {"NA", "2.0.1", "NA", {"-ump 0"}},
      // Only "NA" itself is absent here: a field in another case is switched off too.
      {"na", "NA", "Na", {"-ipmi 0", "-mgmt 0"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.ipmi) + "/" + row.ump + "/" + row.ncsi);
    RowScope& scope = startRow();
    Device& dev = addAdapter(kMac);
    dev.szIPMI = row.ipmi;
    dev.szUMP = row.ump;
    dev.szNCSI = row.ncsi;
    disableManagementFirmware(list_, "./vtrflsh2");
    std::string console = scope.console.take();
    std::vector<std::string> expected;
    for (const char* setting : row.settings) expected.push_back(cfgCmd(kMac, setting));
    EXPECT_EQ(scope.shell.commands(), expected);
    // An adapter with no management firmware leaves no trace, not even an opening line.
    if (row.settings.empty()) {
      EXPECT_EQ(console, "");
      EXPECT_EQ(scope.dir.log(), "");
    }
  }
}

TEST_F(ConfigTest, MfwDisableResultLinesPerExitCode) {
  const struct {
    // The code is the one shown to the user, after conversion. 0 and 95 both count as done, 95
    // with a reboot still needed; the others tried here are failures.
    int code;
    const char* marker;
    const char* line;
    bool done;  // what disableManagementFirmware returns
  } rows[] = {
      {0, "\t---> successful\n",
       "*** Successfully disabled management firmware (UMP) on device 00101801A0B0 ***\n\n", true},
      {95, "\t---> successful (reboot required)\n",
       "*** Successfully disabled management firmware (UMP) on device 00101801A0B0 "
       "(reboot required) ***\n\n",
       true},
      {35, "\t---> failed\n", " !!! Error disabling management firmware (UMP) on device 00101801A0B0 !!!\n\n",
       false},
      {70, "\t---> failed\n", " !!! Error disabling management firmware (UMP) on device 00101801A0B0 !!!\n\n",
       false},
      {1, "\t---> failed\n", " !!! Error disabling management firmware (UMP) on device 00101801A0B0 !!!\n\n",
       false},
      // Killed by SIGKILL.
      {137, "\t---> failed\n",
       " !!! Error disabling management firmware (UMP) on device 00101801A0B0 !!!\n\n", false},
  };
  for (const auto& row : rows) {
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::to_string(row.code) + (silent ? " silent" : ""));
      // 137 stands for a kill by signal 9, whose raw status is plain 9. exitStatus(137) would
      // instead describe a command that ended by itself with that code.
      RowScope& scope =
          startRow([&](const std::string&) { return row.code == 137 ? 9 : exitStatus(row.code); });
      bSilent = silent;
      addAdapter(kMac).szUMP = "2.0.1";
      bool done = disableManagementFirmware(list_, "./vtrflsh2");
      std::string console = scope.console.take();
      EXPECT_EQ(done, row.done);
      const std::string cmd = cfgCmd(kMac, "-ump 0");
      // The log reads in the order of events: opening line, the runner's two lines, then the
      // result. It is the same in both modes.
      EXPECT_EQ(scope.dir.log(),
                "Disabling management firmware (UMP) for 00101801A0B0"
                "\n" +
                    runnerLog(cmd, row.code) + row.line);
      // The markers show whatever the silent mode says.
      std::string opening = silent ? "" : "Disabling management firmware (UMP) for 00101801A0B0";
      // Silent mode takes away the opening text only; the runner's line and the marker stay on the
      // console.
      EXPECT_EQ(console, opening + runnerConsole(cmd, row.code) + row.marker);
    }
  }
}

TEST_F(ConfigTest, MfwDisableOnEveryAdapterInOrderAndNothingForNoList) {
  addAdapter("00101801A0B0").szIPMI = "1.0";
  addAdapter("00101801A0B1").szNCSI = "1.0";
  // The command for the first adapter fails with 2 and that for the second succeeds, so one run
  // shows both that the loop goes on and that the failure is remembered.
  ScriptedShell shell(
      [](const std::string& cmd) { return cmd.find("-ipmi") != std::string::npos ? exitStatus(2) : 0; });
  ConsoleCapture cap;
  // One failed command fails the whole operation; no command fails nothing.
  EXPECT_FALSE(disableManagementFirmware(list_, "./vtrflsh2"));
  resetList();
  EXPECT_TRUE(disableManagementFirmware(list_, "./vtrflsh2"));
  // A missing list counts as done, just like an empty one.
  EXPECT_TRUE(disableManagementFirmware(nullptr, "./vtrflsh2"));
  cap.take();
  // A failure on one adapter does not stop the next.
  EXPECT_EQ(shell.commands(),
            (std::vector<std::string>{cfgCmd("00101801A0B0", "-ipmi 0"), cfgCmd("00101801A0B1", "-mgmt 0")}));
}

TEST_F(ConfigTest, MfwDisableLogWritesOnlyItsResultLine) {
  ConsoleCapture cap;
  // The helper takes the converted exit code: 95, not the raw 24320. It adds neither the opening
  // line nor the runner's text, which come from its caller.
  disable_management_firmware_log(95, "IPMI", kMac);
  EXPECT_EQ(cap.take(), "\t---> successful (reboot required)\n");
  EXPECT_EQ(dir_.log(),
            "*** Successfully disabled management firmware (IPMI) on device 00101801A0B0 (reboot required) "
            "***\n\n");
}

// ---- NCSI switch ----

TEST_F(ConfigTest, NcsiSwitchTextsPerDirectionAndExitCode) {
  const struct {
    bool enable;
    int code;
    const char* setting;
    const char* opening;
    const char* marker;
    const char* line;
    // The default lets the failure rows leave out their last value; the success rows have to say
    // true.
    bool done = false;  // what set_ncsi_firmware returns
  } rows[] = {
      {false, 0, "-mgmt 0", "Disabling management firmware (NCSI) for 00101801A0B0", "\t---> successful\n",
       "*** Successfully Disabled management firmware (NCSI) on device 00101801A0B0 ***\n\n", true},
      {true, 0, "-mgmt 1", "Enabling management firmware (NCSI) for 00101801A0B0", "\t---> successful\n",
       "*** Successfully Enabled management firmware (NCSI) on device 00101801A0B0 ***\n\n", true},
      {true, 95, "-mgmt 1", "Enabling management firmware (NCSI) for 00101801A0B0",
       "\t---> successful (reboot required)\n",
       "*** Successfully Enabled management firmware (NCSI) on device 00101801A0B0 (reboot required) "
       "***\n\n",
       true},
      {false, 95, "-mgmt 0", "Disabling management firmware (NCSI) for 00101801A0B0",
       "\t---> successful (reboot required)\n",
       "*** Successfully Disabled management firmware (NCSI) on device 00101801A0B0 (reboot required) "
       "***\n\n",
       true},
      // The failure line has always read "NSCI".
      {true, 35, "-mgmt 1", "Enabling management firmware (NCSI) for 00101801A0B0", "\t---> failed\n",
       " !!! Error Enabling management firmware (NSCI) on device 00101801A0B0 !!!\n\n"},
      {false, 70, "-mgmt 0", "Disabling management firmware (NCSI) for 00101801A0B0", "\t---> failed\n",
       " !!! Error Disabling management firmware (NSCI) on device 00101801A0B0 !!!\n\n"},
      // Killed by SIGKILL.
      {false, 137, "-mgmt 0", "Disabling management firmware (NCSI) for 00101801A0B0", "\t---> failed\n",
       " !!! Error Disabling management firmware (NSCI) on device 00101801A0B0 !!!\n\n"},
  };
  for (const auto& row : rows) {
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::string(row.setting) + " exit " + std::to_string(row.code) +
                   (silent ? " silent" : ""));
      RowScope& scope =
          startRow([&](const std::string&) { return row.code == 137 ? 9 : exitStatus(row.code); });
      bSilent = silent;
      // Only the NCSI field is filled, so one command is expected in either direction, with 1 to
      // enable and 0 to disable.
      addAdapter(kMac).szNCSI = "1.4.2";
      bool done = set_ncsi_firmware(list_, "./vtrflsh2", row.enable);
      std::string console = scope.console.take();
      EXPECT_EQ(done, row.done);
      const std::string cmd = cfgCmd(kMac, row.setting);
      EXPECT_EQ(scope.shell.commands(), std::vector<std::string>{cmd});
      // The opening line is logged in silent mode too, so the log expectation does not depend on
      // the mode while the console one does.
      EXPECT_EQ(scope.dir.log(), std::string(row.opening) + "\n" + runnerLog(cmd, row.code) + row.line);
      EXPECT_EQ(console, std::string(silent ? "" : row.opening) + runnerConsole(cmd, row.code) + row.marker);
    }
  }
}

TEST_F(ConfigTest, NcsiSwitchPassesOverAdaptersWithoutNcsi) {
  // The NCSI field of this adapter keeps its default, which has to count as absent.
  addAdapter("00101801A0B0");
  addAdapter("00101801A0B1").szNCSI = "1.4.2";
  addAdapter("00101801A0B2").szNCSI = "na";  // compared exactly: switched like any version
  for (bool enable : {true, false}) {
    SCOPED_TRACE(enable);
    // A directory for each direction gives each pass an empty log, so the search below sees the
    // lines of that pass alone.
    ScopedTestDir fresh;
    ScriptedShell shell;
    ConsoleCapture cap;
    set_ncsi_firmware(list_, "./vtrflsh2", enable);
    cap.take();
    const char* setting = enable ? "-mgmt 1" : "-mgmt 0";
    EXPECT_EQ(shell.commands(),
              (std::vector<std::string>{cfgCmd("00101801A0B1", setting), cfgCmd("00101801A0B2", setting)}));
    // An adapter that is passed over is not named in the log either, so the log lists just the
    // adapters that were switched.
    EXPECT_EQ(fresh.log().find("00101801A0B0"), std::string::npos);
  }
  resetList();
  ScriptedShell shell;
  ConsoleCapture cap;
  // With nothing to switch, nothing has failed, so both an empty list and a null one give true
  // without a command.
  EXPECT_TRUE(set_ncsi_firmware(list_, "./vtrflsh2", true));
  EXPECT_TRUE(set_ncsi_firmware(nullptr, "./vtrflsh2", false));
  EXPECT_EQ(cap.take(), "");
  EXPECT_TRUE(shell.commands().empty());
}

// ---- wake-on-LAN link speed ----

TEST_F(ConfigTest, WolSettingOnlyForTheModel) {
  const struct {
    const char* what;
    // The four numbers have to match together. Each refused row differs in just one of them from
    // the first row, so dropping a single comparison would make one row fail.
    uint32_t did, vid, svid, ssid;
    bool qualifies;
  } rows[] = {
      {"model", 0x7A21, 0x1D2A, 0x1D2A, 0x0B61, true},
      {"model, third subsystem", 0x7A21, 0x1D2A, 0x1D2A, 0x0B63, true},
      {"other subsystem vendor", 0x7A21, 0x1D2A, 0x1E77, 0x0B61, false},
      {"other vendor", 0x7A21, 0x1E77, 0x1D2A, 0x0B61, false},
      {"other device", 0x7A20, 0x1D2A, 0x1D2A, 0x0B61, false},
      {"other subsystem", 0x7A21, 0x1D2A, 0x1D2A, 0x0B64, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RowScope& scope = startRow();
    Device& dev = addWolAdapter(kMac);
    // Only the number changes here; the device ID text stays "7A21". The "other device" row is
    // therefore refused by the number alone.
    dev.did = row.did;
    dev.vid = row.vid;
    dev.svid = row.svid;
    dev.ssid = row.ssid;
    set_mfw_wol_link_speed_to_1g(list_, "./vtrflsh2");
    std::string console = scope.console.take();
    if (row.qualifies) {
      // One command per qualifying adapter, written in the same cfg form as the firmware switches.
      EXPECT_EQ(scope.shell.commands(), std::vector<std::string>{cfgCmd(kMac, "-mfw_wol_speed 5")});
    } else {
      EXPECT_TRUE(scope.shell.commands().empty());
      EXPECT_EQ(console, "");
      EXPECT_EQ(scope.dir.log(), "");
    }
  }
}

TEST_F(ConfigTest, WolResultLinesPerExitCodeAndSilentMode) {
  const struct {
    // The silent rows show what differs from the firmware switches: codes 0 and 70 put no marker
    // on the console, while 95 still does.
    int code;
    bool silent;
    const char* opening;
    const char* marker;
    const char* line;
  } rows[] = {
      {0, false, "Applying configuration update for device 00101801A0B0", "\t---> successful\n",
       "*** Successfully applied configuration update on device 00101801A0B0 ***\n\n"},
      {0, true, "", "", "*** Successfully applied configuration update on device 00101801A0B0 ***\n\n"},
      {95, false, "Applying configuration update for device 00101801A0B0",
       "\t---> successful (reboot required)\n",
       "*** Successfully applied configuration update on device 00101801A0B0 (reboot required) ***\n\n"},
      // The reboot request reaches the console even in a silent run.
      {95, true, "", "\t---> successful (reboot required)\n",
       "*** Successfully applied configuration update on device 00101801A0B0 (reboot required) ***\n\n"},
      {35, false, "Applying configuration update for device 00101801A0B0", "\t---> failed\n",
       "\n\n !!! Error applying configuration update on device 00101801A0B0 !!!\n\n"},
      {70, true, "", "", "\n\n !!! Error applying configuration update on device 00101801A0B0 !!!\n\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.code) + (row.silent ? " silent" : ""));
    // The reply holds a reference to the row. It is called only during the run below, while the
    // row still exists.
    RowScope& scope = startRow([&](const std::string&) { return exitStatus(row.code); });
    bSilent = row.silent;
    addWolAdapter(kMac);
    set_mfw_wol_link_speed_to_1g(list_, "./vtrflsh2");
    std::string console = scope.console.take();
    const std::string cmd = cfgCmd(kMac, "-mfw_wol_speed 5");
    // The log keeps the opening and the result line in silent mode as well, so a silent run can
    // still be followed afterwards.
    EXPECT_EQ(scope.dir.log(),
              "Applying configuration update for device 00101801A0B0"
              "\n" +
                  runnerLog(cmd, row.code) + row.line);
    // The runner's own line is expected in both modes, since silent mode does not reach into the
    // command runner.
    EXPECT_EQ(console, row.opening + runnerConsole(cmd, row.code) + row.marker);
  }
}

TEST_F(ConfigTest, WolDriverGateRunsNoCommand) {
  // In both cases the adapter is the right model but its driver stops the update. "NA" means that
  // no driver is bound, which is reported as the adapter being down.
  const struct {
    const char* didText;
    const char* driver;
    const char* console;
    const char* log;
  } rows[] = {
      {"7A21", "NA", "Applying configuration update for device 00101801A0B0\t---> failed (adapter is down)\n",
       "\n\n!!! Error applying configuration update on device 00101801A0B0, adapter is down !!!\n\n"},
      // The driver minimum is looked up by the device ID text, not the PCI number.
      {"7A10", "1.6.5",
       "Applying configuration update for device 00101801A0B0\t---> failed (downlevel driver)\n",
       "\n\n!!! Error applying configuration update on device 00101801A0B0, downlevel driver !!!\n\n"},
  };
  for (const auto& row : rows) {
    for (bool silent : {false, true}) {
      SCOPED_TRACE(std::string(row.driver) + (silent ? " silent" : ""));
      RowScope& scope = startRow();
      bSilent = silent;
      Device& dev = addWolAdapter(kMac);
      // The number stays 0x7A21, so the adapter still qualifies as the model, while the text
      // "7A10" selects the minimum that 1.6.5 does not reach.
      dev.szDID = row.didText;
      dev.szDriverVer = row.driver;
      set_mfw_wol_link_speed_to_1g(list_, "./vtrflsh2");
      // Without a command there is no runner text, so a silent run prints nothing here and the
      // failure is found in the log only.
      EXPECT_EQ(scope.console.take(), silent ? "" : row.console);
      EXPECT_TRUE(scope.shell.commands().empty());
      // The log holds the error line alone. The opening text is shown on the console but not
      // logged, unlike in a run that reaches its command.
      EXPECT_EQ(scope.dir.log(), row.log);
    }
  }
}

TEST_F(ConfigTest, WolNothingForNoList) {
  ScriptedShell shell;
  ConsoleCapture cap;
  // First a null list, then one with a header but no adapters: both have to pass without a
  // command, a console text or a log entry.
  set_mfw_wol_link_speed_to_1g(nullptr, "./vtrflsh2");
  set_mfw_wol_link_speed_to_1g(list_, "./vtrflsh2");
  EXPECT_EQ(cap.take(), "");
  EXPECT_TRUE(shell.commands().empty());
  EXPECT_EQ(dir_.log(), "");
}

}  // namespace
