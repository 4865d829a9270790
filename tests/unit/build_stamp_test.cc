// The package build version, the VPD-V0 dump, the stamp write and the stamp comparison.
#include "update/build_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "exec/command_runner.h"
#include "nicflash/globals.h"
#include "test_support.h"

namespace {

using testsupport::ConsoleCapture;
using testsupport::ScopedTestDir;
using testsupport::ScriptedShell;

// Exercises the build version's whole path: reading it from its file, dumping the adapter's VPD-V0
// through the tool, writing the stamp and comparing the stamp on the card with the build. Most
// tests work in a scratch directory with a scripted shell in place of the real one, so the exact
// commands, the console text and the log text can be compared. The comparison tests need a dump
// taken first, because the comparison reads the file that the dump left behind. One test runs a
// real shell script as the tool to see what arguments arrive.
constexpr const char* kTool = "./vtrflsh2";
const std::string kDumpFile = "001018AABB01_VPD_V0_Data1.log";
// The command itself ends in a blank and a newline, which is why the expected texts below break
// the line before the closing quote.
const std::string kDumpCommand = "./vtrflsh2 001018AABB01 cfg -show vpdv0 >001018AABB01_VPD_V0_Data1.log \n";

// The expected messages print both ids in decimal: 0x7A10 is 31248 and 0x0A51 is 2641.
Device adapter() {
  Device dev = testsupport::makeDevice("7A10", "001018AABB01");
  dev.did = 0x7A10;
  dev.ssid = 0x0A51;
  return dev;
}

// Matches the middle of the command, so a script can tell the dump from the rm that may precede
// it.
bool isDumpCommand(const std::string& command) {
  return command.find(" cfg -show vpdv0 >") != std::string::npos;
}

// Has the tool dump `content` as the adapter's VPD-V0, the way the update sequence does.
void takeDump(const Device& dev, const std::string& content) {
  // Nothing is really run: the script writes the file that the command's redirection would have
  // produced and reports success.
  ScriptedShell shell([&](const std::string& command) {
    if (isDumpCommand(command)) testsupport::writeFile(kDumpFile, content);
    return 0;
  });
  ConsoleCapture quiet;
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller would go
  // on without a usable dump.
  ASSERT_EQ(0, memorizeVPDVOForAdapter(&dev, kTool));
}

TEST(GetBuildVer, FirstLineUpToFortyEightCharactersTrimmed) {
  // The prefix has 11 characters, so the string is 60 long and 12 characters must fall to the
  // limit of 48.
  const std::string sixty = "7.12b.4.3a-" + std::string(49, 'x');
  struct Row {
    std::string content;
    std::string expected;
  };
  // Only the first line counts, so a file starting with a newline gives an empty version. In the
  // last row, 47 letters and a blank fill the 48 characters; the blank then goes too, which shows
  // that trimming follows the cut.
  const Row rows[] = {
      {"7.12b.4.3a\n", "7.12b.4.3a"},
      {"7.12b.4.3a\r\n", "7.12b.4.3a"},
      {"7.12b.4.3a", "7.12b.4.3a"},
      {" \t7.12b.4.3a \r\n8.1a.1.1a\n", "7.12b.4.3a"},
      {"", ""},
      {"\n7.12b.4.3a\n", ""},
      {sixty + "\n", sixty.substr(0, 48)},
      {std::string(47, 'y') + " z\n", std::string(47, 'y')},  // the cut lands on a blank
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.content));
    ScopedTestDir dir;
    testsupport::writeFile("BuildVersion.txt", row.content);
    std::optional<std::string> version = getBuildVer();
    // An empty file still yields a version, the empty string; only a file that cannot be opened
    // yields none.
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(row.expected, *version);
  }
}

TEST(GetBuildVer, MissingFileIsReportedOnStandardError) {
  ScopedTestDir dir;
  testing::internal::CaptureStderr();
  std::optional<std::string> version = getBuildVer();
  EXPECT_EQ("Error in opening file: No such file or directory\n", testing::internal::GetCapturedStderr());
  EXPECT_FALSE(version.has_value());
  // The report goes to standard error alone, so the log must stay empty.
  EXPECT_EQ("", dir.log());
}

TEST(ShowBuildVersion, ConsoleOnlyEvenWhenSilent) {
  // The expected text is the same in both rounds: silent mode does not suppress this message, and
  // neither mode logs it.
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "normal");
    ScopedTestDir dir;
    bSilent = silent;
    ConsoleCapture cap;
    showBuildVersion("7.12b.4.3a");
    EXPECT_EQ(
        "\n"
        "\n"
        "Build Version is 7.12b.4.3a\n"
        "\n",
        cap.take());
    EXPECT_EQ("", dir.log());
  }
}

TEST(GetVPDV0TempFileName, NamedByMac) {
  Device dev = adapter();
  EXPECT_EQ("001018AABB01_VPD_V0_Data1.log", getVPDV0TempFileName(&dev));
  // A null device gives an empty name rather than a failure.
  EXPECT_EQ("", getVPDV0TempFileName(nullptr));
}

TEST(MemorizeVPDVOForAdapter, SuccessReplacesAnOldDumpWhateverTheSilentMode) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "normal");
    ScopedTestDir dir;
    bSilent = silent;
    // An old dump must exist for the rm to be issued; the failing case further down starts without
    // one and expects no rm.
    testsupport::writeFile(kDumpFile, "stale\n");
    ScriptedShell shell([](const std::string& command) {
      // The rm goes to the real shell so that the stale file truly disappears, while the dump
      // command is only imitated.
      if (command.rfind("rm ", 0) == 0) return runThroughShell(command.c_str());
      if (isDumpCommand(command)) testsupport::writeFile(kDumpFile, "VPD (V0): 7.12b.4.3a\n");
      return 0;
    });
    Device dev = adapter();
    ConsoleCapture cap;
    EXPECT_EQ(0, memorizeVPDVOForAdapter(&dev, kTool));
    EXPECT_EQ(
        "Command \"rm 001018AABB01_VPD_V0_Data1.log\" returned code: 0\n"
        " \n"
        "\n"
        "Checking VPD-V0 data for device 001018AABB01 did: 31248 ssid: 2641 \n"
        " \n"
        "Command \"./vtrflsh2 001018AABB01 cfg -show vpdv0 >001018AABB01_VPD_V0_Data1.log \n"
        "\" returned code: 0\n"
        " \n"
        "*** Successfully completed performing V0 check on device 001018AABB01 ***\n"
        "\n"
        "\n",
        cap.take());
    EXPECT_EQ(
        "\n"
        "About to execute: \"rm 001018AABB01_VPD_V0_Data1.log\"\n"
        "Command \"rm 001018AABB01_VPD_V0_Data1.log\" returned code: 0\n"
        " \n"
        "Checking VPD-V0 data for device 001018AABB01 did: 31248 ssid: 2641 \n"
        " ./vtrflsh2 001018AABB01 cfg -show vpdv0 >001018AABB01_VPD_V0_Data1.log \n"
        "\n"
        "About to execute: \"./vtrflsh2 001018AABB01 cfg -show vpdv0 >001018AABB01_VPD_V0_Data1.log \n"
        "\"\n"
        "Command \"./vtrflsh2 001018AABB01 cfg -show vpdv0 >001018AABB01_VPD_V0_Data1.log \n"
        "\" returned code: 0\n"
        " *** Successfully completed performing V0 check on device 001018AABB01 ***\n"
        "\n",
        dir.log());
    // The order matters: removing after the dump would delete the fresh file.
    EXPECT_EQ((std::vector<std::string>{"rm 001018AABB01_VPD_V0_Data1.log", kDumpCommand}), shell.commands());
    EXPECT_EQ("VPD (V0): 7.12b.4.3a\n", testsupport::readFile(kDumpFile));
  }
}

TEST(MemorizeVPDVOForAdapter, FailedDumpIsLoggedOnly) {
  ScopedTestDir dir;
  // exitStatus(1) builds the raw status that the shell call returns; the messages show it decoded,
  // as code 1.
  ScriptedShell shell([](const std::string&) { return testsupport::exitStatus(1); });
  Device dev = adapter();
  ConsoleCapture cap;
  EXPECT_EQ(1, memorizeVPDVOForAdapter(&dev, kTool));
  EXPECT_EQ(
      "\n"
      "Checking VPD-V0 data for device 001018AABB01 did: 31248 ssid: 2641 \n"
      " \n"
      "Command \"./vtrflsh2 001018AABB01 cfg -show vpdv0 >001018AABB01_VPD_V0_Data1.log \n"
      "\" returned code: 1\n"
      " \n",
      cap.take());
  // The log ends with the error line, which the console text above lacks: on the console a failure
  // shows only through the returned code.
  EXPECT_EQ(
      "\n"
      "Checking VPD-V0 data for device 001018AABB01 did: 31248 ssid: 2641 \n"
      " ./vtrflsh2 001018AABB01 cfg -show vpdv0 >001018AABB01_VPD_V0_Data1.log \n"
      "\n"
      "About to execute: \"./vtrflsh2 001018AABB01 cfg -show vpdv0 >001018AABB01_VPD_V0_Data1.log \n"
      "\"\n"
      "Command \"./vtrflsh2 001018AABB01 cfg -show vpdv0 >001018AABB01_VPD_V0_Data1.log \n"
      "\" returned code: 1\n"
      " \n"
      "!!! Error performing VPDV0 check on device 001018AABB01 !!!\n"
      "\n",
      dir.log());
}

// Each null argument alone must give 1 before a command is run or a line is logged.
TEST(MemorizeVPDVOForAdapter, NullArgumentsRunNothing) {
  ScopedTestDir dir;
  ScriptedShell shell;
  Device dev = adapter();
  EXPECT_EQ(1, memorizeVPDVOForAdapter(nullptr, kTool));
  EXPECT_EQ(1, memorizeVPDVOForAdapter(&dev, nullptr));
  EXPECT_TRUE(shell.commands().empty());
  EXPECT_EQ("", dir.log());
}

TEST(WriteBuildStamp, OutcomeOnConsoleAndLog) {
  // Silent mode changes only the end of the console text; the log's end depends on the raw status
  // alone, so rows that share a status share logEnd.
  struct Row {
    bool silent;
    int raw;
    std::string consoleEnd;
    std::string logEnd;
  };
  const Row rows[] = {
      {false, 0, "\t---> Update successful\n",
       "*** Successfully completed vpd-v0 update on device 001018AABB01 ***\n\n"},
      {true, 0, "", "*** Successfully completed vpd-v0 update on device 001018AABB01 ***\n\n"},
      {false, testsupport::exitStatus(1), "\t---> failed\n",
       " !!! Error performing vpd-v0 update on device 001018AABB01 !!!\n\n"},
      {true, testsupport::exitStatus(1), "",
       " !!! Error performing vpd-v0 update on device 001018AABB01 !!!\n\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.silent ? "silent" : "normal") << " raw " << row.raw);
    ScopedTestDir dir;
    bSilent = row.silent;
    // The file named by the MAC supplies the lines that the log shows under "Directory
    // information", on success and on failure alike.
    testsupport::writeFile("001018AABB01", "dir line 1\n");
    ScriptedShell shell([&](const std::string&) { return row.raw; });
    Device dev = adapter();
    ConsoleCapture cap;
    writeBuildStamp(&dev, kTool, "7.12b.4.3a");

    // Built at run time because the tool's output is appended to the log file, whose name is held
    // in szFwuplog.
    const std::string command = "./vtrflsh2 001018AABB01 cfg -noreset -vpdv0 7.12b.4.3a >>" + szFwuplog;
    const std::string code = row.raw == 0 ? "0" : "1";
    EXPECT_EQ((std::vector<std::string>{command}), shell.commands());
    EXPECT_EQ(
        "\n"
        "Writing Build Version 7.12b.4.3a to vpd-v0 for device 001018AABB01\n"
        "Command \"" +
            command + "\" returned code: " + code +
            "\n"
            " \n" +
            row.consoleEnd,
        cap.take());
    EXPECT_EQ(
        "\n"
        "Writing Build Version 7.12b.4.3a to vpd-v0 for device 001018AABB01\n" +
            command +
            "\n"
            "About to execute: \"" +
            command +
            "\"\n"
            "Command \"" +
            command + "\" returned code: " + code +
            "\n"
            " \n"
            "\n"
            "Directory information for 001018AABB01\n"
            "dir line 1\n" +
            row.logEnd,
        dir.log());
  }
}

TEST(WriteBuildStamp, QuotedVersionIsLoggedAsRunAndEmptyStaysEmpty) {
  struct Row {
    std::string version;
    std::string argument;  // as it stands on the command line
  };
  // A version with a blank, a semicolon or a quote is wrapped in single quotes. A quote inside
  // closes the string, adds an escaped quote and reopens it, so it's becomes 'it'\''s'. Plain
  // characters such as + _ - stay bare, and an empty version adds no argument, not even an empty
  // pair of quotes.
  const Row rows[] = {
      {"7.1a.2.3b; touch pwned", "'7.1a.2.3b; touch pwned'"},
      {"it's", "'it'\\''s'"},
      {"7.1a.2.3b+x_y-z", "7.1a.2.3b+x_y-z"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    ScopedTestDir dir;
    testsupport::writeFile("001018AABB01", "dir line 1\n");
    ScriptedShell shell;
    Device dev = adapter();
    ConsoleCapture cap;
    writeBuildStamp(&dev, kTool, row.version);
    const std::string command =
        "./vtrflsh2 001018AABB01 cfg -noreset -vpdv0 " + row.argument + " >>" + szFwuplog;
    EXPECT_EQ((std::vector<std::string>{command}), shell.commands());
    // The message for people carries the version as given; only the command line carries the
    // quoted form.
    const std::string writing =
        "\nWriting Build Version " + row.version + " to vpd-v0 for device 001018AABB01\n";
    // A find result of 0 means that the text begins with this; what follows is left to the test
    // above.
    EXPECT_EQ(0u, dir.log().find(writing + command + "\nAbout to execute: \"" + command + "\"\n"));
    EXPECT_EQ(0u, cap.take().find(writing));
  }
}

TEST(WriteBuildStamp, ShellMetacharactersReachTheToolAsOneArgument) {
  // Each entry would change the command if it reached the shell unquoted: by starting another
  // command, redirecting output, substituting text, escaping what follows or, in the last entry,
  // by splitting into words and expanding the star.
  const std::string versions[] = {
      "7.1a.2.3b; touch pwned",
      "7.1a.2.3b'; touch pwned; echo '",
      "'",
      "$(touch pwned)",
      "`touch pwned`",
      "7.1a.2.3b && touch pwned",
      "7.1a.2.3b >pwned",
      "\"; touch pwned; \"",
      "7.1a.2.3b\\",
      "a  b\t*",
  };
  for (const std::string& version : versions) {
    SCOPED_TRACE(version);
    ScopedTestDir dir;
    // The tool records how many arguments it got and what the fifth one is.
    testsupport::writeFile("vtrflsh2",
                           "#!/bin/sh\n"
                           "printf '%s' \"$#\" >argc.txt\n"
                           "printf '%s' \"$5\" >arg5.txt\n");
    // No scripted shell is set up in this test, so the script really runs and needs execute
    // permission.
    std::filesystem::permissions("vtrflsh2", std::filesystem::perms::owner_all);
    testsupport::writeFile("001018AABB01", "dir line 1\n");
    Device dev = adapter();
    ConsoleCapture cap;
    writeBuildStamp(&dev, kTool, version);
    std::string console = cap.take();
    EXPECT_NE(std::string::npos, console.find("\t---> Update successful\n")) << console;
    EXPECT_EQ("5", testsupport::readFile("argc.txt"));
    EXPECT_EQ(version, testsupport::readFile("arg5.txt"));
    // This file appears only if the shell acted on part of a version instead of passing it on.
    EXPECT_FALSE(testsupport::exists("pwned"));
  }
}

TEST(VPDV0Comparison, StampAgainstBuildVersion) {
  // The stamp starts after 46 + 10 characters, so the cut at 63 keeps only seven of it, "7.12b.4",
  // which is not a full version and forces the update.
  const std::string cutAtSixtyThree = std::string(46, 'x') + "VPD (V0): 7.12b.4.3a\n";
  // Here the cut leaves 60 letters and "VPD", without a colon, so there is no stamp to compare and
  // the answer is false.
  const std::string lostBeyondSixtyThree = std::string(60, 'x') + "VPD (V0): 7.12b.4.3a\n";
  // Pieces are 253 long: the needle starts 44 characters into the second piece, so
  // the 63-character cut takes the final "a" off the stamp.
  const std::string secondPiece = std::string(253 + 44, 'y') + "VPD (V0): 7.12b.4.3a\n";
  struct Row {
    const char* name;
    std::optional<std::string> buildFile;
    std::string dump;
    bool force;
    std::string message;  // empty: nothing written
  };
  // An equal or newer stamp needs no update; an older, incomplete or blank one forces it, and so
  // does an empty or missing build version. A dump that yields no stamp at all is different: it
  // answers false and writes nothing. That separates "VPD (V0):" with blanks after it, a blank
  // stamp, from the same text ending at the colon.
  const Row rows[] = {
      {"equal", "7.12b.4.3a\n", "Header\nVPD (V0): 7.12b.4.3a\nTrailer\n", false,
       "Comparing \"7.12b.4.3a\" (on card) with \"7.12b.4.3a\" (current build) need_to_force_update=0\n"},
      {"newer on card", "7.12b.4.3a\n", "VPD (V0): 7.12b.4.4a\n", false,
       "Comparing \"7.12b.4.4a\" (on card) with \"7.12b.4.3a\" (current build) need_to_force_update=0\n"},
      {"older on card", "7.12b.4.3a\n", "VPD (V0):\t7.12b.4.2a \r\n", true,
       "Comparing \"7.12b.4.2a\" (on card) with \"7.12b.4.3a\" (current build) need_to_force_update=1\n"},
      {"invalid on card", "7.12b.4.3a\n", "VPD (V0): 7.12b.4.3\n", true,
       "Comparing \"7.12b.4.3\" (on card) with \"7.12b.4.3a\" (current build) need_to_force_update=1\n"},
      {"blank on card", "7.12b.4.3a\n", "VPD (V0):    \n", true,
       "Comparing \"\" (on card) with \"7.12b.4.3a\" (current build) need_to_force_update=1\n"},
      {"first line wins", "7.12b.4.3a\n", "VPD (V0): 7.12b.4.3a\nVPD (V0): 1.1a.1.1a\n", false,
       "Comparing \"7.12b.4.3a\" (on card) with \"7.12b.4.3a\" (current build) need_to_force_update=0\n"},
      {"cut stamp", "7.12b.4.3a\n", cutAtSixtyThree, true,
       "Comparing \"7.12b.4\" (on card) with \"7.12b.4.3a\" (current build) need_to_force_update=1\n"},
      {"second piece", "7.12b.4.3a\n", secondPiece, true,
       "Comparing \"7.12b.4.3\" (on card) with \"7.12b.4.3a\" (current build) need_to_force_update=1\n"},
      {"empty build", "", "VPD (V0): 7.12b.4.3a\n", true,
       "Comparing \"7.12b.4.3a\" (on card) with \"\" (current build) need_to_force_update=1\n"},
      {"no build file", std::nullopt, "VPD (V0): 7.12b.4.3a\n", true,
       "Comparing \"7.12b.4.3a\" (on card) with \"\" (current build) need_to_force_update=1\n"},
      {"line ends at the colon", "7.12b.4.3a\n", "VPD (V0):", false, ""},
      {"lost stamp", "7.12b.4.3a\n", lostBeyondSixtyThree, false, ""},
      {"no stamp line", "7.12b.4.3a\n", "VPD (V1): 7.12b.4.3a\nvpd (v0): 7.12b.4.3a\n", false, ""},
      {"empty dump", "7.12b.4.3a\n", "", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedTestDir dir;
    // A null buildFile creates no file, unlike an empty string, which creates an empty one.
    if (row.buildFile) testsupport::writeFile("BuildVersion.txt", *row.buildFile);
    Device dev = adapter();
    takeDump(dev, row.dump);
    // Taking the dump has already written to the log, so only what is added after this point is
    // compared.
    const std::string logBefore = dir.log();

    // The row without a build file makes the version reader complain on standard error; that text
    // is captured and dropped, as another test covers it.
    testing::internal::CaptureStderr();
    ConsoleCapture cap;
    EXPECT_EQ(row.force, isDeviceToBeUpdatedForVPDV0Comparison(&dev, kTool));
    std::string console = cap.take();
    testing::internal::GetCapturedStderr();
    // In normal mode the console gets the message twice with an empty line between; the log gets
    // it once.
    EXPECT_EQ(row.message.empty() ? "" : row.message + "\n" + row.message, console);
    EXPECT_EQ(row.message, dir.log().substr(logBefore.size()));
  }
}

TEST(VPDV0Comparison, MessageIsPrintedOnceWhenSilent) {
  ScopedTestDir dir;
  testsupport::writeFile("BuildVersion.txt", "7.12b.4.3a\n");
  Device dev = adapter();
  takeDump(dev, "VPD (V0): 7.12b.4.3a\n");
  const std::string logBefore = dir.log();
  // Set after the dump, so the mode applies only to the comparison. The message then appears once,
  // followed by an empty line.
  bSilent = true;
  ConsoleCapture cap;
  EXPECT_FALSE(isDeviceToBeUpdatedForVPDV0Comparison(&dev, kTool));
  EXPECT_EQ(
      "Comparing \"7.12b.4.3a\" (on card) with \"7.12b.4.3a\" (current build) need_to_force_update=0\n"
      "\n",
      cap.take());
  EXPECT_EQ("Comparing \"7.12b.4.3a\" (on card) with \"7.12b.4.3a\" (current build) need_to_force_update=0\n",
            dir.log().substr(logBefore.size()));
}

TEST(VPDV0Comparison, NoDumpOrNullArgumentsAnswerFalseSilently) {
  ScopedTestDir dir;
  testsupport::writeFile("BuildVersion.txt", "7.12b.4.3a\n");
  Device dev = adapter();
  ConsoleCapture cap;
  // No dump has been taken yet, so there is no stamp to compare even though the build file exists.
  EXPECT_FALSE(isDeviceToBeUpdatedForVPDV0Comparison(&dev, kTool));
  EXPECT_FALSE(isDeviceToBeUpdatedForVPDV0Comparison(nullptr, kTool));
  // This stamp is older than the build and would force an update, so the false that follows must
  // come from the null tool and not from the comparison.
  testsupport::writeFile(kDumpFile, "VPD (V0): 1.1a.1.1a\n");
  EXPECT_FALSE(isDeviceToBeUpdatedForVPDV0Comparison(&dev, nullptr));
  EXPECT_EQ("", cap.take());
  EXPECT_EQ("", dir.log());
}

TEST(StampFromDumpPiece, SecondColonFieldOfTheFirstSixtyThreeCharacters) {
  struct Row {
    std::string piece;
    std::optional<std::string> stamp;
  };
  // The newline after the colon counts as a second field and is trimmed to an empty stamp; without
  // it there is no second field. A leading colon is skipped, leaving one field only. After 62
  // letters the colon is character 63 and the 7 is cut off; after 61 letters the 7 is character 63
  // and survives.
  const Row rows[] = {
      {"VPD (V0): 7.12b.4.3a\n", "7.12b.4.3a"},
      {"VPD (V0):: 7.12b.4.3a :x\n", "7.12b.4.3a"},  // a run of colons is one separator
      {"VPD (V0):\n", ""},
      {"VPD (V0):", std::nullopt},
      {": VPD (V0)", std::nullopt},
      {std::string(62, 'x') + ":7", std::nullopt},
      {std::string(61, 'x') + ":7", "7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.piece));
    EXPECT_EQ(row.stamp, stampFromDumpPiece(row.piece));
  }
}

// What the results file reports as the stamp before the write: a blank stamp is "", a
// dump without one is no stamp, and reading it neither prints nor logs.
TEST(StampOnCard, TheComparisonsStampOrNone) {
  struct Row {
    std::optional<std::string> dump;  // no file when null
    std::optional<std::string> stamp;
  };
  // The first row shows that neighbouring VPD lines are passed over. The second gives an empty
  // stamp, whereas the remaining three give none: no V0 line, nothing after the colon, and no dump
  // file.
  const Row rows[] = {
      {"VPD (ID): Vantrel\nVPD (V0): 7.12b.4.3a\nVPD (V1): \n", "7.12b.4.3a"},
      {"VPD (V0):   \n", ""},
      {"VPD (ID): Vantrel\n", std::nullopt},
      {"VPD (V0):", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.dump));
    ScopedTestDir dir;
    Device dev = adapter();
    // Written directly rather than through takeDump, whose command would leave lines in the log
    // that is expected to stay empty.
    if (row.dump) testsupport::writeFile(kDumpFile, *row.dump);
    ConsoleCapture cap;
    EXPECT_EQ(row.stamp, stampOnCard(&dev));
    EXPECT_EQ("", cap.take());
    EXPECT_EQ("", dir.log());
  }
  EXPECT_EQ(std::nullopt, stampOnCard(nullptr));
}

// Console and error report sharing one file (a fleet tool capturing 2>&1) keep their order.
TEST(GetBuildVer, MissingFileReportFollowsEarlierConsoleText) {
  ScopedTestDir dir;
  // Anything still buffered would otherwise be written to the shared file after the switch and
  // spoil the comparison.
  std::fflush(stdout);
  std::fflush(stderr);
  const std::string shared = dir.path() + "/both.txt";
  int fd = open(shared.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Copies of the original descriptors, needed to put the console back afterwards.
  int savedOut = dup(STDOUT_FILENO);
  int savedErr = dup(STDERR_FILENO);
  // Both duplicates share one open file and therefore one write position, so the two streams
  // append after each other instead of overwriting. The file stays open after close(fd) because
  // the duplicates still refer to it.
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
  // This text may still sit in the stdio buffer when the error is reported; the order holds only
  // if it is flushed before the report is written.
  std::fputs("version table\n", stdout);
  std::optional<std::string> build = getBuildVer();
  // Flushed before the descriptors are restored, so that leftover text goes to the file and not to
  // the real console.
  std::fflush(stdout);
  dup2(savedOut, STDOUT_FILENO);
  dup2(savedErr, STDERR_FILENO);
  close(savedOut);
  close(savedErr);
  // The checks wait until the console is back, so that a failure message is not written into the
  // file under test.
  EXPECT_FALSE(build.has_value());
  EXPECT_EQ(testsupport::readFile(shared),
            "version table\n"
            "Error in opening file: No such file or directory\n");
}

}  // namespace
