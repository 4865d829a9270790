// Inventory reports: the version table, the iSCSI configuration versions, the listing copy.
#include "inventory/reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nicflash/globals.h"
#include "test_support.h"

namespace {

using testsupport::ConsoleCapture;
using testsupport::ScopedTestDir;
using testsupport::ScriptedShell;

// Links the records in vector order; the vector must outlive the list.
DeviceHeadTail linkList(std::vector<Device>& devices) {
  // Comparing i + 1 with size() matters for an empty vector: size() - 1 would wrap to a huge
  // number and the loop would index past the end.
  for (size_t i = 0; i + 1 < devices.size(); ++i) devices[i].next = &devices[i + 1];
  // front() and back() are undefined on an empty vector, so the empty list has to be returned
  // before they are reached.
  if (devices.empty()) return DeviceHeadTail{};
  devices.back().next = nullptr;
  return DeviceHeadTail{&devices.front(), &devices.back()};
}

// The head is compared byte for byte, so its tabs count: two of them stand between L2 and
// BUS:DEVICE:FUNC, and the expected rows have the same two before the bus numbers.
const std::string kTableHead =
    "\n    ADAPTER MAC    \tBOOT\tMFW\tIPMI\tASF\tPXE\tUMP\tNCSI\tiSCSI\tEFI\tIMFW\tL2\t\tBUS:DEVICE:FUNC\n"
    "-------------------\t----\t----\t----\t---\t---\t---\t---\t---\t---\t---\t---\t\t---\n";

// The first record has a value for each version column except ASF and IMFW, the second for none,
// so both a value and its NA fallback are seen. The records come back unlinked, because next must
// point into the caller's own vector; linkList therefore runs on the returned copy.
std::vector<Device> twoRecords() {
  Device known = testsupport::makeDevice("7A10", "001018A1B2C3");
  known.szModel = "3810";
  known.szBootCode = "7.12.3";
  known.szMFW = "7.12.1";
  known.szIPMI = "1.4.2";
  known.szMBA = "16.4.1";
  known.szUMP = "2.1";
  known.szNCSI = "3.2.0";
  known.szISCSI = "7.10.2";
  known.szEFI = "1.0.5";
  known.szFCODE = "4.4.4";  // never shown
  known.szL2T = "0.9";
  known.busNo = 3;
  known.devNo = 0;
  known.funcNo = 1;
  // A record the management library never completed keeps its defaults.
  Device unknown = testsupport::makeDevice("7A99", "AABBCCDDEEFF");
  return {known, unknown};
}

TEST(DisplayFwVersionsTest, TableBytes) {
  ScopedTestDir dir;
  std::vector<Device> devices = twoRecords();
  DeviceHeadTail list = linkList(devices);
  ConsoleCapture cap;
  displayFwVersions(&list);
  // The columns follow the head, not the field names: szMBA (16.4.1) stands under PXE. An unset
  // version shows as NA, an unset model as "unknown", and the default numbers give -1:0:0.
  const std::string expected =
      kTableHead +
      "001018A1B2C3 (3810)\t7.12.3\t7.12.1\t1.4.2\tNA\t16.4.1\t2.1\t3.2.0\t7.10.2\t1.0.5\tNA\t0.9"
      "\t\t3:0:1\n"
      "AABBCCDDEEFF (unknown)\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\t\t-1:0:0\n";
  EXPECT_EQ(cap.take(), expected);
  EXPECT_EQ(dir.log(), expected);
}

// A null pointer and an empty list are treated alike: the head is written and no row follows, so
// two calls give two heads. The other two reports write nothing in these cases.
TEST(DisplayFwVersionsTest, NullOrEmptyListGivesOnlyTheHead) {
  ScopedTestDir dir;
  DeviceHeadTail empty;
  ConsoleCapture cap;
  displayFwVersions(nullptr);
  displayFwVersions(&empty);
  EXPECT_EQ(cap.take(), kTableHead + kTableHead);
  EXPECT_EQ(dir.log(), kTableHead + kTableHead);
}

// For each adapter the ISB_CFG line comes before the ISB_CFG2 line, whatever their order in the
// listing. The first listing has both ISB_CFG v1.0 and isb_cfg v1.2; the lower case one wins
// although it stands later, and the leading "v" is dropped.
TEST(DisplayIscsicfgVersionsTest, OneLinePerConfigurationFound) {
  ScopedTestDir dir;
  // Lower case is tried first, and "isb_cfg " never matches the "isb_cfg2" line.
  testsupport::writeFile("001018A1B2C3",
                         " 0  BC1      0x00000400 0x00004000 v7.12.3\n"
                         "12  isb_cfg2 0x00090000 0x00001000 v2.3\n"
                         "10  ISB_CFG  0x00080000 0x00001000 v1.0\n"
                         "11  isb_cfg  0x00088000 0x00001000 v1.2\n");
  // With the name in upper case only, the search has to fall back from the lower case spelling to
  // find 2.0.
  testsupport::writeFile("AABBCCDDEEFF",
                         " 0  BC1      0x00000400 0x00004000 v7.12.3\n"
                         "12  ISB_CFG2 0x00090000 0x00001000 v2.0\n");
  // A readable listing with neither name gives no line at all, unlike a listing that cannot be
  // opened.
  testsupport::writeFile("112233445566", " 0  BC1      0x00000400 0x00004000 v7.12.3\n");
  // MISSING has no file and stands second, so the adapters after it show that an error does not
  // end the walk.
  std::vector<Device> devices = {
      testsupport::makeDevice("7A10", "001018A1B2C3"), testsupport::makeDevice("7A10", "MISSING"),
      testsupport::makeDevice("7A10", "AABBCCDDEEFF"), testsupport::makeDevice("7A10", "112233445566")};
  DeviceHeadTail list = linkList(devices);
  ScriptedShell shell;
  ConsoleCapture cap;
  display_iscsicfg_versions(&list);
  // The absent file is reported four times, which matches two names each looked up in two
  // spellings.
  const std::string expected =
      "ISB_CFG  version for 001018A1B2C3 is 1.2\n"
      "ISB_CFG2 version for 001018A1B2C3 is 2.3\n"
      "Error 9: Cannot access MISSING information file.\n"
      "Error 9: Cannot access MISSING information file.\n"
      "Error 9: Cannot access MISSING information file.\n"
      "Error 9: Cannot access MISSING information file.\n"
      "ISB_CFG2 version for AABBCCDDEEFF is 2.0\n";
  EXPECT_EQ(cap.take(), expected);
  EXPECT_EQ(dir.log(), expected);
  EXPECT_TRUE(shell.commands().empty());
}

TEST(PerformDirCommandTest, CopiesEveryListingInListOrder) {
  ScopedTestDir dir;
  // A line longer than one piece comes out whole, and a last line without newline as is.
  const std::string longLine = " 0  BC1 " + std::string(300, '.') + " v7.12.3\n";
  // The second line has no newline, so in the expected text the error for the next adapter starts
  // right behind v1.0.5.
  testsupport::writeFile("001018A1B2C3", longLine + " 7  EFI      0x00046400 0x00020000 v1.0.5");
  // An empty listing still gets its heading, while the missing one gets the error in place of a
  // heading.
  testsupport::writeFile("AABBCCDDEEFF", "");
  std::vector<Device> devices = {testsupport::makeDevice("7A10", "001018A1B2C3"),
                                 testsupport::makeDevice("7A10", "MISSING"),
                                 testsupport::makeDevice("7A10", "AABBCCDDEEFF")};
  DeviceHeadTail list = linkList(devices);
  ScriptedShell shell;
  ConsoleCapture cap;
  perform_dir_command(&list);
  const std::string expected = "\n\nDirectory information for 001018A1B2C3\n" + longLine +
                               " 7  EFI      0x00046400 0x00020000 v1.0.5"
                               "Error 9: Cannot access MISSING information file.\n"
                               "\n\nDirectory information for AABBCCDDEEFF\n";
  EXPECT_EQ(cap.take(), expected);
  EXPECT_EQ(dir.log(), expected);
  EXPECT_TRUE(shell.commands().empty());
}

TEST(ReportsTest, NullListGivesNothingInTheOtherReports) {
  ScopedTestDir dir;
  DeviceHeadTail empty;
  ConsoleCapture cap;
  display_iscsicfg_versions(nullptr);
  display_iscsicfg_versions(&empty);
  perform_dir_command(nullptr);
  perform_dir_command(&empty);
  EXPECT_EQ(cap.take(), "");
  EXPECT_EQ(dir.log(), "");
}

// The three reports run in a fixed order into one log, and the expected text is their output
// joined in that order. Silence removes the console copy and must not change a byte of the log.
TEST(ReportsTest, SilentModeKeepsAllThreeReportsInTheLog) {
  ScopedTestDir dir;
  bSilent = true;
  testsupport::writeFile("001018A1B2C3", "12  ISB_CFG2 0x00090000 0x00001000 v2.0\n");
  std::vector<Device> devices = {testsupport::makeDevice("7A10", "001018A1B2C3")};
  DeviceHeadTail list = linkList(devices);
  ConsoleCapture cap;
  displayFwVersions(&list);
  display_iscsicfg_versions(&list);
  perform_dir_command(&list);
  EXPECT_EQ(cap.take(), "");
  EXPECT_EQ(dir.log(), kTableHead +
                           "001018A1B2C3 (unknown)\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\t\t-1:0:0\n"
                           "ISB_CFG2 version for 001018A1B2C3 is 2.0\n"
                           "\n\nDirectory information for 001018A1B2C3\n"
                           "12  ISB_CFG2 0x00090000 0x00001000 v2.0\n");
}

// Passing false keeps the copied listing off the console, but a failure to open the file is still
// shown there as well as in the log. bSilent is not involved here.
TEST(WriteDeviceInfoFileToLogTest, LogOnlyCopyShowsNothingButTheError) {
  ScopedTestDir dir;
  testsupport::writeFile("001018A1B2C3", " 0  BC1      0x00000400 0x00004000 v7.12.3\n");
  ConsoleCapture cap;
  write_device_info_file_to_log("001018A1B2C3", false);
  EXPECT_EQ(cap.take(), "");
  EXPECT_EQ(dir.log(),
            "\n\nDirectory information for 001018A1B2C3\n"
            " 0  BC1      0x00000400 0x00004000 v7.12.3\n");

  // A second capture holds just the output of the second call, whereas the log goes on growing and
  // is compared with the text of both calls.
  ConsoleCapture missing;
  write_device_info_file_to_log("AABBCCDDEEFF", false);
  EXPECT_EQ(missing.take(), "Error 9: Cannot access AABBCCDDEEFF information file.\n");
  EXPECT_EQ(dir.log(),
            "\n\nDirectory information for 001018A1B2C3\n"
            " 0  BC1      0x00000400 0x00004000 v7.12.3\n"
            "Error 9: Cannot access AABBCCDDEEFF information file.\n");
}

}  // namespace
