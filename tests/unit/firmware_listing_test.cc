// Directory listing parse: the gate, the needle rows, the MBA flags, version extraction,
// the 254-character pieces, the model lookup.
#include "inventory/firmware_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "exec/piece_reader.h"
#include "test_support.h"

namespace {

using testsupport::ScopedTestDir;
using testsupport::ScriptedShell;

// Feeds directory listings to getFwVersions and its helpers and checks the version fields, flags
// and model they leave in a Device. The listing file is named after the adapter's MAC.
// getFwVersions runs the tool's "dir" command to write it, then searches it for type codes and
// cuts the version out of each line found. With a scripted shell that command does nothing, so the
// file a test wrote beforehand is what gets parsed. A first search for bootcode or management
// firmware acts as a gate: without a hit, all versions stay "NA".
constexpr const char* kMac = "001018A1B2C3";

// The twelve version fields in one fixed order, so a row can state them all.
std::vector<std::string> versions(const Device& d) {
  // The expected lists in this file rely on this order by position, for instance 0 for bootcode
  // and 9 for EFI. A new field would have to be added to all of them.
  return {d.szBootCode, d.szMFW,  d.szIPMI,  d.szASF, d.szMBA,   d.szUMP,
          d.szNCSI,     d.szIMFW, d.szISCSI, d.szEFI, d.szFCODE, d.szL2T};
}

const std::vector<std::string> kAllNa(12, "NA");

// Parses `listing` as the listing file of one adapter; the "dir" command does nothing.
Device parseListing(const std::string& listing, const std::string& did = "7A10") {
  // The listing must be in place before the call, because the scripted shell's "dir" writes
  // nothing.
  testsupport::writeFile(kMac, listing);
  Device device = testsupport::makeDevice(did, kMac);
  // Head and tail are the same local record, so the list owns nothing and must not be passed to
  // releaseList.
  DeviceHeadTail list{&device, &device};
  ScriptedShell shell;
  testsupport::ConsoleCapture quiet;
  getFwVersions(&list, "./vtrflsh2");
  return device;
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Moves on by one character after a hit, so overlapping matches count as well.
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++count;
  return count;
}

// ASF and IMFW have no line in this listing and stay "NA" while the other ten fields are filled.
// The second adapter shows that an empty listing does not pick up values from the first.
TEST(GetFwVersionsTest, FullListingFillsEveryRowAndRunsDirPerAdapter) {
  ScopedTestDir dir;
  testsupport::writeFile(kMac,
                         "Idx Type     Start      Length     Version\n"
                         " 0  bc1      0x00000400 0x00004000 v7.12.3\n"
                         " 1  mfw1     0x00004400 0x00010000 v7.12.1\n"
                         " 2  ipmi     0x00014400 0x00008000 v1.4.2\n"
                         " 3  UMP      0x0001c400 0x00002000 v2.1\n"
                         " 4  mba      0x0001e400 0x00010000 PCI30 MBA 16.4.1\n"
                         " 5  NCSI_E   0x0002e400 0x00008000 v3.2.0\n"
                         " 6  ISCSI    0x00036400 0x00010000 v7.10.2\n"
                         " 7  EFI      0x00046400 0x00020000 v1.0.5\n"
                         " 8  FCODE    0x00066400 0x00010000 v4.4.4\n"
                         " 9  L2T      0x00076400 0x00001000 v0.9\n");
  testsupport::writeFile("AABBCCDDEEFF", "");
  Device first = testsupport::makeDevice("7A10", kMac);
  Device second = testsupport::makeDevice("7a2c", "AABBCCDDEEFF");
  // Links the second record by hand; getFwVersions follows next from the head, and the commands
  // come in that order.
  first.next = &second;
  DeviceHeadTail list{&first, &second};
  ScriptedShell shell;

  getFwVersions(&list, "./vtrflsh2");

  EXPECT_EQ(shell.commands(), (std::vector<std::string>{"./vtrflsh2 001018A1B2C3 dir >001018A1B2C3",
                                                        "./vtrflsh2 AABBCCDDEEFF dir >AABBCCDDEEFF"}));
  EXPECT_EQ(versions(first), (std::vector<std::string>{"7.12.3", "7.12.1", "1.4.2", "NA", "16.4.1", "2.1",
                                                       "3.2.0", "NA", "7.10.2", "1.0.5", "4.4.4", "0.9"}));
  EXPECT_TRUE(first.bBootCodeMfw);
  EXPECT_FALSE(first.bMbaNotPci30);
  EXPECT_FALSE(first.bHostPci30Clp);
  EXPECT_EQ(first.szModel, "3810");
  // An empty listing (a failed "dir") gives "NA" everywhere, without a message.
  EXPECT_EQ(versions(second), kAllNa);
  EXPECT_FALSE(second.bBootCodeMfw);
  EXPECT_EQ(second.szModel, "38100");
  // An empty file can still be opened, so it does not count as an inaccessible one.
  EXPECT_EQ(dir.log().find("Error 9"), std::string::npos);
}

// The gate fails for this listing, yet the old values still go: NCSI ends as "NA", neither the
// 9.9.9 from before nor the 3.2.0 in the file. A second discovery therefore cannot show firmware
// that is no longer listed.
TEST(GetFwVersionsTest, StaleValuesAreResetBeforeTheSearch) {
  ScopedTestDir dir;
  testsupport::writeFile(kMac, " 5  NCSI     0x0002e400 0x00008000 v3.2.0\n");
  Device device = testsupport::makeDevice("7A10", kMac);
  device.szNCSI = "9.9.9";
  device.szASF = "1.0";
  device.szIMFW = "2.0";
  device.bBootCodeMfw = true;
  DeviceHeadTail list{&device, &device};
  ScriptedShell shell;
  getFwVersions(&list, "./vtrflsh2");
  EXPECT_EQ(versions(device), kAllNa);
  EXPECT_FALSE(device.bBootCodeMfw);
}

// bootCodeMfw is the result of the gate. It can be true while all versions are "NA", since the
// gate accepts looser matches than the version searches do.
struct ListingCase {
  const char* name;
  const char* listing;
  bool bootCodeMfw;
  std::vector<std::string>
      versions;  // bootcode, MFW, IPMI, ASF, MBA, UMP, NCSI, IMFW, iSCSI, EFI, FCODE, L2T
};

// The gate takes BC1 or MFW in all upper or all lower case, anywhere in a line, so BC1_EXT and a
// bare MFW pass while Bc1 does not. The bootcode and MFW searches want the whole word, BC1 or
// MFW1, between blanks, which is why those same lines give no version. For bootcode the lower-case
// form is searched through the whole file first: bc1 with 7.12.3 on the second line wins over BC1
// with 7.0.0 on the first. NCSI is one plain search in file order, so NCSI_C with 1.1 is taken.
const ListingCase kListingCases[] = {
    {"no bootcode or management firmware: everything else is ignored",
     " 5  NCSI     0x0002e400 0x00008000 v3.2.0\n"
     " 6  ISCSI    0x00036400 0x00010000 v7.10.2\n"
     " 7  EFI      0x00046400 0x00020000 v1.0.5\n"
     " 9  L2T      0x00076400 0x00001000 v0.9\n",
     false,
     {"NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA"}},
    {"gate needles are case-sensitive",
     " 0  Bc1      0x00000400 0x00004000 v7.12.3\n"
     " 1  Mfw1     0x00004400 0x00010000 v7.12.1\n"
     " 5  NCSI     0x0002e400 0x00008000 v3.2.0\n",
     false,
     {"NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA"}},
    {"a lone MFW line passes the gate",
     " 1  MFW      0x00004400 0x00010000 v7.0.1\n"
     " 5  NCSI     0x0002e400 0x00008000 v3.2.0\n"
     " 9  L2T      0x00076400 0x00001000 v0.9\n",
     true,
     {"NA", "NA", "NA", "NA", "NA", "NA", "3.2.0", "NA", "NA", "NA", "NA", "0.9"}},
    {"lower-case mfw1 alone passes the gate and gives the MFW version",
     " 1  mfw1     0x00004400 0x00010000 v7.0.2\n",
     true,
     {"NA", "7.0.2", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA"}},
    {"BC1 inside a word passes the gate but is no bootcode line",
     " 0  BC1_EXT  0x00000400 0x00004000 v7.12.3\n",
     true,
     {"NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA"}},
    {"a later bc1 line beats an earlier BC1 line",
     " 0  BC1      0x00000400 0x00004000 v7.0.0\n"
     " 1  bc1      0x00004400 0x00004000 v7.12.3\n",
     true,
     {"7.12.3", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "NA"}},
    {"BC1 and MFW1 and IPMI and MBA in upper case when no lower-case line",
     " 0  BC1      0x00000400 0x00004000 v7.0.0\n"
     " 1  MFW1     0x00004400 0x00010000 v7.0.1\n"
     " 2  IPMI     0x00014400 0x00008000 v1.4.0\n"
     " 4  MBA      0x0001e400 0x00010000 PCI30 MBA 16.0.0\n",
     true,
     {"7.0.0", "7.0.1", "1.4.0", "NA", "16.0.0", "NA", "NA", "NA", "NA", "NA", "NA", "NA"}},
    {"the first line holding NCSI anywhere wins over later variants",
     " 0  BC1      0x00000400 0x00004000 v7.12.3\n"
     " 5  NCSI_C   0x0002e400 0x00008000 v1.1\n"
     " 6  NCSI     0x00036400 0x00008000 v2.2\n"
     " 7  NCSI_E   0x0003e400 0x00008000 v3.3\n",
     true,
     {"7.12.3", "NA", "NA", "NA", "NA", "NA", "1.1", "NA", "NA", "NA", "NA", "NA"}},
    {"type codes without blanks match inside other words; UMP needs its blanks",
     " 0  BC1      0x00000400 0x00004000 v7.12.3\n"
     " 3  UMP_B    0x0001c400 0x00002000 v2.1\n"
     " 6  ISCSI_B  0x00036400 0x00010000 v7.10.2\n"
     " 7  xEFIx    0x00046400 0x00020000 v1.0.5\n"
     " 5  ncsi     0x0002e400 0x00008000 v3.2.0\n",
     true,
     {"7.12.3", "NA", "NA", "NA", "NA", "NA", "NA", "NA", "7.10.2", "1.0.5", "NA", "NA"}},
};

TEST(GetFwVersionsTest, GateAndNeedleRows) {
  for (const ListingCase& row : kListingCases) {
    SCOPED_TRACE(row.name);
    ScopedTestDir dir;
    // Each row has a directory of its own, so no listing file is left over from the row before.
    Device device = parseListing(row.listing);
    EXPECT_EQ(device.bBootCodeMfw, row.bootCodeMfw);
    EXPECT_EQ(versions(device), row.versions);
  }
}

struct MbaCase {
  const char* mbaLine;
  bool presetFlags;  // the flags are only ever set here, never cleared
  bool mbaNotPci30;
  bool hostPci30Clp;
  const char* version;
};

// HOSTPCI30_CLP on the line sets hostPci30Clp, and mbaNotPci30 is decided separately. In the first
// row the same word followed by "MBA 16.4.1" leaves it false; in the fourth the version follows
// directly as v16.4.1 and both flags are true. The last two rows start with both flags set and
// keep them, with a PCI30 line and with no MBA line at all.
const MbaCase kMbaCases[] = {
    {" 4  mba      0x0001e400 0x00010000 HOSTPCI30_CLP MBA 16.4.1\n", false, false, true, "16.4.1"},
    {" 4  mba      0x0001e400 0x00010000 PCI30 MBA 16.4.1\n", false, false, false, "16.4.1"},
    {" 4  mba      0x0001e400 0x00010000 v16.4.1\n", false, true, false, "16.4.1"},
    {" 4  MBA      0x0001e400 0x00010000 HOSTPCI30_CLP v16.4.1\n", false, true, true, "16.4.1"},
    {" 4  mba      0x0001e400 0x00010000 PCI30 MBA 16.4.1\n", true, true, true, "16.4.1"},
    {"", true, true, true, "NA"},  // no MBA line
};

TEST(GetFwVersionsTest, MbaFlags) {
  for (const MbaCase& row : kMbaCases) {
    SCOPED_TRACE(row.mbaLine);
    ScopedTestDir dir;
    // The BC1 line opens the gate; without it the MBA line would be ignored and the version would
    // stay "NA".
    testsupport::writeFile(kMac, std::string(" 0  BC1      0x00000400 0x00004000 v7.12.3\n") + row.mbaLine);
    Device device = testsupport::makeDevice("7A10", kMac);
    device.bMbaNotPci30 = row.presetFlags;
    device.bHostPci30Clp = row.presetFlags;
    DeviceHeadTail list{&device, &device};
    ScriptedShell shell;
    getFwVersions(&list, "./vtrflsh2");
    EXPECT_EQ(device.bMbaNotPci30, row.mbaNotPci30);
    EXPECT_EQ(device.bHostPci30Clp, row.hostPci30Clp);
    EXPECT_EQ(device.szMBA, row.version);
  }
}

// The file is opened again for each of the four gate searches, and each failure is reported. The
// count stays at four because no version search follows a closed gate. The model is still set, as
// it comes from the device ID and not from the listing.
TEST(GetFwVersionsTest, MissingListingReportsAtEachGateSearch) {
  ScopedTestDir dir;
  Device device = testsupport::makeDevice("7A11", kMac);
  DeviceHeadTail list{&device, &device};
  ScriptedShell shell;
  testsupport::ConsoleCapture cap;
  getFwVersions(&list, "./vtrflsh2");
  std::string console = cap.take();

  const std::string message = "Error 9: Cannot access 001018A1B2C3 information file.\n";
  EXPECT_EQ(countOf(dir.log(), message), 4u);
  EXPECT_EQ(countOf(console, message), 4u);
  EXPECT_EQ(versions(device), kAllNa);
  EXPECT_FALSE(device.bBootCodeMfw);
  EXPECT_EQ(device.szModel, "3811s");
}

// The real shell and a stand-in tool: the listing is rewritten by every discovery.
TEST(GetFwVersionsTest, RepeatedDiscoveryRewritesTheListing) {
  ScopedTestDir dir;
  const std::string listing =
      " 0  BC1      0x00000400 0x00004000 v7.12.3\n"
      " 7  EFI      0x00046400 0x00020000 v1.0.5\n";
  testsupport::writeFile("listing.txt", listing);
  // The script prints the same text whatever its arguments are. The getFwVersions command
  // redirects it into the file named after the MAC.
  testsupport::writeFile("vtrflsh2", "#!/bin/sh\ncat listing.txt\n");
  ASSERT_EQ(chmod("vtrflsh2", 0755), 0);
  Device device = testsupport::makeDevice("7A10", kMac);
  DeviceHeadTail list{&device, &device};

  testsupport::ConsoleCapture cap;
  getFwVersions(&list, "./vtrflsh2");
  const std::vector<std::string> once = versions(device);
  getFwVersions(&list, "./vtrflsh2");
  cap.take();

  EXPECT_EQ(once[0], "7.12.3");
  EXPECT_EQ(once[9], "1.0.5");
  EXPECT_EQ(versions(device), once);
  // The second run must replace the file and not append to it, or the listing would be there
  // twice.
  EXPECT_EQ(testsupport::readFile(kMac), listing);
}

// Lines longer than 254 characters are read as several pieces. Each head fills exactly
// one piece; the second ends in "L2", so its "T" lands in the next piece.
TEST(IsFwTypePresentTest, LongLinesAreSearchedInPiecesOf254) {
  ScopedTestDir dir;
  const std::string bootStart = " 0  BC1 ";
  const std::string bootEnd = " v7.12.3";
  // The filler is worked out from the two ends: 8 + 238 + 8 characters make 254, so the EFI text
  // starts the next piece.
  const std::string bootHead =
      bootStart + std::string(254 - bootStart.size() - bootEnd.size(), '.') + bootEnd;
  const std::string efiTail = "EFI v1.0.9\n";
  const std::string l2Start = " 9  info ";
  const std::string l2Head = l2Start + std::string(254 - l2Start.size() - 3, '.') + " L2";
  ASSERT_EQ(bootHead.size(), 254u);
  ASSERT_EQ(l2Head.size(), 254u);
  // The pieces are bootHead, the EFI line, l2Head and "T v9.9". No single piece holds L2T,
  // although the file does.
  const std::string listing = bootHead + efiTail + l2Head + "T v9.9\n";
  testsupport::writeFile(kMac, listing);
  Device device = testsupport::makeDevice("7A10", kMac);

  std::string line = "untouched";
  EXPECT_TRUE(IsFwTypePresent(&device, "EFI", &line));
  // The line handed back is the piece and not the full line of the file, so the bootcode text in
  // front of EFI is absent.
  EXPECT_EQ(line, efiTail);
  EXPECT_TRUE(IsFwTypePresent(&device, " BC1 ", &line));
  EXPECT_EQ(line, bootHead);
  line = "untouched";
  EXPECT_FALSE(IsFwTypePresent(&device, "L2T", &line));
  // A miss leaves the caller's string alone, so the return value has to be checked before the line
  // is used.
  EXPECT_EQ(line, "untouched");

  Device parsed = parseListing(listing);
  EXPECT_EQ(parsed.szBootCode, "7.12.3");
  EXPECT_EQ(parsed.szEFI, "1.0.9");
  EXPECT_EQ(parsed.szL2T, "NA");
}

TEST(IsFwTypePresentTest, FindsFirstLineInFileOrderWithItsNewline) {
  ScopedTestDir dir;
  // The last line has no newline and is still found; it is returned without one, while the first
  // keeps its own.
  testsupport::writeFile(kMac, " 6  ISCSI    v7.10.2\n 7  ISCSI    v7.10.3");
  Device device = testsupport::makeDevice("7A10", kMac);
  std::string line;
  EXPECT_TRUE(IsFwTypePresent(&device, "ISCSI", &line));
  EXPECT_EQ(line, " 6  ISCSI    v7.10.2\n");
  // The search text may be any part of a line, not just a type code.
  EXPECT_TRUE(IsFwTypePresent(&device, "10.3", &line));
  EXPECT_EQ(line, " 7  ISCSI    v7.10.3");
  EXPECT_EQ(dir.log(), "");
}

TEST(IsFwTypePresentTest, UnreadableListingIsReportedAndFindsNothing) {
  ScopedTestDir dir;
  Device device = testsupport::makeDevice("7A10", kMac);
  std::string line = "untouched";
  testsupport::ConsoleCapture cap;
  // An unreadable file and a missing type code both return false; the message on the console and
  // in the log is what tells them apart.
  EXPECT_FALSE(IsFwTypePresent(&device, "BC1", &line));
  EXPECT_EQ(cap.take(), "Error 9: Cannot access 001018A1B2C3 information file.\n");
  EXPECT_EQ(dir.log(), "Error 9: Cannot access 001018A1B2C3 information file.\n");
  EXPECT_EQ(line, "untouched");
}

TEST(FindPieceContainingTest, SameSearchOverPieces) {
  // The same search on text already in memory: no file is opened, so no message can arise.
  // Matching is case-sensitive, and " bc1 " passes over the BC1 piece before it.
  const std::vector<std::string> pieces = testsupport::piecesOf(" 0  BC1  v7.0.0\n 1  bc1  v7.12.3\n", 254);
  std::string line = "untouched";
  EXPECT_TRUE(findPieceContaining(pieces, " bc1 ", &line));
  EXPECT_EQ(line, " 1  bc1  v7.12.3\n");
  line = "untouched";
  EXPECT_FALSE(findPieceContaining(pieces, " mfw1 ", &line));
  EXPECT_EQ(line, "untouched");
  EXPECT_FALSE(findPieceContaining({}, "BC1", &line));
}

struct VersionCase {
  const char* line;
  const char* version;
};

const VersionCase kVersionCases[] = {
    {" 0  bc1      0x00000400 0x00004000 v7.12.3\n", "7.12.3"},
    {" 0  bc1      0x00000400 0x00004000 7.12.3\n", "7.12.3"},  // digits and dots whole
    {" 0  bc1      0x00000400 0x00004000 bc-7.12.3\n", "7.12.3"},
    {" 0  bc1      0x00000400 0x00004000 7.12-3\n", "3"},  // only what follows the hyphen
    {" 0  bc1 v7.12.3", "7.12.3"},
    {" 0  bc1 v7.12.3\r\n", "7.12.3"},
    {" 0  bc1 v7.12.3\t\n", "7.12.3"},  // a tab is white space, not a separator
    {" 0  bc1 V7.12.3\n", "V7.12.3"},   // upper-case V is no separator
    {" 0  bc1 0x1A\n", "0x1A"},         // lower-case x is no separator
    {" 0  bc1 vX7\n", "7"},
    {" 0  bc1 7.12 -  8.1\n", "8.1"},
    {" 0  bc1 7.12.3 \n", ""},  // only white space after the last separator
    {" 0  bc1 v \n", ""},
    {" 0  bc1 7.0X\n", ""},  // the last word ends in a separator letter
    {" 0  bc1 1.2.3W\n", ""},
    {" 9  L2T 2.0I", ""},
    {"7.12.3\n", "7.12.3"},  // no separator: the first word of the line
    {"\t7.1\tabc\n", "7.1"},
    {"", ""},
    {"\n", ""},
    {" 0  bc1 v1234567890.123456\n", "1234567890.123456"},  // longer than a field: kept whole
};

TEST(ParseForVersionTest, ExtractionRule) {
  for (const VersionCase& row : kVersionCases) {
    // Printed with escapes, so a row that differs only in a tab, carriage return or newline can be
    // told apart in the output.
    SCOPED_TRACE(testing::PrintToString(std::string(row.line)));
    // parseForVersion replaces the text in place, so it needs a copy that can be changed.
    std::string text = row.line;
    parseForVersion(text);
    EXPECT_EQ(text, row.version);
  }
}

struct ModelCase {
  const char* did;
  const char* model;
};

// The ID is read as hex digits after leading white space, without a 0x prefix, and looked up as a
// number. 100007A10 has the low 32 bits 00007A10 and would pass for 7A10 if it were cut down; it
// must stay unknown. No digits at all reads as 0, which has no model either.
const ModelCase kModelCases[] = {
    {"7A10", "3810"},
    {"7a10", "3810"},
    {"7A2C", "38100"},
    {"7a2c", "38100"},
    {"7A0A", "3802s"},
    {"  7A45", "38450"},  // leading white space skipped
    {"7A12zz", "3810"},   // reading stops at the first non-hex character
    {"7A99", "unknown"},
    {"FFFF", "unknown"},
    {"zz7A10", "unknown"},  // no digits read: 0
    {"", "unknown"},
    {"0x7A10", "unknown"},     // "0" then stop at "x"
    {"100007A10", "unknown"},  // never cut down to 32 bits
    {"FFFFFFFFFFFFFFFFFFFF7A10", "unknown"},
    {"10000000000007A10", "unknown"},  // nor cut down to 64 bits
};

TEST(ConvertDIDtoNameTest, ModelLookup) {
  for (const ModelCase& row : kModelCases) {
    SCOPED_TRACE(row.did);
    // Starts with a value that is not expected, so a lookup without a match has to write "unknown"
    // and cannot just leave the string alone.
    std::string model = "stale";
    convertDIDtoName(row.did, model);
    EXPECT_EQ(model, row.model);
  }
}

}  // namespace
