// Tests of the vendor YB data check and correction of the four special models.
#include "update/vendor_vpd.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "exec/command_runner.h"
#include "nicflash/globals.h"
#include "test_support.h"

namespace {

using testsupport::ConsoleCapture;
using testsupport::exists;
using testsupport::exitStatus;
using testsupport::readFile;
using testsupport::RowScope;
using testsupport::runnerConsole;
using testsupport::runnerLog;
using testsupport::ScopedTestDir;
using testsupport::ScriptedShell;
using testsupport::writeFile;

// The address is also written out in the expected lines and commands below, so the two must be
// changed together.
constexpr const char* kMac = "00AABBCCDD51";

// The line as the show command prints it, with bytes below 0x10 written with one digit. It holds
// 29 bytes and is 152 characters long, a length the line limit test counts on.
constexpr const char* kLineRule1 =
    "VPD Vendor Specific Data (YB): 0x4f 0x46 0x4d 0x45 0x4e 0x41 0x2 0x2 0x0 0x0 0x0 0x0 "
    "0x0 0x0 0x0 0x1 0x0 0x1 0x0 0x1 0x0 0x1 0x0 0x1 0x0 0x1 0x0 0x2 0x0";
// Differs from rule 1 in two places: the 20th byte is 0x4 instead of 0x1 and the 28th is 0x8
// instead of 0x2. The length is again 152.
constexpr const char* kLineRule2 =
    "VPD Vendor Specific Data (YB): 0x4f 0x46 0x4d 0x45 0x4e 0x41 0x2 0x2 0x0 0x0 0x0 0x0 "
    "0x0 0x0 0x0 0x1 0x0 0x1 0x0 0x4 0x0 0x1 0x0 0x1 0x0 0x1 0x0 0x8 0x0";
// Rules 3 and 4 expect the same 77 bytes behind a shorter prefix. The line is 323 characters long,
// more than the 254 that rules 1 and 2 read in a first piece.
constexpr const char* kLineRules3And4 =
    "VPD (YB): 0x4f 0x46 0x4d 0x45 0x4e 0x41 0x2 0x8 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x7 0x0 "
    "0xf 0x0 0x1 0x0 0x1 0x0 0x7 0x0 0xf 0x0 0x2 0x0 0x2 0x0 0x6 0x0 0xf 0x0 0x1 0x0 0x3 "
    "0x0 0x6 0x0 0xf 0x0 0x2 0x0 0x4 0x0 0x6 0x0 0x9 0x0 0x1 0x0 0x5 0x0 0x6 0x0 0x9 0x0 "
    "0x2 0x0 0x6 0x0 0x6 0x0 0x9 0x0 0x1 0x0 0x7 0x0 0x6 0x0 0x9 0x0 0x2 0x0";

// The lists given to the write command hold the same bytes as the shown lines, but rules 1 to 3
// write each byte with two digits, 0x02 for 0x2.
constexpr const char* kBytesRule1 =
    "0x4f 0x46 0x4d 0x45 0x4e 0x41 0x02 0x02 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x01 0x00 "
    "0x01 0x00 0x01 0x00 0x01 0x00 0x01 0x00 0x01 0x00 0x02 0x00";
constexpr const char* kBytesRule2 =
    "0x4f 0x46 0x4d 0x45 0x4e 0x41 0x02 0x02 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x01 0x00 "
    "0x01 0x00 0x04 0x00 0x01 0x00 0x01 0x00 0x01 0x00 0x08 0x00";
constexpr const char* kBytesRule3 =
    "0x4f 0x46 0x4d 0x45 0x4e 0x41 0x02 0x08 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x07 0x00 "
    "0x0f 0x00 0x01 0x00 0x01 0x00 0x07 0x00 0x0f 0x00 0x02 0x00 0x02 0x00 0x06 0x00 0x0f "
    "0x00 0x01 0x00 0x03 0x00 0x06 0x00 0x0f 0x00 0x02 0x00 0x04 0x00 0x06 0x00 0x09 0x00 "
    "0x01 0x00 0x05 0x00 0x06 0x00 0x09 0x00 0x02 0x00 0x06 0x00 0x06 0x00 0x09 0x00 0x01 "
    "0x00 0x07 0x00 0x06 0x00 0x09 0x00 0x02 0x00";
// Same bytes as rule 3, but in the one-digit form. The command text is compared literally, so the
// two lists can't be merged.
constexpr const char* kBytesRule4 =
    "0x4f 0x46 0x4d 0x45 0x4e 0x41 0x2 0x8 0x0 0x0 0x0 0x0 0x0 0x0 0x0 0x7 0x0 0xf 0x0 "
    "0x1 0x0 0x1 0x0 0x7 0x0 0xf 0x0 0x2 0x0 0x2 0x0 0x6 0x0 0xf 0x0 0x1 0x0 0x3 0x0 0x6 "
    "0x0 0xf 0x0 0x2 0x0 0x4 0x0 0x6 0x0 0x9 0x0 0x1 0x0 0x5 0x0 0x6 0x0 0x9 0x0 0x2 0x0 "
    "0x6 0x0 0x6 0x0 0x9 0x0 0x1 0x0 0x7 0x0 0x6 0x0 0x9 0x0 0x2 0x0";

// Indexed by rule number minus one; rules count from 1.
const char* const kBytesByRule[] = {kBytesRule1, kBytesRule2, kBytesRule3, kBytesRule4};

// The adapter of rule 1..4 as the management library reports it.
Device ruleDevice(int rule) {
  // The subsystem ID selects the rule: 0x0A50 plus 3 gives 0x0A53 for rule 3. The other three IDs
  // are what rules 1 and 2 also ask for; rules 3 and 4 ignore them. Valid for rules 1 to 4.
  Device dev = testsupport::makeDevice("7A2C", kMac);
  dev.did = 0x7A2C;
  dev.vid = 0x1D2A;
  dev.svid = 0x1D2A;
  dev.ssid = 0x0A50 + rule;
  return dev;
}

std::string checkingLine(const Device& dev) {
  // The IDs are printed in decimal: 0x7A2C appears as 31276 and 0x0A51 as 2641. The space after
  // the line break is part of the text and ends up before whatever is printed next.
  return "\nChecking YB data for device 00AABBCCDD51 did: " + std::to_string(dev.did) +
         " ssid: " + std::to_string(dev.ssid) + " \n ";
}
std::string showCommand(int rule) {
  // The tool's output is appended, so a show file left from before would keep its old lines in
  // front of the new ones.
  return "./vtrflsh2 00AABBCCDD51 cfg -show vpdyb >>YB_Data" + std::to_string(rule) + ".log \n";
}
std::string writeCommand(int rule) {
  // The byte list is one quoted argument, and the tool's own output is appended to the update log.
  return std::string("./vtrflsh2 00AABBCCDD51 cfg -vpdyb \"") + kBytesByRule[rule - 1] + "\" >>" + szFwuplog;
}
std::string rmCommand(int rule) { return "rm YB_Data" + std::to_string(rule) + ".log"; }

constexpr const char* kCorrectLine = "*** YB data is correct on 00AABBCCDD51 ***\n\n";
constexpr const char* kFixLine = "YB fix is being applied Fix for 00AABBCCDD51 \n";
constexpr const char* kSuccessLine =
    "*** Successfully completed performing YB fix on device 00AABBCCDD51 ***\n\n";
// Rule 1's error line starts with a line break, that of the other rules with a space, so the tests
// must pick the one that fits the rule.
constexpr const char* kErrorRule1 = "\n!!! Error performing YB fix on device 00AABBCCDD51 !!!\n\n";
constexpr const char* kErrorOthers = " !!! Error performing YB fix on device 00AABBCCDD51 !!!\n\n";

// Stand-in flash tool: the show command appends `output` to its show file, every
// write answers writeStatus, and rm really removes.
ScriptedShell::Reply fakeTool(const std::string& output, int showStatus = 0, int writeStatus = 0) {
  // Captures by value, so the reply stays valid after the arguments given to fakeTool are gone.
  return [=](const std::string& cmd) {
    if (cmd.rfind("rm ", 0) == 0) return runThroughShell(cmd.c_str());
    size_t show = cmd.find(">>YB_Data");
    if (show != std::string::npos) {
      // Skips the two ">" characters and takes exactly the length of "YB_Data1.log", which cuts
      // off the trailing " \n". This works because rule numbers have one digit.
      std::string file = cmd.substr(show + 2, std::string("YB_Data1.log").size());
      // Adds to what is there, as ">>" would, so that old content matters in the tests as it does
      // with a real shell. The output is written even when the show reports failure.
      writeFile(file, readFile(file) + output);
      return showStatus;
    }
    return writeStatus;
  };
}

// Gives each test its own directory for the show files and the log. Tests that go through several
// rules open a further scope per row, so that files, log and console of one row don't reach the
// next.
class VendorVpdTest : public ::testing::Test {
 protected:
  ScopedTestDir dir;
};

TEST_F(VendorVpdTest, CorrectDataNeedsNoWrite) {
  Device dev = ruleDevice(1);
  // The heading "Vital Product Data" doesn't contain "VPD", so it is passed over and the line
  // after it is judged.
  ScriptedShell shell(fakeTool(std::string("Vital Product Data\n") + kLineRule1 + "\n"));
  ConsoleCapture cap;
  correctVendorVpdData(&dev, "./vtrflsh2");
  EXPECT_EQ(cap.take(), checkingLine(dev) + runnerConsole(showCommand(1), 0) + kCorrectLine +
                            runnerConsole(rmCommand(1), 0));
  // The log also holds the show command and the judged line, neither of which the correction
  // prints on the console by itself.
  EXPECT_EQ(dir.log(), showCommand(1) + runnerLog(showCommand(1), 0) + kLineRule1 + "\n" + kCorrectLine +
                           runnerLog(rmCommand(1), 0));
  // There is no removal before the show, because no show file existed.
  EXPECT_EQ(shell.commands(), (std::vector<std::string>{showCommand(1), rmCommand(1)}));
  EXPECT_FALSE(exists("YB_Data1.log"));
}

// The first line containing "VPD" decides, even though the correct data stands right behind it. It
// doesn't match, so the fix is written; after that success the second line is not looked at.
TEST_F(VendorVpdTest, FirstVpdLineIsTheOneJudged) {
  Device dev = ruleDevice(1);
  ScriptedShell shell(fakeTool(std::string("VPD Read-only Data (RV): 0x12\n") + kLineRule1 + "\n"));
  ConsoleCapture cap;
  correctVendorVpdData(&dev, "./vtrflsh2");
  EXPECT_EQ(cap.take(), checkingLine(dev) + runnerConsole(showCommand(1), 0) + kFixLine +
                            runnerConsole(writeCommand(1), 0) + kSuccessLine +
                            runnerConsole(rmCommand(1), 0));
  EXPECT_EQ(dir.log(), showCommand(1) + runnerLog(showCommand(1), 0) + "VPD Read-only Data (RV): 0x12\n" +
                           writeCommand(1) + runnerLog(writeCommand(1), 0) + kSuccessLine +
                           runnerLog(rmCommand(1), 0));
}

// Two of the four lines contain "VPD", and each leads to its own write because the one before
// failed. The error lines go to the log alone; the console shows just the repeated fix line.
TEST_F(VendorVpdTest, FailedWritesOfRules1And2TryEveryVpdLine) {
  struct Row {
    int rule;
    const char* errorLine;
  };
  static const Row kRows[] = {{1, kErrorRule1}, {2, kErrorOthers}};
  for (const Row& row : kRows) {
    SCOPED_TRACE("rule " + std::to_string(row.rule));
    RowScope scope(fakeTool("header\nVPD A: 0x1\nplain\nVPD B: 0x2\n", 0, exitStatus(1)));
    Device dev = ruleDevice(row.rule);
    correctVendorVpdData(&dev, "./vtrflsh2");
    const std::string write = writeCommand(row.rule);
    EXPECT_EQ(scope.console.take(), checkingLine(dev) + runnerConsole(showCommand(row.rule), 0) + kFixLine +
                                        runnerConsole(write, 1) + kFixLine + runnerConsole(write, 1) +
                                        runnerConsole(rmCommand(row.rule), 0));
    EXPECT_EQ(scope.dir.log(), showCommand(row.rule) + runnerLog(showCommand(row.rule), 0) + "VPD A: 0x1\n" +
                                   write + runnerLog(write, 1) + row.errorLine + "VPD B: 0x2\n" + write +
                                   runnerLog(write, 1) + row.errorLine + runnerLog(rmCommand(row.rule), 0));
  }
}

// Here the first failed write ends the rule: "VPD B" is neither logged nor answered with a write.
// Unlike rules 1 and 2, the error line also appears on the console.
TEST_F(VendorVpdTest, FailedWriteEndsRules3And4) {
  for (int rule : {3, 4}) {
    SCOPED_TRACE("rule " + std::to_string(rule));
    RowScope scope(fakeTool(std::string("VPD A: 0x1\n") + "VPD B: 0x2\n", 0, exitStatus(4)));
    Device dev = ruleDevice(rule);
    correctVendorVpdData(&dev, "./vtrflsh2");
    EXPECT_EQ(scope.console.take(), checkingLine(dev) + runnerConsole(showCommand(rule), 0) + kFixLine +
                                        runnerConsole(writeCommand(rule), 4) + kErrorOthers +
                                        runnerConsole(rmCommand(rule), 0));
    EXPECT_EQ(scope.dir.log(), showCommand(rule) + runnerLog(showCommand(rule), 0) + "VPD A: 0x1\n" +
                                   writeCommand(rule) + runnerLog(writeCommand(rule), 4) + kErrorOthers +
                                   runnerLog(rmCommand(rule), 0));
  }
}

// The same exit code leads to two results: rules 3 and 4 report success, rules 1 and 2 log their
// error line. The output has a single VPD line, so every rule makes exactly one write.
TEST_F(VendorVpdTest, ExitCode95IsSuccessOnlyForRules3And4) {
  for (int rule = 1; rule <= 4; ++rule) {
    SCOPED_TRACE("rule " + std::to_string(rule));
    RowScope scope(fakeTool("VPD (YB): 0x0\n", 0, exitStatus(95)));
    Device dev = ruleDevice(rule);
    correctVendorVpdData(&dev, "./vtrflsh2");
    const std::string console = scope.console.take();
    const std::string log = scope.dir.log();
    EXPECT_EQ(scope.shell.commands(),
              (std::vector<std::string>{showCommand(rule), writeCommand(rule), rmCommand(rule)}));
    const std::string expectedLine = rule >= 3 ? kSuccessLine : (rule == 1 ? kErrorRule1 : kErrorOthers);
    EXPECT_NE(log.find(expectedLine), std::string::npos);
    EXPECT_EQ(console.find(kSuccessLine) != std::string::npos, rule >= 3);
    // Holds for all four rules: 3 and 4 succeeded, and the errors of 1 and 2 stay in the log.
    EXPECT_EQ(console.find("!!!"), std::string::npos);
  }
}

TEST_F(VendorVpdTest, RulesMatchByTheirIds) {
  struct Row {
    uint32_t did, vid, svid, ssid;
    int rule;  // 0: no rule
  };
  // The last four rows each change one ID of an otherwise matching adapter, in turn device,
  // vendor, subsystem vendor and subsystem ID, and none of them may select a rule.
  static const Row kRows[] = {
      {0x1234, 0x5678, 0x0000, 0x0A53, 3},  // rules 3 and 4 look at the subsystem ID alone
      {0x1234, 0x5678, 0x9ABC, 0x0A54, 4}, {0x7A2C, 0x1D2A, 0x1D2A, 0x0A52, 2},
      {0x7A2D, 0x1D2A, 0x1D2A, 0x0A51, 0}, {0x7A2C, 0x1234, 0x1D2A, 0x0A51, 0},
      {0x7A2C, 0x1D2A, 0x1234, 0x0A52, 0}, {0x7A2C, 0x1D2A, 0x1D2A, 0x0A55, 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE("ssid " + std::to_string(row.ssid) + " did " + std::to_string(row.did));
    RowScope scope(fakeTool(""));
    Device dev = ruleDevice(1);
    dev.did = row.did;
    dev.vid = row.vid;
    dev.svid = row.svid;
    dev.ssid = row.ssid;
    correctVendorVpdData(&dev, "./vtrflsh2");
    std::string console = scope.console.take();
    // Without a rule and without old show files the call leaves no trace: no command, no console
    // text, no log entry.
    if (row.rule == 0) {
      EXPECT_TRUE(scope.shell.commands().empty());
      EXPECT_EQ(console, "");
      EXPECT_EQ(scope.dir.log(), "");
    } else {
      // The empty show output ends the rule silently.
      EXPECT_EQ(scope.shell.commands(),
                (std::vector<std::string>{showCommand(row.rule), rmCommand(row.rule)}));
      EXPECT_EQ(console, checkingLine(dev) + runnerConsole(showCommand(row.rule), 0) +
                             runnerConsole(rmCommand(row.rule), 0));
    }
  }
}

// The device ID 0x7A2D matches no rule, so nothing is shown or written, but the cleanup at the end
// still goes through all four file names in order and removes those that exist.
TEST_F(VendorVpdTest, ShowFilesAreDeletedEvenWithoutARule) {
  Device dev = ruleDevice(1);
  dev.did = 0x7A2D;
  for (int rule = 1; rule <= 4; ++rule) writeFile("YB_Data" + std::to_string(rule) + ".log", "VPD old\n");
  ScriptedShell shell(fakeTool(""));
  ConsoleCapture cap;
  correctVendorVpdData(&dev, "./vtrflsh2");
  cap.take();
  EXPECT_EQ(shell.commands(),
            (std::vector<std::string>{rmCommand(1), rmCommand(2), rmCommand(3), rmCommand(4)}));
  for (int rule = 1; rule <= 4; ++rule) EXPECT_FALSE(exists("YB_Data" + std::to_string(rule) + ".log"));
}

// Rule 3 gives up when the show command fails, even though the file has content. Rule 4 ignores
// the exit code, reads the file and writes the fix.
TEST_F(VendorVpdTest, FailingShowSkipsTheComparisonOnlyForRule3) {
  for (int rule : {3, 4}) {
    SCOPED_TRACE("rule " + std::to_string(rule));
    RowScope scope(fakeTool("VPD (YB): 0x0\n", exitStatus(2)));
    Device dev = ruleDevice(rule);
    correctVendorVpdData(&dev, "./vtrflsh2");
    scope.console.take();
    std::vector<std::string> expected = {showCommand(rule), rmCommand(rule)};
    // The write belongs between the show and the removal.
    if (rule == 4) expected.insert(expected.begin() + 1, writeCommand(rule));
    EXPECT_EQ(scope.shell.commands(), expected);
    // The judged line reaches the log only if the comparison took place.
    EXPECT_EQ(scope.dir.log().find("VPD (YB): 0x0\n") != std::string::npos, rule == 4);
  }
}

// A line is read in pieces, and the expected text has to fit into one of them. The first piece
// holds up to 254 characters for rules 1 and 2 and 2999 for rules 3 and 4; later pieces hold 999.
// Padding in front does no harm, but one character too many pushes the last character into the
// next piece, and the data counts as wrong.
TEST_F(VendorVpdTest, LongVpdLinesAreReadWithTheRuleLimits) {
  struct Row {
    const char* what;
    int rule;
    std::string output;
    bool correct;
  };
  const std::string line34 = kLineRules3And4;
  // Each pair sits on both sides of a limit. For rule 1, 102 padding characters plus 152 make 254
  // and fit; with 103 the total is 255 and the final "0" is cut off. A leading "hdr" line uses up
  // the first piece, so the limit for later pieces applies to the line behind it.
  const std::vector<Row> rows = {
      {"323 characters in a first piece", 3, line34 + "\n", true},
      {"2999 characters in the first piece", 4, std::string(2999 - line34.size(), 'x') + line34 + "\n", true},
      {"3000 characters cut in the first piece", 4, std::string(3000 - line34.size(), 'x') + line34 + "\n",
       false},
      {"999 characters in a later piece", 3, "hdr\n" + std::string(999 - line34.size(), 'x') + line34 + "\n",
       true},
      {"1000 characters cut in a later piece", 3,
       "hdr\n" + std::string(1000 - line34.size(), 'x') + line34 + "\n", false},
      {"254 characters for rule 1", 1, std::string(254 - 152, 'x') + kLineRule1 + "\n", true},
      {"255 characters cut for rule 1", 1, std::string(255 - 152, 'x') + kLineRule1 + "\n", false},
      {"999 characters in a later piece of rule 2", 2,
       "hdr\n" + std::string(999 - 152, 'x') + kLineRule2 + "\n", true},
      {"255 characters cut in the first piece of rule 2", 2, std::string(255 - 152, 'x') + kLineRule2 + "\n",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RowScope scope(fakeTool(row.output, 0, exitStatus(1)));
    Device dev = ruleDevice(row.rule);
    correctVendorVpdData(&dev, "./vtrflsh2");
    std::string console = scope.console.take();
    EXPECT_EQ(console.find(kCorrectLine) != std::string::npos, row.correct);
    EXPECT_EQ(console.find(kFixLine) != std::string::npos, !row.correct);
    if (row.correct) {
      // Drops the final line break and then keeps the last line. Without a "hdr" line rfind
      // returns npos, and adding 1 wraps to 0, so the whole text is taken.
      const std::string body = row.output.substr(0, row.output.size() - 1);
      EXPECT_NE(scope.dir.log().find(body.substr(body.rfind('\n') + 1)), std::string::npos);
    }
  }
}

// The show command appends, so the old correct line would come first and be judged in place of the
// new one. The removal ahead of the show is what makes the wrong new data visible and leads to the
// write.
TEST_F(VendorVpdTest, StaleShowFileIsRemovedBeforeTheShow) {
  Device dev = ruleDevice(1);
  // An interrupted run left data that would pass the check.
  writeFile("YB_Data1.log", std::string(kLineRule1) + "\n");
  ScriptedShell shell(fakeTool("VPD Vendor Specific Data (YB): 0x0\n"));
  ConsoleCapture cap;
  correctVendorVpdData(&dev, "./vtrflsh2");
  const std::string console = cap.take();
  EXPECT_EQ(shell.commands(),
            (std::vector<std::string>{rmCommand(1), showCommand(1), writeCommand(1), rmCommand(1)}));
  EXPECT_EQ(console.find(kCorrectLine), std::string::npos);
  // The checking line is printed before the early removal, so it still opens the console output.
  EXPECT_EQ(console.find(checkingLine(dev)), 0u);
}

// A show file that is still there after its removal is never read: the rule's error
// line, no show and no write; each removal that left it says so in the log.
TEST_F(VendorVpdTest, ShowFileThatCannotBeRemovedFailsTheRule) {
  // One row per rule. The error text and whether it reaches the console follow the same split as
  // for failed writes: rules 1 and 2 log it, rules 3 and 4 also print it.
  struct Row {
    int rule;
    const char* errorLine;
    bool onConsole;
  };
  const Row rows[] = {
      {1, kErrorRule1, false}, {2, kErrorOthers, false}, {3, kErrorOthers, true}, {4, kErrorOthers, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE("rule " + std::to_string(row.rule));
    ScopedTestDir rowDir;
    Device dev = ruleDevice(row.rule);
    // The file contains the expected line of every rule, so reading it by mistake could pass as
    // correct data.
    writeFile("YB_Data" + std::to_string(row.rule) + ".log",
              std::string(kLineRules3And4) + "\n" + kLineRule1 + "\n" + kLineRule2 + "\n");
    // rm reports success but leaves the file.
    ScriptedShell shell([](const std::string&) { return 0; });
    ConsoleCapture cap;
    correctVendorVpdData(&dev, "./vtrflsh2");
    // There are two removals, one ahead of the show that doesn't take place and one in the final
    // cleanup; the rule's error line stands between them.
    EXPECT_EQ(cap.take(), checkingLine(dev) + runnerConsole(rmCommand(row.rule), 0) +
                              (row.onConsole ? row.errorLine : "") + runnerConsole(rmCommand(row.rule), 0));
    // The warning is the log's alone.
    const std::string left = runnerLog(rmCommand(row.rule), 0) + "Warning: temporary file YB_Data" +
                             std::to_string(row.rule) + ".log could not be removed.\n";
    EXPECT_EQ(rowDir.log(), left + row.errorLine + left);
  }
}

// In contrast to the messages of the device update, silent mode holds nothing back here. The rows
// cover the three outcomes: data already correct, fix written, fix failed.
TEST_F(VendorVpdTest, SilentModeKeepsEveryConsoleLine) {
  struct Row {
    int rule;
    std::string output;
    int writeCode;       // -1: no write
    const char* result;  // the last line of the correction
  };
  const std::vector<Row> rows = {
      {1, std::string(kLineRule1) + "\n", -1, kCorrectLine},
      {2, "VPD x\n", 0, kSuccessLine},
      {4, "VPD x\n", 7, kErrorOthers},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("rule " + std::to_string(row.rule));
    RowScope scope(fakeTool(row.output, 0, row.writeCode < 0 ? 0 : exitStatus(row.writeCode)));
    bSilent = true;
    Device dev = ruleDevice(row.rule);
    correctVendorVpdData(&dev, "./vtrflsh2");
    // Stays empty for data that is already correct; otherwise the fix line is followed by the
    // runner's record of the write.
    const std::string write =
        row.writeCode < 0 ? std::string() : kFixLine + runnerConsole(writeCommand(row.rule), row.writeCode);
    EXPECT_EQ(scope.console.take(), checkingLine(dev) + runnerConsole(showCommand(row.rule), 0) + write +
                                        row.result + runnerConsole(rmCommand(row.rule), 0));
  }
}

TEST(VendorVpdModel, IsOneOfTheFourSubsystemIds) {
  Device dev = ruleDevice(1);
  for (uint32_t ssid : {0x0A51u, 0x0A52u, 0x0A53u, 0x0A54u}) {
    dev.ssid = ssid;
    EXPECT_TRUE(hasVendorVpdModel(&dev)) << ssid;
  }
  // The direct neighbours below and above the range, and zero, are not vendor models. A null
  // device gives false as well.
  for (uint32_t ssid : {0x0A50u, 0x0A55u, 0u}) {
    dev.ssid = ssid;
    EXPECT_FALSE(hasVendorVpdModel(&dev)) << ssid;
  }
  EXPECT_FALSE(hasVendorVpdModel(nullptr));
}

// Bytes of a list "0x.. 0x.." with 0x0N written as 0xN.
std::vector<std::string> shortBytes(const std::string& list) {
  std::vector<std::string> bytes;
  std::istringstream in(list);
  std::string byte;
  while (in >> byte) {
    // "0x02" has four characters and a zero at index 2, so it becomes "0x2". "0x4f" has no zero
    // there and "0x0" has only three characters, so both stay as they are.
    if (byte.size() == 4 && byte[2] == '0') byte.erase(2, 1);
    bytes.push_back(byte);
  }
  return bytes;
}

// The expected line and the write list of a rule are kept separately, so this compares them byte
// by byte in the short form. If they differed, a successful write would leave data that the next
// check rejects.
TEST(VendorVpdData, WriteListsCarryTheBytesOfTheExpectedLines) {
  for (int rule = 1; rule <= 4; ++rule) {
    SCOPED_TRACE("rule " + std::to_string(rule));
    const std::string expected = ybExpectedText(rule);
    // Skips the prefix up to and including "): ", which both forms of the line have, so that only
    // the bytes remain.
    const std::string shown = expected.substr(expected.find("): ") + 3);
    const size_t count = rule <= 2 ? 29 : 77;
    EXPECT_EQ(shortBytes(shown).size(), count);
    EXPECT_EQ(shortBytes(ybWriteBytes(rule)), shortBytes(shown));
    EXPECT_EQ(std::string(ybWriteBytes(rule)), kBytesByRule[rule - 1]);
  }
  EXPECT_EQ(std::string(ybExpectedText(1)), kLineRule1);
  EXPECT_EQ(std::string(ybExpectedText(2)), kLineRule2);
  EXPECT_EQ(std::string(ybExpectedText(3)), kLineRules3And4);
  EXPECT_EQ(std::string(ybExpectedText(4)), kLineRules3And4);
  // Rules 3 and 4 write the same data in two spellings.
  EXPECT_EQ(shortBytes(kBytesRule3), shortBytes(kBytesRule4));
  // A number outside 1 to 4 yields an empty text.
  EXPECT_EQ(std::string(ybExpectedText(5)), "");
}

TEST(VendorVpdData, SplitFollowsTheRuleLimits) {
  testsupport::ScopedTestDir dir;
  // With the limits of rule 2, the 300 letters split into 254 and 46, the latter keeping its line
  // break, and the 1200 letters into 999 and 201. The last piece has no line break because the
  // file ends without one.
  testsupport::writeFile("YB_Data2.log", std::string(300, 'a') + "\n" + std::string(1200, 'b'));
  std::vector<std::string> pieces;
  ASSERT_TRUE(readYbPieces("YB_Data2.log", 2, &pieces));
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], std::string(254, 'a'));
  EXPECT_EQ(pieces[1], std::string(46, 'a') + "\n");
  EXPECT_EQ(pieces[2], std::string(999, 'b'));
  EXPECT_EQ(pieces[3], std::string(201, 'b'));
  testsupport::writeFile("YB_Data1.log", "VPD\n");
  // The file exists, so the rule number 0 is what makes this fail. The four pieces from the
  // earlier call must be gone afterwards.
  EXPECT_FALSE(readYbPieces("YB_Data1.log", 0, &pieces));
  EXPECT_TRUE(pieces.empty());
  // Here the rule number is valid but the file was not created.
  EXPECT_FALSE(readYbPieces("YB_Data3.log", 3, &pieces));
  EXPECT_FALSE(scanYbPieces({"VPD"}, 0, 5).found);
}

}  // namespace
