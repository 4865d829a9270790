// The command line: which texts give which run mode, and the usage text.
#include "main/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The options are kept apart from the program name, so a row shows just what the user types and
// modeOf puts the name in front.
struct ModeRow {
  std::vector<const char*> options;  // after the program name
  int mode;
};

// The array has no closing null pointer, so the parser has to stop by the count. For {"-s",
// "-force"} the count is 3 and the options sit at indexes 1 and 2.
int modeOf(const std::vector<const char*>& options) {
  std::vector<const char*> argv = {"nicflash"};
  argv.insert(argv.end(), options.begin(), options.end());
  return processCmdLine(static_cast<int>(argv.size()), argv.data());
}

// The brackets make empty texts and stray spaces visible in a failure: {"-s", ""} reads "options:
// [-s] []".
std::string describe(const std::vector<const char*>& options) {
  std::string text = "options:";
  for (const char* option : options) text += std::string(" [") + option + "]";
  return text;
}

// Letter case is ignored and a pair may come in either order: "-s" alone gives 1, "-force" alone
// 7, and the two together 8. No options at all is the valid mode 0.
const ModeRow kAccepted[] = {
    {{}, 0},
    {{"-s"}, 1},
    {{"-S"}, 1},
    {{"-v"}, 2},
    {{"-V"}, 2},
    {{"-?"}, 3},
    {{"-nomfw"}, 5},
    {{"-NoMfW"}, 5},
    {{"-crc"}, 6},
    {{"-CRC"}, 6},
    {{"-force"}, 7},
    {{"-FORCE"}, 7},
    {{"-fOrCe"}, 7},
    {{"-f"}, 7},
    {{"-F"}, 7},
    {{"-ncsienable"}, 9},
    {{"-NCSIEnable"}, 9},
    {{"-ncsidisable"}, 10},
    {{"-iscsicfgupdate"}, 11},
    {{"-dir"}, 12},
    {{"-DIR"}, 12},
    {{"-iscsicfgversion"}, 13},
    {{"-vrncsi"}, 14},
    {{"-s", "-force"}, 8},
    {{"-force", "-s"}, 8},
    {{"-S", "-Force"}, 8},
    {{"-FORCE", "-S"}, 8},
};

// Everything here differs from an option by more than case, or is a pair not allowed.
const ModeRow kRefused[] = {
    {{""}, 4},
    {{"s"}, 4},
    {{"-"}, 4},
    {{"--s"}, 4},
    {{"--force"}, 4},
    {{"-forc"}, 4},    // prefix
    {{"-forcee"}, 4},  // one character added
    {{"-nomf"}, 4},
    {{"-ncsi"}, 4},
    {{"-iscsicfg"}, 4},
    {{"-s "}, 4},
    {{" -s"}, 4},
    {{"-sv"}, 4},  // no bundling
    {{"-help"}, 4},
    {{"-s", "-f"}, 4},  // only the long form in the pair
    {{"-f", "-s"}, 4},
    {{"-s", "-s"}, 4},
    {{"-force", "-force"}, 4},
    {{"-v", "-s"}, 4},
    {{"-s", "-v"}, 4},
    {{"-s", ""}, 4},
    {{"-s", "-force", "-s"}, 4},
    {{"-v", "-v", "-v"}, 4},
};

TEST(CommandLineTest, AcceptedLinesGiveTheirMode) {
  for (const ModeRow& row : kAccepted) {
    // The trace names the row in a failure, as the line number is the same for the whole table.
    SCOPED_TRACE(describe(row.options));
    EXPECT_EQ(row.mode, modeOf(row.options));
  }
}

TEST(CommandLineTest, OtherLinesAreRefused) {
  for (const ModeRow& row : kRefused) {
    SCOPED_TRACE(describe(row.options));
    EXPECT_EQ(row.mode, modeOf(row.options));
  }
}

TEST(CommandLineTest, ParsingPrintsNothing) {
  testsupport::ScopedTestDir dir;
  testsupport::ConsoleCapture cap;
  // One refused and one accepted line are parsed, so neither outcome may write to the console or
  // create the log. Telling the user is left to the caller.
  modeOf({"-bogus"});
  modeOf({"-s", "-force"});
  EXPECT_EQ("", cap.take());
  EXPECT_FALSE(testsupport::exists(dir.path() + "/test.log"));
}

TEST(CommandLineTest, UsageTextNamesTheToolFixed) {
  testsupport::ScopedTestDir dir;
  testsupport::ConsoleCapture cap;
  displayUsage();
  // The whole text is compared, tabs included, so a changed option or column has to be changed
  // here too.
  EXPECT_EQ(
      "Usage:\n"
      "\n"
      "   ./nicflash [OPTION]\n"
      "\n"
      "\n"
      "The options are:\n"
      "\n"
      "   -v\t\t\t(Display currently installed firmware versions.)\n"
      "   -s\t\t\t(Perform silent firmware update.)\n"
      "   -nomfw\t\t(Disable Management Firmware on all NICs.)\n"
      "   -ncsienable\t(Enable NCSI on all NCSI capable NICs.)\n"
      "   -ncsidisable\t(Disable NCSI on all NCSI capable NICs.)\n"
      "   -crc\t\t\t(Perform CRC check.)\n"
      "   -f\t\t\t(Force firmware update.)\n"
      "   -?\t\t\t(Display this usage information.)\n",
      cap.take());
  // The usage text goes to the console alone.
  EXPECT_EQ("", dir.log());
}

}  // namespace
