// Inventories written as simulated machines, read back by the simulator's own parser.
#include <gtest/gtest.h>

#include <string>

#include "preview/machine_description.h"
#include "sim/machine.h"

namespace {

using preview::HostInventory;
using preview::InventoryAdapter;
using preview::machineDescription;
using preview::PciIdentity;
using preview::SplitVariant;

// Builds host inventories by hand, turns them into description text with machineDescription, and
// checks that text both literally and by feeding it to sim::parseMachine and comparing the parsed
// machine with the inventory. The five adapters of fleetHost serve the first three tests, which
// pick them out by position, so their order is part of the expectations. variantUnknown is checked
// on an edited copy of the same inventory. The last test builds single-adapter inventories to
// follow awkward driver version strings through writing and parsing.
InventoryAdapter adapter(const std::string& did, const std::string& mac) {
  InventoryAdapter a;
  a.deviceId = did;
  a.mac = mac;
  return a;
}

// Each adapter takes a different path through the writer. The first has everything; the second has
// a PCI identity but no driver version and becomes "driver 0"; the third has neither and becomes
// "library no"; the fourth is marked as SerDes and gets a board line; the fifth has a driver
// version without a PCI identity and becomes "getphynic-fail 2".
HostInventory fleetHost() {
  HostInventory inv;
  InventoryAdapter reported = adapter("7A10", "001018A1B2C0");
  reported.pci = PciIdentity{0x1D2A, 0x7A10, 0x1E77, 0x0A53, 3, 0, 1};
  // The value holds one real backslash and one real tab, so the description must carry both in
  // escaped form to stay on a single line.
  reported.driverVersion = "1.7.4 k\\6\tx";
  // In the results file's order, not the listing's.
  reported.firmware = {{"ncsi", "1.2.7"}, {"bc", "7.12.3"},   {"mfw", "7.12.0"},
                       {"asf", "1.0"},    {"fcode", "4.0.2"}, {"mba", "17.4.2"}};
  InventoryAdapter down = adapter("7A20", "001018C0FFEE");
  down.pci = PciIdentity{0x1D2A, 0x7A20, 0x1D2A, 0, 5, 0, 0};
  InventoryAdapter unreported = adapter("7A18", "0010183818A0");
  unreported.firmware = {{"bc", "7.13.2"}};
  InventoryAdapter serdes = adapter("7a21", "0010185E0001");
  serdes.pci = PciIdentity{0x1D2A, 0x7A21, 0x1D2A, 0x0B61, 7, 0, 0};
  serdes.driverVersion = "2.0.3";
  serdes.serdes = true;
  InventoryAdapter noIdentity = adapter("7A11", "001018A1B2D0");
  noIdentity.driverVersion = "1.7.4";
  inv.adapters = {reported, down, unreported, serdes, noIdentity};
  return inv;
}

TEST(PreviewMachineDescription, WritesEachAdapterAsTheLibraryAndListingShowedIt) {
  // Image lines come in the writer's own order with the tool's type names, so "bc" turns into BC1
  // and "mfw" into MFW1, while "asf" gets no line. The device ID keeps the case it was given, as
  // in 7a21, but the pci line is always four-digit lower-case hex.
  EXPECT_EQ(machineDescription(fleetHost(), SplitVariant::kCopper),
            "# One host of a preview, from its version report.\n"
            "preview\n"
            "adapter 1 7A10 001018A1B2C0\n"
            "  pci 1d2a 7a10 1e77 0a53\n"
            "  bdf 3 0 1\n"
            "  driver 1 1.7.4 k\\\\6\\tx\n"
            "  image BC1 7.12.3\n"
            "  image MFW1 7.12.0\n"
            "  image MBA 17.4.2\n"
            "  image NCSI 1.2.7\n"
            "  image FCODE 4.0.2\n"
            "adapter 2 7A20 001018C0FFEE\n"
            "  pci 1d2a 7a20 1d2a 0000\n"
            "  bdf 5 0 0\n"
            "  driver 0\n"
            "adapter 3 7A18 0010183818A0\n"
            "  library no\n"
            "  image BC1 7.13.2\n"
            "adapter 4 7a21 0010185E0001\n"
            "  pci 1d2a 7a21 1d2a 0b61\n"
            "  bdf 7 0 0\n"
            "  driver 1 2.0.3\n"
            "  board 3818S\n"
            "adapter 5 7A11 001018A1B2D0\n"
            "  getphynic-fail 2\n"
            "  driver 1 1.7.4\n");
}

// What the simulated tool and library will answer is what the inventory said.
TEST(PreviewMachineDescription, SimulatorReadsBackTheInventory) {
  for (SplitVariant variant : {SplitVariant::kCopper, SplitVariant::kSerdes}) {
    sim::Machine m;
    std::string err;
    ASSERT_TRUE(sim::parseMachine(machineDescription(fleetHost(), variant), &m, &err)) << err;
    EXPECT_TRUE(m.preview);
    ASSERT_EQ(m.adapters.size(), 5u);
    const sim::Adapter& a = m.adapters[0];
    EXPECT_EQ(a.mac, "001018A1B2C0");
    EXPECT_TRUE(a.library);
    EXPECT_EQ(a.driverState, 1u);
    EXPECT_EQ(a.driverVersion, "1.7.4 k\\6\tx");
    EXPECT_EQ(a.ssid, 0x0A53u);
    EXPECT_EQ(a.svid, 0x1E77u);
    EXPECT_EQ(a.func, 1u);
    ASSERT_EQ(a.images.size(), 5u);
    EXPECT_EQ(a.images[0].type, "BC1");
    EXPECT_EQ(a.images[0].version, "7.12.3");
    // The description text holds only "image MBA 17.4.2"; this longer wording is added on the
    // parser's side.
    EXPECT_EQ(a.images[2].description, "PCI30 MBA");
    EXPECT_EQ(m.adapters[1].driverState, 0u);
    EXPECT_TRUE(m.adapters[1].images.empty());
    EXPECT_FALSE(m.adapters[2].library);
    // Only the adapter whose variant the inventory left open follows the assumption.
    EXPECT_EQ(m.adapters[2].board, variant == SplitVariant::kSerdes ? "3818S" : "");
    EXPECT_EQ(m.adapters[3].board, "3818S");
    EXPECT_TRUE(m.adapters[4].library);
    EXPECT_NE(m.adapters[4].getPhyNicFail, 0u);
    EXPECT_EQ(m.adapters[4].driverVersion, "1.7.4");
  }
}

TEST(PreviewMachineDescription, VariantIsUnknownOnlyForSplitDeviceIdsWithoutAMark) {
  HostInventory inv = fleetHost();
  EXPECT_TRUE(preview::variantUnknown(inv));  // the 3818 the library did not report
  // An explicit false is an answer too: the field is optional, and only an unset one leaves the
  // variant open.
  inv.adapters[2].serdes = false;
  EXPECT_FALSE(preview::variantUnknown(inv));
  inv.adapters = {adapter("7A10", "001018A1B2C0"), adapter("7A2C", "00101877AA01")};
  EXPECT_FALSE(preview::variantUnknown(inv));
  // The lower-case ID must be recognised as a split one just like 7A18.
  inv.adapters.push_back(adapter("7a18", "001018A1B2C9"));
  EXPECT_TRUE(preview::variantUnknown(inv));
}

}  // namespace

// A control byte written raw would cut or end the description line; a backslash before
// "x" must stay text; a version of blanks only is still a version.
TEST(PreviewMachineDescription, DriverVersionComesBackByteForByte) {
  std::string everyControlByte;
  // Counting starts at 1, so the string holds 0x01 to 0x1f and then 0x7f, 32 bytes without a NUL.
  for (int c = 1; c < 0x20; ++c) everyControlByte += static_cast<char>(c);
  everyControlByte += '\x7f';
  // "1.7\\x41" is a backslash followed by x41 as plain text, and it must not come back as "1.7A".
  const std::string kVersions[] = {"1.6.6b\r", "\r1.6.6b", everyControlByte, "1.7\\x41", "1.7\\x4", "1.7\\",
                                   "\\c",      " ",        "  1.7"};
  for (const std::string& version : kVersions) {
    HostInventory inv;
    inv.adapters = {adapter("7A10", "001018A1B2C0")};
    inv.adapters[0].pci = PciIdentity{0x1D2A, 0x7A10, 0x1D2A, 0, 3, 0, 0};
    inv.adapters[0].driverVersion = version;
    std::string text = machineDescription(inv, SplitVariant::kCopper);
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    sim::Machine m;
    std::string err;
    ASSERT_TRUE(sim::parseMachine(text, &m, &err)) << err;
    ASSERT_EQ(m.adapters.size(), 1u);
    EXPECT_EQ(m.adapters[0].driverVersion, version) << text;
  }
}
