// Tests of the firmware image update: file name, option, force, backup and outcome.
#include "update/image_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "exec/command_runner.h"
#include "log/run_results.h"
#include "nicflash/globals.h"
#include "test_support.h"
#include "verify/crypto.h"

namespace {

using testsupport::ConsoleCapture;
using testsupport::exists;
using testsupport::exitStatus;
using testsupport::runnerConsole;
using testsupport::runnerLog;
using testsupport::ScopedTestDir;
using testsupport::ScriptedShell;
using testsupport::writeFile;

// Drives updateFirmware against scripted shells in a throwaway directory and checks the exact
// command it builds, its console and log text, its return value and the result record it leaves.
// The fixture prepares one adapter and the files the update reads. Each test then plants an image,
// a version dump, a backup or a marker, installs a shell and a console capture, and makes the
// call. The globals bForce and bSilent and the log name szFwuplog are shared with the code under
// test, so they have to be set before the call, and several tests check that bForce comes back
// unchanged.
constexpr const char* kMac = "00AABBCCDDEE";
constexpr const char* kTool = "./vtrflsh2";

// Builds the full shell line around the part that varies. The middle "upgrade -noreset -bc
// 7A10bc.bin nv.bak" becomes "./vtrflsh2 00AABBCCDDEE upgrade -noreset -bc 7A10bc.bin nv.bak >>"
// followed directly by the log name. szFwuplog is read at the time of the call, so the expected
// text follows whatever log is in use then.
std::string upgrade(const std::string& middle) {
  return std::string(kTool) + " " + kMac + " " + middle + " >>" + szFwuplog;
}

// An adapter with bootcode and management firmware, its listing file in the test dir.
class ImageUpdateTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir exists before this body runs and the relative
  // file names below land in the test directory. Declaring dev or the writes ahead of dir would
  // break that.
  ImageUpdateTest() : dev(testsupport::makeDevice("7A10", kMac)) {
    dev.did = 0x7A10;
    dev.bBootCodeMfw = true;
    writeFile(kMac, "Entry Type  Version\n 0 bc1  7.10.1\n");
    writeFile("BuildVersion.txt", "7.12b.4.3a\n");
  }

  // Writes a dump whose stamp is older than the package build version.
  void stampOlderThanPackage() {
    // 7.10b in the dump against 7.12b in the package is what makes the update force the write. The
    // dump's name starts with the MAC, so it counts only for this adapter.
    writeFile("BuildVersion.txt", "7.12b.4.3a\n");
    writeFile(std::string(kMac) + "_VPD_V0_Data1.log", "VPD (V0): 7.10b.4.3a\n");
  }

  // Has to stay the first member: it is built before the constructor writes files and destroyed
  // after dev.
  ScopedTestDir dir;
  Device dev;
};

// The force decision is reported twice on the console, with an empty line between, but once in the
// log. The tests below build their expected texts from this one string for that reason.
constexpr const char* kStampMessage =
    "Comparing \"7.10b.4.3a\" (on card) with \"7.12b.4.3a\" (current build) need_to_force_update=1\n";

TEST_F(ImageUpdateTest, ChoosesFileOptionForceAndBackup) {
  // One call of updateFirmware: the adapter's ID as text and number, its listing text and flags,
  // and the global force, followed by the two results expected from them.
  struct Row {
    const char* szDID;
    uint32_t did;
    const char* listing;
    const char* type;
    bool bootCodeMfw;
    bool mbaNotPci30;
    bool hostPci30Clp;
    bool force;
    const char* file;    // the image file the package must hold
    const char* middle;  // the upgrade command between the MAC and the redirection
  };
  // The first rows pin the board variant: the number 0x7A18 or 0x7A21 replaces the ID in the file
  // name by 38S or 38C, and only a capital S after 3818 in the listing selects 38S. So "3818s"
  // gives 38Cncsi.bin. The mba rows show that fcode, Fcode and FCODE add an f to the name while
  // fCode does not. Types match in either case, yet the file name mostly keeps the caller's
  // spelling: IB gives 7A11IB.bin with the option -ib.
  static const Row kRows[] = {
      {"7A18", 0x7A18, "3818S l2t 1.0\n", "l2t", true, false, false, false, "38Sl2t.bin",
       "upgrade -noreset -l2t 38Sl2t.bin"},
      {"7A18", 0x7A18, "3818 l2t 1.0\n", "l2t", true, false, false, false, "38Cl2t.bin",
       "upgrade -noreset -l2t 38Cl2t.bin"},
      {"7a18", 0x7A18, "x 3818S\n", "l2t", true, false, false, false, "38Sl2t.bin",
       "upgrade -noreset -l2t 38Sl2t.bin"},
      {"7a21", 0x7A21, "3818s\n", "ncsi", true, false, false, false, "38Cncsi.bin",
       "upgrade -noreset -ncsi 38Cncsi.bin"},
      {"7A21", 0x7A21, "3818S\n", "ump", true, false, false, false, "38Sump.bin",
       "upgrade -noreset -ump 38Sump.bin"},
      // Every other ID is the prefix as spelled in szDID.
      {"7a10", 0x7A10, "3818S\n", "ipmi", true, false, false, false, "7a10ipmi.bin",
       "upgrade -noreset -ipmi 7a10ipmi.bin"},
      {"7A10", 0x7A10, " 3 fcode 1.2\n", "mba", true, false, false, false, "7A10mbaf.bin",
       "upgrade -noreset -mba 7A10mbaf.bin"},
      {"7A10", 0x7A10, " 3 Fcode 1.2\n", "mba", true, false, false, false, "7A10mbaf.bin",
       "upgrade -noreset -mba 7A10mbaf.bin"},
      {"7A10", 0x7A10, " 3 FCODE 1.2\n", "mba", true, false, false, false, "7A10mbaf.bin",
       "upgrade -noreset -mba 7A10mbaf.bin"},
      {"7A10", 0x7A10, " 3 fCode 1.2\n", "mba", true, false, false, false, "7A10mba.bin",
       "upgrade -noreset -mba 7A10mba.bin"},
      {"7A10", 0x7A10, " 3 FCODE 1.2\n", "MBA", true, false, false, false, "7A10mbaf.bin",
       "upgrade -noreset -MBA 7A10mbaf.bin"},
      {"7A10", 0x7A10, "", "MBA", true, false, false, false, "7A10MBA.bin",
       "upgrade -noreset -MBA 7A10MBA.bin"},
      // Only the mba image is forced by its listing flags.
      {"7A10", 0x7A10, "", "mba", true, true, false, false, "7A10mba.bin",
       "upgrade -noreset -F -mba 7A10mba.bin"},
      {"7A10", 0x7A10, "", "mba", true, false, true, false, "7A10mba.bin",
       "upgrade -noreset -F -mba 7A10mba.bin"},
      {"7A10", 0x7A10, "", "l2t", true, true, true, false, "7A10l2t.bin",
       "upgrade -noreset -l2t 7A10l2t.bin"},
      {"7A10", 0x7A10, "", "l2t", true, false, false, true, "7A10l2t.bin",
       "upgrade -noreset -F -l2t 7A10l2t.bin"},
      {"7A10", 0x7A10, "", "mfw1", true, false, false, false, "7A10mfw1.bin",
       "upgrade -noreset -F -mfw1 7A10mfw1.bin"},
      {"7A10", 0x7A10, "", "MFW1", true, false, false, false, "7A10MFW1.bin",
       "upgrade -noreset -F -MFW1 7A10MFW1.bin"},
      {"7A10", 0x7A10, "", "ib", true, false, false, false, "7A10ib.bin",
       "upgrade -noreset -F -ib 7A10ib.bin"},
      {"7A11", 0x7A11, "", "IB", true, false, false, false, "7A11IB.bin",
       "upgrade -noreset -F -ib 7A11IB.bin"},
      {"7A20", 0x7A20, "", "ib", true, false, false, false, "7A20ib.bin",
       "upgrade -noreset -F -ib_ipv4n6 7A20ib.bin"},
      // nv.bak: always for bc, otherwise only without bootcode/management firmware.
      {"7A10", 0x7A10, "", "bc", true, false, false, false, "7A10bc.bin",
       "upgrade -noreset -bc 7A10bc.bin nv.bak"},
      {"7A10", 0x7A10, "", "BC", true, false, false, true, "7A10BC.bin",
       "upgrade -noreset -F -BC 7A10BC.bin nv.bak"},
      {"7A10", 0x7A10, "", "l2t", false, false, false, false, "7A10l2t.bin",
       "upgrade -noreset -l2t 7A10l2t.bin nv.bak"},
      {"7A10", 0x7A10, "", "mfw1", false, false, false, false, "7A10mfw1.bin",
       "upgrade -noreset -F -mfw1 7A10mfw1.bin nv.bak"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string(row.szDID) + " " + row.type + " -> " + row.middle);
    // A fresh directory for each row, so an image left by an earlier row cannot satisfy a later
    // one.
    ScopedTestDir rowDir;
    Device d = testsupport::makeDevice(row.szDID, kMac);
    d.did = row.did;
    d.bBootCodeMfw = row.bootCodeMfw;
    d.bMbaNotPci30 = row.mbaNotPci30;
    d.bHostPci30Clp = row.hostPci30Clp;
    // The force is a global, not an argument. The last row sets it to false, so the loop does not
    // leave it on.
    bForce = row.force;
    writeFile(kMac, row.listing);
    writeFile(row.file, "image");
    // No version dump is written beside it, so a -F in the command can come only from the row's
    // type, flags or global force.
    writeFile("BuildVersion.txt", "7.12b.4.3a\n");
    ScriptedShell shell;
    ConsoleCapture cap;
    EXPECT_TRUE(updateFirmware(&d, row.type, kTool));
    cap.take();
    // Exactly one command is expected, also in the rows that name nv.bak. The scripted shell
    // creates no such file, so there is no backup to remove and no rm follows.
    EXPECT_EQ(shell.commands(), std::vector<std::string>{upgrade(row.middle)});
    // mfw1 and ib are written with -F although the row's force is false. That force belongs to the
    // single command and must not leak into the global.
    EXPECT_EQ(bForce, row.force);
  }
}

TEST_F(ImageUpdateTest, JudgesEveryExitCodeWithAndWithoutStampForce) {
  // Pairs an exit code with whether the version stamp forced the write, because the same code can
  // mean success or failure depending on that.
  struct Row {
    int code;
    bool stampForce;
    const char* consoleTail;
    const char* logTail;
    bool result;
  };
  // Code 70 is the one that depends on the force: unforced it returns true with "No update
  // needed", forced it returns false as an error. 0, 35 and 95 succeed and 1 fails either way.
  // Rows with and without stamp force alternate, so a force that outlived its call would show up
  // as an unexpected -F in the next row.
  static const Row kRows[] = {
      {0, false, "\t---> Update successful\n", "*** Update successful ***\n\n", true},
      {0, true, "\t---> Update successful\n", "*** Update successful ***\n\n", true},
      {35, false, "\t---> No update needed\n", "*** No update needed ***\n\n", true},
      {35, true, "\t---> No update needed\n", "*** No update needed ***\n\n", true},
      {70, false, "\t---> No update needed\n", "*** No update needed because need_to_force_update=0 ***\n\n",
       true},
      // A forced write the tool declined did not happen.
      {70, true, "\t---> Update failed\n",
       " !!! Error updating l2t firmware on device 00AABBCCDDEE using file 7A10l2t.bin !!!\n\n", false},
      {95, false, "\t---> Update successful, reboot needed \n",
       "*** Update successful, reboot needed ***\n\n", true},
      {95, true, "\t---> Update successful, reboot needed \n", "*** Update successful, reboot needed ***\n\n",
       true},
      {1, false, "\t---> Update failed\n",
       " !!! Error updating l2t firmware on device 00AABBCCDDEE using file 7A10l2t.bin !!!\n\n", false},
      {1, true, "\t---> Update failed\n",
       " !!! Error updating l2t firmware on device 00AABBCCDDEE using file 7A10l2t.bin !!!\n\n", false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE("exit code " + std::to_string(row.code) + (row.stampForce ? " stamp force" : ""));
    ScopedTestDir rowDir;
    writeFile(kMac, "Entry Type  Version\n 0 bc1  7.10.1\n");
    writeFile("7A10l2t.bin", "image");
    writeFile("BuildVersion.txt", "7.12b.4.3a\n");
    if (row.stampForce) stampOlderThanPackage();
    const std::string command = upgrade(row.stampForce ? "upgrade -noreset -F -l2t 7A10l2t.bin"
                                                       : "upgrade -noreset -l2t 7A10l2t.bin");
    // The handler answers every command with the row's exit code without running anything.
    // Capturing by reference is fine because the shell is destroyed before row goes away.
    ScriptedShell shell([&](const std::string&) { return exitStatus(row.code); });
    ConsoleCapture cap;
    EXPECT_EQ(updateFirmware(&dev, "l2t", kTool), row.result);
    // Empty without a stamp force, since no comparison line is printed when no older dump is
    // found.
    const std::string stampConsole =
        row.stampForce ? std::string(kStampMessage) + "\n" + kStampMessage : std::string();
    const std::string stampLog = row.stampForce ? kStampMessage : "";
    // The "Updating" text carries no line end of its own on the console, so the runner's output
    // follows it directly. The log gets a line end there.
    EXPECT_EQ(cap.take(), stampConsole + "Updating 00AABBCCDDEE using file 7A10l2t.bin" +
                              runnerConsole(command, row.code) + row.consoleTail);
    EXPECT_EQ(rowDir.log(), stampLog + "Updating 00AABBCCDDEE using file 7A10l2t.bin" + "\n" +
                                runnerLog(command, row.code) + row.logTail);
    EXPECT_EQ(shell.commands(), std::vector<std::string>{command});
  }
}

TEST_F(ImageUpdateTest, StampForceLastsForOneCallOnly) {
  stampOlderThanPackage();
  writeFile("7A10l2t.bin", "image");
  ScriptedShell shell;
  ConsoleCapture cap;
  EXPECT_TRUE(updateFirmware(&dev, "l2t", kTool));
  // The force raised by the stamp is taken back before the call returns. If it stayed, the second
  // call would also carry -F and overwrite firmware that is already current.
  EXPECT_FALSE(bForce);
  // Same package build on the card: no force any more.
  writeFile(std::string(kMac) + "_VPD_V0_Data1.log", "VPD (V0): 7.12b.4.3a\n");
  EXPECT_TRUE(updateFirmware(&dev, "l2t", kTool));
  cap.take();
  EXPECT_EQ(shell.commands(), (std::vector<std::string>{upgrade("upgrade -noreset -F -l2t 7A10l2t.bin"),
                                                        upgrade("upgrade -noreset -l2t 7A10l2t.bin")}));
}

TEST_F(ImageUpdateTest, MissingImageFileRunsNoUpgradeAndRemovesBackup) {
  stampOlderThanPackage();
  // A backup from an earlier run. It has to disappear even though this call never starts the
  // upgrade that would use it.
  writeFile("nv.bak", "old backup");
  // Commands really run here, because the test checks afterwards that rm deleted the file and not
  // merely that it was issued.
  ScriptedShell shell([](const std::string& cmd) { return runThroughShell(cmd.c_str()); });
  ConsoleCapture cap;
  EXPECT_FALSE(updateFirmware(&dev, "bc", kTool));
  EXPECT_EQ(cap.take(), std::string(kStampMessage) + "\n" + kStampMessage +
                            "Updating 00AABBCCDDEE using file 7A10bc.bin"
                            "\t---> Update failed\n" +
                            runnerConsole("rm nv.bak", 0));
  // The log gives the reason, "File not found", while the console shows only the general failure
  // text. The cleanup comes after both.
  EXPECT_EQ(dir.log(), std::string(kStampMessage) +
                           "Updating 00AABBCCDDEE using file 7A10bc.bin"
                           "\n"
                           " !!! Error updating bc firmware on device 00AABBCCDDEE using file 7A10bc.bin. "
                           "File not found !!!\n\n" +
                           runnerLog("rm nv.bak", 0));
  EXPECT_EQ(shell.commands(), std::vector<std::string>{"rm nv.bak"});
  EXPECT_FALSE(exists("nv.bak"));
  // The early exit for a missing image must also take back the force that the stamp raised.
  EXPECT_FALSE(bForce);
}

// A split device ID names its image by board variant, which only its listing tells.
TEST_F(ImageUpdateTest, UnreadableListingOfASplitBoardWritesNoGuessedImage) {
  struct Row {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything. They work on
    // the current directory.
    void (*plant)();  // what stands at the listing's name
  };
  const Row rows[] = {
      {"missing", [] { std::filesystem::remove(kMac); }},
      {"a directory",
       [] {
         // The fixture wrote a regular file under this name. It has to go first, because a
         // directory cannot be created over it.
         std::filesystem::remove(kMac);
         std::filesystem::create_directory(kMac);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    dev.szDID = "7A18";
    dev.did = 0x7A18;
    row.plant();
    // Both variants' images are there: any guess would be written.
    writeFile("38Cmfw1.bin", "version 7.14.0\n");
    writeFile("38Smfw1.bin", "version 7.14.0\n");
    // Both rows share the fixture's directory and log. Emptying the log lets each row compare its
    // complete text.
    writeFile(szFwuplog, "");
    ScriptedShell shell([](const std::string& cmd) { return runThroughShell(cmd.c_str()); });
    ConsoleCapture cap;
    EXPECT_FALSE(updateFirmware(&dev, "mfw1", kTool));
    const std::string unreadable = "Error 9: Cannot access 00AABBCCDDEE information file.\n";
    // There is no "Updating" line, since without the variant no file name can be formed.
    EXPECT_EQ(cap.take(), unreadable + "\t---> Update failed\n");
    EXPECT_EQ(dir.log(), unreadable +
                             " !!! Error updating mfw1 firmware on device 00AABBCCDDEE: the board variant "
                             "cannot be read from its listing !!!\n\n");
    EXPECT_TRUE(shell.commands().empty());
    // remove_all is needed for the row that planted a directory, and does nothing when the name is
    // already gone.
    std::filesystem::remove_all(kMac);
  }
}

// What the results file gets of each write, also when no command runs.
TEST_F(ImageUpdateTest, RecordsEachWriteForTheResults) {
  // The code is what the shell would answer. Where no command runs, the expected exit code is
  // nullopt, so a missing run is not mistaken for exit code 0.
  struct Row {
    const char* what;
    const char* type;
    bool fileThere;
    bool marker;
    int code;
    ResultImage expected;
    bool reboot;
  };
  const Row rows[] = {
      {"missing file",
       "bc",
       false,
       false,
       0,
       {"bc", "7A10bc.bin", false, "file-missing", std::nullopt},
       false},
      {"written after a reboot",
       "ib",
       true,
       false,
       95,
       {"ib", "7A10ib.bin", true, "updated-reboot-needed", 95},
       true},
      {"declined", "bc", true, false, 70, {"bc", "7A10bc.bin", false, "not-needed", 70}, false},
      {"held back by the marker",
       "mfw1",
       true,
       true,
       0,
       {"mfw1", "7A10mfw1.bin", true, "skipped-by-marker", std::nullopt},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Takes away a marker left by an earlier row, which would hold back this row's write too.
    std::filesystem::remove_all("tmp");
    if (row.marker) {
      std::filesystem::create_directory("tmp");
      writeFile("tmp/zvsupdbg-no-f-update.txt", "");
    }
    const std::string file = row.expected.file;
    if (row.fileThere) writeFile(file, "image");
    // Each row starts a new run. The checks below need an image list with one entry and a reboot
    // flag not carried over: the row with code 95 sets it, and the next row expects false.
    recordRunStart("1.0.64", 0, nullptr);
    // A list of one whose head and tail are the fixture's own dev. It must not be freed as a list.
    // Discovery has to be recorded before the update, because the image is filed under the adapter
    // it registers.
    DeviceHeadTail list{&dev, &dev};
    recordDiscovery(&list);
    // Static so that the lambda can read it without a capture. It is assigned separately because a
    // static initializer would run for the first row only.
    static int code;
    code = row.code;
    ScriptedShell shell([](const std::string&) { return exitStatus(code); });
    ConsoleCapture cap;
    updateFirmware(&dev, row.type, kTool);
    cap.take();
    // These two are assertions, not expectations: the lines after them dereference update and
    // index images[0].
    ASSERT_TRUE(runResults.adapters[0].update);
    ASSERT_EQ(1u, runResults.adapters[0].update->images.size());
    const ResultImage& image = runResults.adapters[0].update->images[0];
    EXPECT_EQ(row.expected.type, image.type);
    EXPECT_EQ(row.expected.file, image.file);
    EXPECT_EQ(row.expected.forced, image.forced);
    EXPECT_EQ(row.expected.result, image.result);
    EXPECT_EQ(row.expected.toolExitCode, image.toolExitCode);
    EXPECT_EQ(row.reboot, runResults.rebootRequired);
    // Two rows share 7A10bc.bin, so each removes its image to keep a "missing" row true wherever
    // it stands in the table.
    std::filesystem::remove(file);
  }
}

TEST_F(ImageUpdateTest, BackupIsRemovedAfterTheUpgrade) {
  writeFile("7A10bc.bin", "image");
  writeFile("nv.bak", "backup the tool wrote");
  // Only the rm is really run. The upgrade is answered with exit code 1, which shows that the
  // backup is removed after a failed write as well.
  ScriptedShell shell([](const std::string& cmd) {
    return cmd.rfind("rm ", 0) == 0 ? runThroughShell(cmd.c_str()) : exitStatus(1);
  });
  ConsoleCapture cap;
  EXPECT_FALSE(updateFirmware(&dev, "bc", kTool));
  cap.take();
  // The order matters: the upgrade command names nv.bak, so removing it first would take it away
  // from the tool.
  EXPECT_EQ(shell.commands(),
            (std::vector<std::string>{upgrade("upgrade -noreset -bc 7A10bc.bin nv.bak"), "rm nv.bak"}));
  EXPECT_FALSE(exists("nv.bak"));
}

TEST_F(ImageUpdateTest, SilentModeKeepsOnlyTheRunnerLinesOnTheConsole) {
  // Silent mode drops the "Updating" and outcome texts, but not what the command runner prints.
  // Callers must then rely on the return value or the log.
  bSilent = true;
  writeFile("7A10l2t.bin", "image");
  const std::string command = upgrade("upgrade -noreset -l2t 7A10l2t.bin");
  {
    // Each case has its own scope so that its shell and capture are gone before the next ones are
    // installed.
    ScriptedShell shell([](const std::string&) { return exitStatus(95); });
    ConsoleCapture cap;
    EXPECT_TRUE(updateFirmware(&dev, "l2t", kTool));
    EXPECT_EQ(cap.take(), runnerConsole(command, 95));
  }
  {
    // 3 is not among the exit codes the update knows, so it counts as a failure.
    ScriptedShell shell([](const std::string&) { return exitStatus(3); });
    ConsoleCapture cap;
    EXPECT_FALSE(updateFirmware(&dev, "l2t", kTool));
    EXPECT_EQ(cap.take(), runnerConsole(command, 3));
  }
  {
    ScriptedShell shell;
    ConsoleCapture cap;
    EXPECT_FALSE(updateFirmware(&dev, "ump", kTool));  // no 7A10ump.bin
    EXPECT_EQ(cap.take(), "");
  }
}

TEST_F(ImageUpdateTest, ShellThatCannotStartIsAFailure) {
  writeFile("7A10l2t.bin", "image");
  // -1 is what system() returns when no child process could be created. It carries no exit code
  // and must not be read as one.
  ScriptedShell shell([](const std::string&) { return -1; });
  ConsoleCapture cap;
  EXPECT_FALSE(updateFirmware(&dev, "l2t", kTool));
  // Searches for the failure text only, leaving open how the runner words a failed start.
  EXPECT_NE(cap.take().find("\t---> Update failed\n"), std::string::npos);
}

// A verified package's image is hashed again right before its write, from the descriptor
// it is opened by, and recognised again after it: a swap by another root process is no
// write of the verified image.
TEST_F(ImageUpdateTest, AVerifiedImageIsHashedAgainRightBeforeItsWrite) {
  static constexpr const char* kFile = "7A10bc.bin";
  constexpr const char* kChanged =
      " !!! Error updating bc firmware on device 00AABBCCDDEE using file 7A10bc.bin. The file changed after "
      "the "
      "package was verified !!!\n\n";
  struct Row {
    const char* what;
    bool verified;          // the package had a manifest that verified
    void (*plant)();        // what stands at the image's name before the write
    void (*duringWrite)();  // what happens to it while the command runs
    bool commandRuns;
    const char* result;
    std::optional<std::string> sha256;  // what the results file gets
  };
  const Row rows[] = {
      {"as verified", true, [] { writeFile(kFile, "image"); }, [] {}, true, "updated", sha256Hex("image")},
      {"no manifest", false, [] { writeFile(kFile, "image"); }, [] {}, true, "updated", std::nullopt},
      {"swapped after the verification", true, [] { writeFile(kFile, "swapped"); }, [] {}, false,
       "changed-after-verification", sha256Hex("swapped")},
      {"a link to the verified bytes", true,
       [] {
         writeFile("elsewhere.bin", "image");
         std::filesystem::create_symlink("elsewhere.bin", kFile);
       },
       [] {}, false, "changed-after-verification", std::nullopt},
      {"swapped during its write", true, [] { writeFile(kFile, "image"); },
       [] {
         writeFile("new.bin", "image");
         std::filesystem::rename("new.bin", kFile);
       },
       true, "changed-after-verification", sha256Hex("image")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(kFile);
    std::filesystem::remove("elsewhere.bin");
    row.plant();
    writeFile(szFwuplog, "");
    recordRunStart("1.0.64", 0, nullptr);
    DeviceHeadTail list{&dev, &dev};
    recordDiscovery(&list);
    ResultPackage package;
    package.manifest = row.verified ? "verified" : "absent";
    package.verified = row.verified;
    if (row.verified) package.digests = {{kFile, sha256Hex("image")}};
    recordPackage(package);
    static void (*during)();
    during = row.duringWrite;
    ScriptedShell shell([](const std::string& command) {
      if (command.rfind("rm ", 0) != 0) during();
      return exitStatus(0);
    });
    ConsoleCapture cap;
    EXPECT_EQ(std::string(row.result) == "updated", updateFirmware(&dev, "bc", kTool));
    const std::string console = cap.take();
    const bool upgraded =
        !shell.commands().empty() && shell.commands()[0].find(" upgrade ") != std::string::npos;
    EXPECT_EQ(row.commandRuns, upgraded);
    const ResultImage& image = runResults.adapters[0].update->images.at(0);
    EXPECT_EQ(row.result, image.result);
    EXPECT_EQ(row.sha256, image.sha256);
    const bool changed = std::string(row.result) == "changed-after-verification";
    EXPECT_EQ(changed, dir.log().find(kChanged) != std::string::npos) << dir.log();
    EXPECT_EQ(changed, console.find("\t---> Update failed\n") != std::string::npos) << console;
  }
}

}  // namespace
