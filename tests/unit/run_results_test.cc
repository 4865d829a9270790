// The recorder: adapters of the two discoveries, the library's completion, and where the
// steps of a run land.
#include "log/run_results.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "test_support.h"

namespace {

using testsupport::makeDevice;

// A list over records owned by the test.
DeviceHeadTail listOf(std::vector<Device>& records) {
  DeviceHeadTail list;
  // The links point into the vector's own storage, so the vector must not grow or go away while
  // the list is in use. The last record's next is set to null, which ends the list even when the
  // records were linked before.
  for (size_t i = 0; i < records.size(); ++i)
    records[i].next = i + 1 < records.size() ? &records[i + 1] : nullptr;
  // front() and back() are undefined on an empty vector, so no records give a list with both ends
  // null.
  list.head = records.empty() ? nullptr : &records.front();
  list.tail = records.empty() ? nullptr : &records.back();
  return list;
}

// Puts the start of a silent update on record before each test body. The results live in the
// global runResults, outside the fixture, so a test that needs another mode records it again over
// this one.
class RunResultsTest : public ::testing::Test {
 protected:
  RunResultsTest() {
    const char* argv[] = {"./nicflash", "-s"};
    recordRunStart("1.0.64", 2, argv);
    recordRunMode("silent-update", 1, true);
  }
};

TEST_F(RunResultsTest, AdaptersOfTheFirstDiscoveryWithWhatTheyCarry) {
  std::vector<Device> records = {makeDevice("7A10", "001018A1B2C0"), makeDevice("7A99", "001018A1B2C1")};
  records[0].szModel = "3810";
  records[0].szBootCode = "7.12.3";
  records[0].szNCSI = "na";  // absent in any case
  records[0].szL2T = "1.0.5";
  records[1].szModel = "unknown";
  DeviceHeadTail list = listOf(records);
  recordDiscovery(&list);

  ASSERT_EQ(2u, runResults.adapters.size());
  const ResultAdapter& first = runResults.adapters[0];
  EXPECT_EQ("001018A1B2C0", first.mac);
  EXPECT_EQ("7A10", first.deviceId);
  EXPECT_EQ("3810", first.model);
  // Only components with a version are listed: the "na" of szNCSI leaves no entry between bc and
  // l2t.
  EXPECT_EQ((ResultFirmware{{"bc", "7.12.3"}, {"l2t", "1.0.5"}}), first.firmware);
  // A model of "unknown" counts as no model at all, not as text to report.
  EXPECT_FALSE(runResults.adapters[1].model);
  // The program name in argv[0] is dropped, so two arguments leave one.
  EXPECT_EQ((std::vector<std::string>{"-s"}), runResults.arguments);
}

TEST_F(RunResultsTest, TheLibrarysCompletion) {
  std::vector<Device> records = {makeDevice("7A10", "001018A1B2C0"), makeDevice("7A10", "001018A1B2C1")};
  records[0].szDriverVer = "NA";
  records[1].szDriverVer = "NA";
  DeviceHeadTail list = listOf(records);
  recordDiscovery(&list);
  EXPECT_FALSE(runResults.adapters[0].up);
  EXPECT_FALSE(runResults.adapters[0].driverVersion);

  records[0].szDriverVer = "1.7.4";
  records[0].vid = 0x1d2a;
  records[0].did = 0x7a10;
  records[0].busNo = 3;
  records[0].funcNo = 1;
  // The adapter is found through the record's address, so this must be the same record that
  // recordDiscovery saw, filled in further by now. With true its PCI identity is taken over; the
  // false below leaves pci unset.
  recordAdapterIdentity(&records[0], true);
  records[1].szDriverVer = "na";
  recordAdapterIdentity(&records[1], false);

  const ResultAdapter& first = runResults.adapters[0];
  EXPECT_TRUE(first.up);
  EXPECT_EQ("1.7.4", first.driverVersion);
  ASSERT_TRUE(first.pci);
  EXPECT_EQ(0x7a10u, first.pci->device);
  EXPECT_EQ(3u, first.pci->bus);
  EXPECT_EQ(1u, first.pci->function);
  EXPECT_FALSE(runResults.adapters[1].pci);
  EXPECT_FALSE(runResults.adapters[1].up);

  // A record of another list is nobody's adapter.
  Device other = makeDevice("7A10", "001018A1B2C0");
  // This record has the MAC of the first adapter, so a lookup by MAC instead of by address would
  // add the operation there.
  recordAdapterIdentity(&other, true);
  recordOperation(&other, "ipmi-off", "done", 0);
  EXPECT_TRUE(runResults.adapters[0].operations.empty());
}

// The nth adapter with a MAC takes the nth record with it; one not found again has none.
TEST_F(RunResultsTest, TheSecondDiscoveryMatchesByMac) {
  std::vector<Device> first = {makeDevice("7A10", "AA"), makeDevice("7A10", "BB"), makeDevice("7A10", "AA"),
                               makeDevice("7A10", "CC")};
  DeviceHeadTail firstList = listOf(first);
  recordDiscovery(&firstList);

  // The order differs from the first list, so matching by position would fail: adapter 0 would get
  // "2". By MAC, adapters 0 and 2 are the first and second AA and take "1a" and "1b", adapter 1
  // takes "2", and CC finds nothing.
  std::vector<Device> second = {makeDevice("7A10", "BB"), makeDevice("7A10", "AA"), makeDevice("7A10", "AA")};
  second[0].szBootCode = "2";
  second[1].szBootCode = "1a";
  second[2].szBootCode = "1b";
  DeviceHeadTail secondList = listOf(second);
  recordRediscovery(&secondList);

  // Stands in for a missing firmwareAfter, so that an unmatched adapter fails the comparison
  // instead of dereferencing an empty optional.
  ResultFirmware none;
  EXPECT_EQ((ResultFirmware{{"bc", "1a"}}), runResults.adapters[0].firmwareAfter.value_or(none));
  EXPECT_EQ((ResultFirmware{{"bc", "2"}}), runResults.adapters[1].firmwareAfter.value_or(none));
  EXPECT_EQ((ResultFirmware{{"bc", "1b"}}), runResults.adapters[2].firmwareAfter.value_or(none));
  EXPECT_FALSE(runResults.adapters[3].firmwareAfter);
  // The first list's records are forgotten: an address reused by the second list
  // never reaches an adapter.
  recordOperation(&first[0], "ipmi-off", "done", 0);
  EXPECT_TRUE(runResults.adapters[0].operations.empty());
}

TEST_F(RunResultsTest, TheCrcCheckIsPartOfTheUpdateOnlyInTheUpdateModes) {
  std::vector<Device> records = {makeDevice("7A10", "001018A1B2C0")};
  DeviceHeadTail list = listOf(records);
  for (bool updateMode : {true, false}) {
    SCOPED_TRACE(updateMode);
    recordRunMode(updateMode ? "update" : "crc-check", updateMode ? 0 : 6, updateMode);
    // Recording the same list again must start the adapters afresh: the second pass expects no
    // update and exactly one operation, which leftovers of the first would break.
    recordDiscovery(&list);
    // The update is started before the check is recorded, so the result has an update to land in.
    if (updateMode) recordUpdateStart(&records[0], "eligible");
    recordCrcCheck(&records[0], "failed", 1);
    const ResultAdapter& adapter = runResults.adapters[0];
    if (updateMode) {
      EXPECT_EQ("failed", adapter.update->crcCheck);
      EXPECT_TRUE(adapter.operations.empty());
    } else {
      EXPECT_FALSE(adapter.update);
      ASSERT_EQ(1u, adapter.operations.size());
      EXPECT_EQ("crc-check", adapter.operations[0].name);
      EXPECT_EQ(1, adapter.operations[0].toolExitCode);
    }
  }
}

// The identity files as a fleet reads them: trimmed, and a machine id only in its one form.
TEST(ReadHostIdentity, TrimmedIdsAndNullForWhatIsNoId) {
  testsupport::ScopedTestDir dir;
  struct Row {
    std::optional<std::string> content;  // no file when null
    std::optional<std::string> machineId;
    std::optional<std::string> bootId;
  };
  // A machine id is exactly 32 lower-case hexadecimal digits: upper case, 31 or 33 digits and the
  // hyphenated form all give null. The boot id is only trimmed, so the same texts pass through
  // there.
  const Row rows[] = {
      {"5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c0\n", "5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c0",
       "5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c0"},
      {" \t5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c0\r\n", "5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c0",
       "5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c0"},
      {"5A6B7C8D9E0F41A2B3C4D5E6F7A8B9C0\n", std::nullopt, "5A6B7C8D9E0F41A2B3C4D5E6F7A8B9C0"},
      {"5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c\n", std::nullopt, "5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c"},
      {"5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c0f\n", std::nullopt, "5a6b7c8d9e0f41a2b3c4d5e6f7a8b9c0f"},
      {"uninitialized\n", std::nullopt, "uninitialized"},
      {"4f0d5e2a-9c3b-4e7a-8d21-6b5a0c9e1f37\n", std::nullopt, "4f0d5e2a-9c3b-4e7a-8d21-6b5a0c9e1f37"},
      {"", std::nullopt, ""},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.content));
    // Clears the previous row's file, or the row without content would read that one.
    std::remove("id");
    if (row.content) testsupport::writeFile("id", *row.content);
    // One file serves as both identities, so each content is held against both rules at once.
    const ResultHost host = readHostIdentity("id", "id");
    EXPECT_EQ(row.machineId, host.machineId);
    EXPECT_EQ(row.bootId, host.bootId);
    // The host name does not depend on the identity files and is there even when they are missing.
    EXPECT_FALSE(host.name.empty());
  }
}

}  // namespace
