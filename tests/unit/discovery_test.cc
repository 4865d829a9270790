// Adapter discovery: the listing parse, the tool test, and getDevices against a tiny
// shell-script flash tool (real /bin/sh) or a scripted shell.
#include "adapters/discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "adapters/device_list.h"
#include "exec/command_runner.h"
#include "exec/piece_reader.h"
#include "exec/response_files.h"
#include "nicflash/globals.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using testsupport::ConsoleCapture;
using testsupport::ScopedTestDir;
using testsupport::ScriptedShell;

using Adapters = std::vector<std::pair<std::string, std::string>>;  // device ID, MAC

// Cuts the text into pieces of at most 254 characters, then reduces the result to pairs that can
// be compared with ==. An adapter that is extra, missing or out of order makes a row fail.
Adapters parse(const std::string& listing) {
  Adapters out;
  for (const ListedAdapter& a : parseAdapterListing(testsupport::piecesOf(listing, 254)))
    out.emplace_back(a.did, a.mac);
  return out;
}

// The blanks around MAC matter: this is the text that opens the device section.
constexpr const char* kHeader = "Idx  DID   MAC            Port\n";
// The line after the header is dropped whatever it holds, so a device line in this place would be
// lost.
constexpr const char* kSeparator = "---  ----  -------------  ----\n";

// listing is a std::string and not a C string, because one row holds NUL characters that would
// otherwise end it early.
struct ListingCase {
  const char* name;
  std::string listing;
  Adapters expected;
};

// Lines are ignored up to the header and the next one is dropped. After that each line is read as
// index, device ID and MAC, separated by blanks or tabs, until one holds Quit. That line is not
// read as a device: " 1 7A11 00101810A1B1 Quit" adds nothing. A bad line is skipped without ending
// the section. On width, a MAC of 14 hex digits is kept and one of 15 is not. In the last row 254
// x characters fill a piece, so the 7A11 text behind them starts a piece of its own and is found.
const ListingCase kListingCases[] = {
    {"two adapters in listing order",
     "Korvane flash utility\n"s + kHeader + kSeparator +
         " 0   7A20  00101820A001   p0\n"
         " 1   7A10  00101810A1B0   p1\n"
         "Quit (q)\n",
     {{"7A20", "00101820A001"}, {"7A10", "00101810A1B0"}}},
    {"no header line", " 0   7A10  00101810A1B0\n 1   7A11  00101810A1B1\nQuit\n", {}},
    // " MAC " needs a blank on both sides and upper case.
    {"header word at line end", "Idx DID MAC\n---\n 0 7A10 00101810A1B0\n", {}},
    {"lower-case header", "Idx DID mac addr\n---\n 0 7A10 00101810A1B0\n", {}},
    {"lines before the header ignored",
     " 0 7A10 00101810A1B0\n"s + kHeader + kSeparator + " 1 7A11 00101810A1B1\n",
     {{"7A11", "00101810A1B1"}}},
    {"separator shaped like a device line",
     "Idx DID MAC x\n 0 7A10 00101810A1B0\n 1 7A11 00101810A1B1\n",
     {{"7A11", "00101810A1B1"}}},
    {"header as last line", "Korvane\n"s + kHeader, {}},
    {"end of file without Quit",
     ""s + kHeader + kSeparator + " 0 7A10 00101810A1B0",
     {{"7A10", "00101810A1B0"}}},
    {"Quit ends the section, later lines and a second header ignored",
     ""s + kHeader + kSeparator +
         " 0 7A10 00101810A1B0\n"
         " 1 7A11 00101810A1B1 Quit\n"
         " 2 7A18 00101810A1B2\n" +
         kHeader + kSeparator + " 3 7A20 00101810A1B3\n",
     {{"7A10", "00101810A1B0"}}},
    {"unsupported device IDs, lower case included",
     ""s + kHeader + kSeparator +
         " 0 7A99 00101810A1B0\n"
         " 1 7a10 00101810A1B1\n"
         " 2 7A2C 00101810A1B2\n",
     {{"7A2C", "00101810A1B2"}}},
    {"bad MACs and short lines skipped",
     ""s + kHeader + kSeparator +
         " 0 7A10 000000000000\n"
         " 1 7A10 00101810A1G0\n"
         " 2 7A10 0010-1810-A1B0\n"
         " 3 7A10\n"
         "\n"
         " 4 7A10 00a0c9ff0001\n",
     {{"7A10", "00a0c9ff0001"}}},
    {"same MAC twice kept twice",
     ""s + kHeader + kSeparator + "0 7A10 00101810A1B0\n1\t7A10\t00101810A1B0 x y\n",
     {{"7A10", "00101810A1B0"}, {"7A10", "00101810A1B0"}}},
    // A device ID or MAC wider than the record holds is not cut to fit: the line is
    // skipped. The index is not used, so a wide one keeps its line.
    {"too-long tokens skipped",
     ""s + kHeader + kSeparator +
         "100 7A10 00101810A1B0\n"
         " 10 7A10 00101810A1B012\n"
         " 11 7A10 00101810A1B0123\n"
         " 12 7A1000000 00101810A1B1\n",
     {{"7A10", "00101810A1B0"}, {"7A10", "00101810A1B012"}}},
    {"embedded NUL never passes on a prefix",
     ""s + kHeader + kSeparator + " 0 7A10\0 00101810A1B0\n 1 7A10 0010\0;rm\n 2 7A11 00101810A1B2\n"s,
     {{"7A11", "00101810A1B2"}}},
    // A line of more than 254 characters arrives as two pieces, each read as a line.
    {"long line split into pieces",
     ""s + kHeader + kSeparator + std::string(254, 'x') + " 1 7A11 00101810A1B1\n" + " 2 7A10 00101810A1B2 " +
         std::string(260, 'y') + "\n",
     {{"7A11", "00101810A1B1"}, {"7A10", "00101810A1B2"}}},
};

TEST(ParseAdapterListingTest, Cases) {
  for (const ListingCase& row : kListingCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse(row.listing), row.expected);
  }
}

TEST(ParseAdapterListingTest, DeviceIdAndMacPredicates) {
  // The device ID must match in full and in upper case: 7A100, 7A1 and 7A2c are all refused.
  for (const char* did : {"7A10", "7A11", "7A18", "7A20", "7A21", "7A2C"})
    EXPECT_TRUE(is_did_supported(did)) << did;
  for (const char* did : {"7a10", "7A1", "7A100", " 7A10", "", "7A2c"})
    EXPECT_FALSE(is_did_supported(did)) << did;
  // A MAC needs hex digits throughout and at least one that is not zero. Length is not checked
  // here, so "1" and the 13 digits of "0000000000001" pass; the width limit belongs to the listing
  // parse.
  for (const char* mac : {"00101810A1B0", "abcdef", "1", "0000000000001"}) {
    EXPECT_TRUE(is_valid_mac_address(mac)) << mac;
  }
  for (const char* mac : {"", "0", "000000000000", "00:10:18:10:A1:B0", "0x1234", "00101810A1B0 "}) {
    EXPECT_FALSE(is_valid_mac_address(mac)) << mac;
  }
}

// The flash tool as a shell script: the listing without arguments, an empty "dir" listing.
void writeTool(const std::string& listing) {
  // Without arguments the script reads one line from its input, which is the file q, and prints
  // the listing. With "<MAC> dir" it prints one line for that adapter, and any other call exits
  // with 1.
  testsupport::writeFile("listing.txt", listing);
  testsupport::writeFile("vtrflsh2",
                         "#!/bin/sh\n"
                         "if [ $# -eq 0 ]; then read answer; cat listing.txt; exit 0; fi\n"
                         "if [ \"$2\" = dir ]; then echo \"dir of $1\"; exit 0; fi\n"
                         "exit 1\n");
  chmod("vtrflsh2", 0755);
  // The discovery command redirects "<q", and the shell would not start the tool if that file were
  // missing.
  ASSERT_TRUE(createQuitFile());
}

// 7A99 is not supported, so three listed adapters give a list of two.
const std::string kListing =
    "Korvane flash utility\n"
    "Idx  DID   MAC            Port\n"
    "---  ----  -------------  ----\n"
    " 0   7A10  00101810A1B0   p0\n"
    " 1   7A99  00101810A1B1   p1\n"
    " 2   7A2C  00101810A1B2   p2\n"
    "Quit (q)\n";

// Follows one discovery from end to end with the real shell: run the tool into "devices", copy
// that file to the log, delete it, build the list, then run "dir" for each adapter.
TEST(GetDevicesTest, BuildsListCopiesListingToLogAndDeletesDevices) {
  ScopedTestDir dir;
  writeTool(kListing);
  std::string toolPath;
  ConsoleCapture cap;

  DeviceHeadTail* list = getDevices("Vantrel II", toolPath);
  std::string console = cap.take();

  ASSERT_NE(list, nullptr);
  EXPECT_EQ(toolPath, "./vtrflsh2");
  ASSERT_EQ(getDeviceCount(list), 2);
  EXPECT_EQ(list->head->szDID, "7A10");
  EXPECT_EQ(list->head->szMAC, "00101810A1B0");
  // The listing names no bus, so the field holds the value with all 32 bits set.
  EXPECT_EQ(list->head->busNo, 0xFFFFFFFFu);
  EXPECT_EQ(list->tail->szDID, "7A2C");
  EXPECT_EQ(list->tail->szMAC, "00101810A1B2");
  EXPECT_FALSE(testsupport::exists("devices"));
  // The firmware listing of each adapter was read before the list was handed out.
  EXPECT_EQ(testsupport::readFile("00101810A1B2"), "dir of 00101810A1B2\n");

  std::string log = dir.log();
  std::string expectedStart =
      "\nAbout to execute: \"./vtrflsh2 <q >devices\"\n"
      "Command \"./vtrflsh2 <q >devices\" returned code: 0\n "
      "\n"
      "Korvane flash utility\n"
      "Idx  DID   MAC            Port\n"
      "---  ----  -------------  ----\n"
      " 0   7A10  00101810A1B0   p0\n"
      " 1   7A99  00101810A1B1   p1\n"
      " 2   7A2C  00101810A1B2   p2\n"
      "Quit (q)\n"
      "\n"
      "\nAbout to execute: \"rm devices\"\n"
      "Command \"rm devices\" returned code: 0\n "
      "\nAbout to execute: \"./vtrflsh2 00101810A1B0 dir >00101810A1B0\"\n";
  // Only the start is compared, because the inventory of the adapters writes more after it. The
  // prefix fixes the order: the listing is copied and "devices" is removed before the first dir
  // command.
  EXPECT_EQ(log.substr(0, expectedStart.size()), expectedStart);
  // The listing is copied to the log alone; neither its first line nor its header may reach the
  // console.
  EXPECT_EQ(console.find("Korvane flash utility"), std::string::npos) << console;
  EXPECT_EQ(console.find("Idx"), std::string::npos) << console;
  // Also runs an rm for each adapter's listing file, so it has to happen while the test directory
  // is still current.
  releaseList(list);
}

// A listing with a proper header but no supported device gives null and not an empty list, and the
// warning is the last text in both outputs.
TEST(GetDevicesTest, NoSupportedAdapterWarnsAndDeletesDevices) {
  ScopedTestDir dir;
  writeTool(
      "Idx  DID   MAC            Port\n"
      "---  ----  -------------  ----\n"
      " 0   7A99  00101810A1B0   p0\n");
  std::string toolPath;
  ConsoleCapture cap;

  EXPECT_EQ(getDevices("Vantrel II", toolPath), nullptr);
  std::string console = cap.take();

  EXPECT_FALSE(testsupport::exists("devices"));
  std::string warning = "\nWarning. No Korvane Vantrel II adapters found.\n";
  EXPECT_EQ(console.substr(console.size() - warning.size()), warning);
  std::string log = dir.log();
  std::string tail =
      "\nAbout to execute: \"rm devices\"\n"
      "Command \"rm devices\" returned code: 0\n "
      "\nWarning. No Korvane Vantrel II adapters found.\n";
  // Checked first because the sizes are unsigned: with a shorter log the subtraction below would
  // wrap around.
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

// The exit status alone is not what decides. The empty "devices" file can be read and holds no
// adapter, so the result is the same warning as for a listing without supported devices.
TEST(GetDevicesTest, ToolFailingWithoutOutputGivesTheWarning) {
  ScopedTestDir dir;
  ScriptedShell shell([](const std::string& cmd) {
    // The scripted shell does not carry out "> devices", so the file has to be made here.
    if (cmd == "./vtrflsh2 <q >devices") testsupport::writeFile("devices", "");
    if (cmd == "rm devices") runThroughShell(cmd.c_str());
    return testsupport::exitStatus(1);
  });
  // Presence is enough for the tool test; the scripted shell never starts this empty file.
  testsupport::writeFile("vtrflsh2", "");
  std::string toolPath;
  ConsoleCapture cap;

  EXPECT_EQ(getDevices("Vantrel II", toolPath), nullptr);
  std::string console = cap.take();

  EXPECT_EQ(shell.commands(), (std::vector<std::string>{"./vtrflsh2 <q >devices", "rm devices"}));
  EXPECT_FALSE(testsupport::exists("devices"));
  EXPECT_NE(console.find("\nWarning. No Korvane Vantrel II adapters found.\n"), std::string::npos) << console;
}

TEST(GetDevicesTest, MissingToolReportsAndRunsNothing) {
  ScopedTestDir dir;
  ScriptedShell shell;
  std::string toolPath;
  ConsoleCapture cap;

  EXPECT_EQ(getDevices("Vantrel II", toolPath), nullptr);

  EXPECT_EQ(cap.take(), "\nError! Unable to locate Korvane Vantrel II tool (./vtrflsh2).\n");
  EXPECT_EQ(dir.log(), "\nError! Unable to locate Korvane Vantrel II tool (./vtrflsh2).\n");
  // The path is set before the tool is looked for, so it is filled in even when the call fails.
  EXPECT_EQ(toolPath, "./vtrflsh2");
  EXPECT_TRUE(shell.commands().empty());
}

TEST(GetDevicesTest, UnreadableListingIsAppendedToLogAndReported) {
  ScopedTestDir dir;
  testsupport::writeFile("vtrflsh2", "");
  ScriptedShell shell;  // writes no "devices"
  std::string toolPath;
  ConsoleCapture cap;

  EXPECT_EQ(getDevices("Vantrel II", toolPath), nullptr);
  std::string console = cap.take();

  // When "devices" cannot be read, the tool runs a second time with its output appended to the
  // log. No rm follows, since there is no such file.
  EXPECT_EQ(shell.commands(),
            (std::vector<std::string>{"./vtrflsh2 <q >devices", "./vtrflsh2 <q >>" + szFwuplog}));
  std::string message = "Error! Cannot create temporary file for Vantrel II devices.\n";
  EXPECT_EQ(console.substr(console.size() - message.size()), message);
  std::string log = dir.log();
  EXPECT_EQ(log.substr(log.size() - message.size()), message);
}

TEST(SetZEKOtoolTest, FindsAnyKindOfFile) {
  ScopedTestDir dir;
  mkdir("vtrflsh2", 0755);  // a status query is all that is asked
  // The old value must be replaced, not kept or appended to.
  std::string toolPath = "stale";
  ConsoleCapture cap;
  EXPECT_TRUE(setZEKOtool("Vantrel II", toolPath));
  EXPECT_EQ(toolPath, "./vtrflsh2");
  EXPECT_EQ(cap.take(), "");
}

}  // namespace
